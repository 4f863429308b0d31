"""Archives read from Python file objects: a reader blocked inside the file
object's read() while another thread closes what it reads, exceptions the
file object raises, and a file object that reads back into its archive."""

import io
import os
import random
import subprocess
import sys
import textwrap
import threading

import pytest

import gca

BLOCK = 65536
TIMEOUT = 60  # seconds; only a hang reaches it


class GatedFile(io.RawIOBase):
    """A seekable in-memory file whose read() can be made to stop: once
    armed, the next read sets entered and waits for release."""

    def __init__(self, data):
        self._data = io.BytesIO(data)
        self.armed = False
        self.entered = threading.Event()
        self.release = threading.Event()
        self.on_read = None  # called by read() (with its arguments) when set

    def readable(self):
        return True

    def seekable(self):
        return True

    def seek(self, offset, whence=io.SEEK_SET):
        return self._data.seek(offset, whence)

    def tell(self):
        return self._data.tell()

    def read(self, count=-1):
        if self.armed:
            self.armed = False
            self.entered.set()
            if not self.release.wait(TIMEOUT):
                raise AssertionError("the test never released the read")
        if self.on_read is not None:
            self.on_read(count)
        return self._data.read(count)


def coded_archive(tmp_path):
    generator = random.Random(7)
    data = bytes(generator.getrandbits(8) for _ in range(4 * BLOCK + 99))
    path = tmp_path / "coded.gca"
    with gca.GcaFile(path, "w", level=1) as writer:
        writer.writestr("noise.bin", data)
        writer.writestr("small.txt", b"small")
    return path.read_bytes(), data


def run_isolated(script, tmp_path):
    """Runs script in a fresh interpreter (a crash there fails the test
    instead of ending the suite); returns its standard output."""
    result = subprocess.run(
        [sys.executable, "-c", textwrap.dedent(script)],
        cwd=tmp_path,
        capture_output=True,
        text=True,
        timeout=TIMEOUT * 2,
    )
    assert result.returncode == 0, "status %d\n%s%s" % (result.returncode, result.stdout, result.stderr)
    return result.stdout


# Runs in its own interpreter: which of the member or the archive is closed
# while a read of the member waits inside the file object's read().
CLOSE_WHILE_READING = """
    import sys
    sys.path[:0] = [%(tests)r]
    import gca, threading
    from test_file_objects import GatedFile, TIMEOUT

    archive_bytes = open("coded.gca", "rb").read()
    expected = open("noise.bin", "rb").read()
    closing = sys.argv[1] if len(sys.argv) > 1 else %(closing)r
    for round in range(20):
        source = GatedFile(archive_bytes)
        archive = gca.GcaFile(source)
        member = archive.open("noise.bin")
        position = (round * 9973) %% len(expected)
        member.seek(position)
        outcome = []

        def read():
            try:
                outcome.append(member.read(3 * 65536))
            except ValueError as error:  # the file was closed under it
                outcome.append(error)

        source.armed = True
        reader = threading.Thread(target=read)
        reader.start()
        assert source.entered.wait(TIMEOUT), "the read never reached the file object"
        if closing in ("member", "both"):
            member.close()
        if closing in ("archive", "both"):
            archive.close()
        source.release.set()
        reader.join(TIMEOUT)
        assert not reader.is_alive(), "the read did not finish"
        got = outcome[0]
        if isinstance(got, bytes):
            assert got == expected[position : position + 3 * 65536], "wrong bytes"
        if closing in ("member", "both"):
            try:
                member.read(1)
            except ValueError:
                pass
            else:
                raise AssertionError("a closed member read on")
        else:
            assert isinstance(got, bytes)
            member.seek(0)
            assert member.read() == expected, "the member stopped reading after its archive closed"
            member.close()
        archive.close()
    print("ok")
"""


@pytest.mark.parametrize("closing", ["member", "archive", "both"])
def test_closing_while_another_thread_reads(tmp_path, closing):
    archive_bytes, data = coded_archive(tmp_path)
    (tmp_path / "noise.bin").write_bytes(data)
    tests = os.path.dirname(os.path.abspath(__file__))
    output = run_isolated(CLOSE_WHILE_READING % {"tests": tests, "closing": closing}, tmp_path)
    assert output.strip() == "ok"


def test_closing_the_archive_while_it_reads_waits_for_the_read(tmp_path):
    archive_bytes, data = coded_archive(tmp_path)
    source = GatedFile(archive_bytes)
    archive = gca.GcaFile(source, threads=1)
    outcome = []

    def read():
        try:
            outcome.append(archive.read("noise.bin"))
        except ValueError as error:
            outcome.append(error)

    source.armed = True
    reader = threading.Thread(target=read)
    reader.start()
    assert source.entered.wait(TIMEOUT)
    closer = threading.Thread(target=archive.close)
    closer.start()
    source.release.set()
    reader.join(TIMEOUT)
    closer.join(TIMEOUT)
    assert not reader.is_alive() and not closer.is_alive()
    assert outcome[0] == data or isinstance(outcome[0], ValueError)
    with pytest.raises(ValueError):
        archive.read("noise.bin")


def test_exceptions_of_the_file_object_pass_through(tmp_path):
    archive_bytes, data = coded_archive(tmp_path)

    class Interrupted(BaseException):
        pass

    # (what the file object raises, what the caller sees)
    cases = [
        (KeyboardInterrupt, KeyboardInterrupt),
        (SystemExit, SystemExit),
        (Interrupted, Interrupted),
        (LookupError, LookupError),
        (OSError, gca.BadArchive),  # the archive could not be read
    ]
    steps = [
        ("open", lambda source: gca.GcaFile(source)),
        ("read", lambda archive: archive.read("noise.bin")),
        ("member", lambda archive: archive.open("noise.bin").read()),
        ("readinto", lambda archive: archive.open("noise.bin").readinto(bytearray(len(data)))),
        ("test", lambda archive: archive.test()),
        ("extract", lambda archive: archive.extract("noise.bin", tmp_path / "out", overwrite=True)),
    ]
    for raised, seen in cases:
        for label, step in steps:
            source = GatedFile(archive_bytes)
            archive = None if label == "open" else gca.GcaFile(source, threads=1)

            def fail(count):
                if count:  # not the probe for binary mode
                    raise raised("raised by the file object")

            source.on_read = fail
            if label == "test" and seen is gca.BadArchive:
                # test() names the members that do not read.
                assert archive.test() == ["noise.bin", "small.txt"]
            else:
                with pytest.raises(seen) as caught:
                    step(source if archive is None else archive)
                assert caught.type is seen, (raised, label, caught.type)
            source.on_read = None
            if archive is not None:
                # The archive reads on once the file object does.
                assert archive.read("noise.bin") == data
                archive.close()


def test_a_file_object_that_reads_its_own_archive_is_refused(tmp_path):
    archive_bytes, data = coded_archive(tmp_path)
    calls = [
        ("read", lambda archive, member: archive.read("small.txt")),
        ("open", lambda archive, member: archive.open("noise.bin").read()),
        ("member", lambda archive, member: member.read(10)),
        ("test", lambda archive, member: archive.test()),
    ]
    outer = [
        ("read", lambda archive, member: archive.read("noise.bin")),
        ("member", lambda archive, member: member.read()),
    ]
    for inner_label, inner in calls:
        for outer_label, step in outer:
            source = GatedFile(archive_bytes)
            archive = gca.GcaFile(source, threads=1)
            member = archive.open("noise.bin")
            member.seek(2 * BLOCK)

            def read_back(count):
                source.on_read = None
                inner(archive, member)

            source.on_read = read_back
            outcome = []

            def run():
                try:
                    step(archive, member)
                    outcome.append(None)
                except BaseException as error:
                    outcome.append(error)

            # On a thread of its own, so that a call waiting for itself fails
            # the test instead of hanging the suite.
            worker = threading.Thread(target=run, daemon=True)
            worker.start()
            worker.join(TIMEOUT)
            assert not worker.is_alive(), "%s inside %s waits for itself" % (inner_label, outer_label)
            assert isinstance(outcome[0], RuntimeError) and "reentrant" in str(outcome[0]), outcome
            member.seek(0)
            assert member.read() == data
            assert archive.read("noise.bin") == data
            archive.close()
