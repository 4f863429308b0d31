"""Fixtures of the gca module's suite: the gca program built beside the
module (GCA_TOOL), the hostile-archive table exported by its helper program
(GCA_EXPORT_HOSTILE), and sample trees of files."""

import os
import random
import subprocess

import pytest


def _program(variable):
    path = os.environ.get(variable)
    assert path and os.path.exists(path), "%s is not set: run the suite through ctest" % variable
    return path


@pytest.fixture(scope="session")
def gca_tool():
    return _program("GCA_TOOL")


@pytest.fixture(scope="session")
def run_gca(gca_tool):
    """Runs the gca program; returns the CompletedProcess (text output)."""

    def run(*arguments, env=None, check=True):
        environment = dict(os.environ)
        environment.pop("GCA_PASSPHRASE", None)
        environment.update(env or {})
        result = subprocess.run(
            [gca_tool, *arguments],
            stdin=subprocess.DEVNULL,
            capture_output=True,
            env=environment,
        )
        if check and result.returncode != 0:
            raise AssertionError(
                "gca %s: status %d\n%s" % (" ".join(map(str, arguments)), result.returncode, result.stderr.decode(errors="replace"))
            )
        return result

    return run


@pytest.fixture(scope="session")
def hostile_folder(tmp_path_factory):
    """The hostile fixtures as files: (folder, [(kind, name, expected)])."""
    exporter = _program("GCA_EXPORT_HOSTILE")
    folder = tmp_path_factory.mktemp("hostile")
    subprocess.run([exporter, str(folder)], check=True)
    with open(folder / "manifest.tsv", encoding="utf-8") as manifest:
        rows = [line.rstrip("\n").split("\t") for line in manifest if line.strip()]
    return folder, rows


# Members of the sample tree: text, an empty file, a name in Japanese, random
# bytes over several blocks of 64 KiB, and a repetitive file that codes well.
def sample_members():
    generator = random.Random(4357)
    noise = bytes(generator.getrandbits(8) for _ in range(300_000))
    words = b" ".join(generator.choice([b"alpha", b"beta", b"gamma", b"delta"]) for _ in range(60_000))
    return {
        "readme.txt": b"A small text member.\n",
        "empty.dat": b"",
        "docs/\u8868\u7d19.txt": "\u8868\u7d19\u306e\u30c6\u30ad\u30b9\u30c8\n".encode("utf-8"),
        "data/noise.bin": noise,
        "data/words.txt": words,
    }


@pytest.fixture
def sample_tree(tmp_path):
    """A folder holding sample_members(); returns (folder, members)."""
    members = sample_members()
    root = tmp_path / "tree"
    for name, data in members.items():
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
    return root, members
