"""A staged installation (cmake --install with DESTDIR, as make install runs
it) holds the program, the Python module for the system's python3, the
manual page and both completions, and what it installed works from there."""

import os
import subprocess
import sys

import pytest

EXPECTED = [
    "bin/gca",
    "share/man/man1/gca.1",
    "share/bash-completion/completions/gca",
    "share/zsh/site-functions/_gca",
]


@pytest.fixture(scope="module")
def staged(tmp_path_factory):
    build = os.environ.get("GCA_BUILD_DIR")
    if not build:
        pytest.skip("GCA_BUILD_DIR is not set (run the suite through ctest)")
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
    assert (folder / "gca.py").is_file() and (folder / "gca.pyi").is_file()
    assert any(name.startswith("_gca.") and name.endswith(".so") for name in os.listdir(folder))
    # The folder is where this python3 looks below /usr/local.
    if sys.executable == "/usr/bin/python3":
        assert str(folder).replace(str(staged), "/usr/local") in sys.path


def test_installed_pieces_work(staged):
    version = subprocess.run([str(staged / "bin" / "gca"), "--version"], capture_output=True, text=True)
    assert version.returncode == 0 and "gca" in version.stdout
    folder = next(p for p in (staged / "lib").glob("python3*/*-packages"))
    imported = subprocess.run(
        [sys.executable, "-c", "import gca; print(gca.__file__)"],
        capture_output=True, text=True, env=dict(os.environ, PYTHONPATH=str(folder)), cwd="/",
    )
    assert imported.returncode == 0, imported.stderr
    assert imported.stdout.strip() == str(folder / "gca.py")
