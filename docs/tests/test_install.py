"""A staged installation (cmake --install with DESTDIR, as make install runs
it) holds the program and the browse program it runs, the Python module for
the system's python3, the manual page and both completions, and what it
installed works from there."""

import os
import subprocess
import sys

import pytest

EXPECTED = [
    "bin/gca",
    "libexec/gca/gca-browse",
    "share/man/man1/gca.1",
    "share/bash-completion/completions/gca",
    "share/zsh/site-functions/_gca",
]


@pytest.fixture(scope="module")
def staged(tmp_path_factory):
    build = os.environ.get("GCA_BUILD_DIR")
    assert build, "GCA_BUILD_DIR is not set: run the suite through ctest"
    stage = tmp_path_factory.mktemp("stage")
    environment = dict(os.environ, DESTDIR=str(stage))
    subprocess.run(["cmake", "--install", build, "--prefix", "/usr/local"], env=environment,
                   check=True, capture_output=True)
    return stage / "usr" / "local"


def test_installs_every_piece(staged):
    for relative in EXPECTED:
        assert (staged / relative).is_file(), relative
    version = "%d.%d" % sys.version_info[:2]
    folder = staged / "lib" / ("python" + version) / "dist-packages"
    if not os.path.isdir("/usr/lib/python3/dist-packages"):
        folder = staged / "lib" / ("python" + version) / "site-packages"
    assert all((folder / name).is_file() for name in ("gca.py", "gca.pyi", "py.typed"))
    assert any(name.startswith("_gca.") and name.endswith(".so") for name in os.listdir(folder))
    # The folder is where this python3 looks below /usr/local.
    if sys.executable == "/usr/bin/python3":
        assert str(folder).replace(str(staged), "/usr/local") in sys.path


def test_installed_pieces_work(staged):
    version = subprocess.run([str(staged / "bin" / "gca"), "--version"], capture_output=True, text=True)
    assert version.returncode == 0 and "gca" in version.stdout
    # The installed gca runs the installed browse program: only that one
    # reports the archive it cannot open.
    browse = subprocess.run([str(staged / "bin" / "gca"), "browse", "/nonexistent.gca"], capture_output=True,
                            text=True, stdin=subprocess.DEVNULL, timeout=60)
    assert browse.returncode == 2 and "/nonexistent.gca: no such file" in browse.stderr, browse.stderr
    folder = next(p for p in (staged / "lib").glob("python3*/*-packages"))
    imported = subprocess.run(
        [sys.executable, "-c", "import gca; print(gca.__file__)"],
        capture_output=True, text=True, env=dict(os.environ, PYTHONPATH=str(folder)), cwd="/",
    )
    assert imported.returncode == 0, imported.stderr
    assert imported.stdout.strip() == str(folder / "gca.py")


def test_uninstall_removes_the_folders_install_made(tmp_path):
    build = os.environ.get("GCA_BUILD_DIR")
    assert build, "GCA_BUILD_DIR is not set: run the suite through ctest"
    script = os.path.join(os.path.dirname(__file__), "..", "..", "scripts", "install-tree.sh")
    stage = tmp_path / "stage"
    kept = stage / "usr" / "local" / "share" / "man"  # a folder that was there, with a file of its own
    kept.mkdir(parents=True)
    (kept / "other.txt").write_text("not ours")
    # A copy of the build folder's records, so the real one is left alone.
    records = tmp_path / "build"
    records.mkdir()
    environment = dict(os.environ, DESTDIR=str(stage), INSTALL_RECORDS=str(records))
    subprocess.run(["sh", script, "install", build, "/usr/local"], env=environment, check=True, capture_output=True)
    try:
        assert (stage / "usr" / "local" / "bin" / "gca").is_file()
        assert (stage / "usr" / "local" / "libexec" / "gca" / "gca-browse").is_file()
        assert (kept / "man1" / "gca.1").is_file()
    finally:
        subprocess.run(["sh", script, "uninstall", build, "/usr/local"], env=environment, check=True, capture_output=True)
    left = sorted(str(p.relative_to(stage)) for p in stage.rglob("*"))
    assert left == ["usr", "usr/local", "usr/local/share", "usr/local/share/man", "usr/local/share/man/other.txt"]
