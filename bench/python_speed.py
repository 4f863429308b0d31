#!/usr/bin/env python3
"""The Python module's figures beside gca's: a large member read through
GcaFile.open() to its end against gca cat, a seek near its end, extractall()
of many small files against gca extract, and the memory an open archive of
a million members holds per member.

    bench/python_speed.py [BUILD] [OUT]   (defaults build/native, build/bench)

Writes OUT/python.md (also printed) and the rows of the targets it answers
to in OUT/targets-python.tsv (target, figure, met). RUNS (default 5)
repetitions, taken in turn with the tool's; medians. The large member is the
tar of /usr/include and /usr/share/doc, the small files /usr/include, and
the sjis folder of the benchmark corpus (CORPUS, default build/corpus) when
it is there."""
import ctypes
import gc
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
BUILD = Path(sys.argv[1] if len(sys.argv) > 1 else ROOT / "build/native").resolve()
OUT = Path(sys.argv[2] if len(sys.argv) > 2 else ROOT / "build/bench").resolve()
RUNS = int(os.environ.get("RUNS", "5"))
GCA = str(BUILD / "gca")
CORPUS = Path(os.environ.get("CORPUS", ROOT / "build/corpus")).resolve()
sys.path.insert(0, str(BUILD / "python"))

import _gca  # noqa: E402
import gca  # noqa: E402


def timed(action):
    start = time.perf_counter()
    action()
    return time.perf_counter() - start


def rss():
    gc.collect()
    ctypes.CDLL("libc.so.6").malloc_trim(0)
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def read_in_pieces(archive, name):
    with gca.GcaFile(archive) as reader, reader.open(name) as member:
        while member.read(1 << 20):
            pass


def seek_near_end(archive, name):
    with gca.GcaFile(archive) as reader, reader.open(name) as member:
        member.seek(reader.getinfo(name).file_size - 4096)
        member.read()


def main():
    work = Path(tempfile.mkdtemp(prefix="gca-python-bench-"))
    try:
        tar = work / "big.tar"
        subprocess.run(["tar", "cf", str(tar), "-C", "/usr", "include", "share/doc"], check=True,
                       stderr=subprocess.DEVNULL)
        big = work / "big.gca"
        subprocess.run([GCA, "create", "-q", big.name, tar.name], check=True, cwd=work)
        many = work / "many.gca"
        subprocess.run([GCA, "create", "-q", str(many), "-C", "/usr", "include"], check=True)
        name = gca.GcaFile(big).namelist()[0]
        sjis = work / "sjis.gca"
        if (CORPUS / "sjis").is_dir():
            subprocess.run([GCA, "create", "-q", str(sjis), "-C", str(CORPUS), "sjis"], check=True)
        else:
            sjis = None
        cat, stream, seek, extract, extractall = [], [], [], [], []
        sjis_extract, sjis_extractall = [], []
        for _ in range(RUNS):
            with open(os.devnull, "wb") as null:
                cat.append(timed(lambda: subprocess.run([GCA, "cat", str(big)], stdout=null, check=True)))
            stream.append(timed(lambda: read_in_pieces(big, name)))
            seek.append(timed(lambda: seek_near_end(big, name)))
            shutil.rmtree(work / "x", ignore_errors=True)
            extract.append(timed(lambda: subprocess.run([GCA, "extract", "-q", str(many), "-o", str(work / "x")],
                                                        check=True)))
            shutil.rmtree(work / "y", ignore_errors=True)
            extractall.append(timed(lambda: gca.GcaFile(many).extractall(work / "y")))
            if sjis is not None:
                shutil.rmtree(work / "x", ignore_errors=True)
                sjis_extract.append(timed(lambda: subprocess.run(
                    [GCA, "extract", "-q", str(sjis), "-o", str(work / "x")], check=True)))
                shutil.rmtree(work / "y", ignore_errors=True)
                sjis_extractall.append(timed(lambda: gca.GcaFile(sjis).extractall(work / "y")))
        # A million members of 24-byte names, nothing in them.
        million = work / "million.gca"
        spool = _gca.Spool(os.fsencode(work))
        members = [(b"d%03d\\n%014d.txt" % (i % 1000, i), 0, 0) for i in range(1_000_000)]
        _gca.write_archive(os.fsencode(million), members, spool, "gca0", False, 6, False, 0, None)
        del members
        before = rss()
        opened = gca.GcaFile(million)
        per_member = (rss() - before) / 1_000_000
        opened.close()
        m = statistics.median
        size = gca.GcaFile(big).getinfo(name).file_size
        lines = [
            "## Python module",
            "",
            "| what | Python | gca | ratio (gca / Python) |",
            "|---|---|---|---|",
            "| a %.0f MB member: `open()` read to its end in 1 MiB reads against `gca cat` | %.3f s | %.3f s | %.2fx |"
            % (size / 1e6, m(stream), m(cat), m(cat) / m(stream)),
            "| `extractall()` of /usr/include (%d members) against `gca extract` | %.3f s | %.3f s | %.2fx |"
            % (len(gca.GcaFile(many).namelist()), m(extractall), m(extract), m(extract) / m(extractall)),
            "| `open()`, seek to 4 KiB before the end of that member, read | %.3f s | | |" % m(seek),
        ]
        if sjis is not None:
            lines.append("| `extractall()` of the corpus's sjis folder (%d members) against `gca extract` "
                         "| %.3f s | %.3f s | %.2fx |"
                         % (len(gca.GcaFile(sjis).namelist()), m(sjis_extractall), m(sjis_extract),
                            m(sjis_extract) / m(sjis_extractall)))
        lines += [
            "| an open archive of a million members, before any `GcaInfo` | %.0f bytes per member | | |" % per_member,
            "",
            "Medians of %d runs, taken in turn." % RUNS,
        ]
        OUT.mkdir(parents=True, exist_ok=True)
        (OUT / "python.md").write_text("\n".join(lines) + "\n")

        def met(ratio, goal):
            return "yes" if ratio >= goal else "NO (%.0f%% short)" % ((1 - ratio / goal) * 100)

        rows = [("Python `open()` read to the end against `gca cat`, a %.0f MB member" % (size / 1e6),
                 m(cat) / m(stream))]
        if sjis is not None:
            rows.append(("Python `extractall()` of the sjis archive against `gca extract`",
                         m(sjis_extract) / m(sjis_extractall)))
        rows.append(("Python `extractall()` of /usr/include against `gca extract`", m(extract) / m(extractall)))
        (OUT / "targets-python.tsv").write_text(
            "".join("%s\t%.2fx the speed\t%s\n" % (text, r, met(r, 0.8)) for text, r in rows))
        print("\n".join(lines))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
