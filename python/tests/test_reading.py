"""Streaming reads, extraction refusals, damaged and hostile archives,
readers on several threads, and the module's documentation."""

import io
import os
import pydoc
import random
import threading

import pytest

import _gca
import gca
from conftest import sample_members

BLOCK = 65536


@pytest.fixture(scope="module")
def blocky(tmp_path_factory):
    """Archives whose large members span many 64 KiB blocks: (paths, members)."""
    generator = random.Random(1)
    members = {
        "noise.bin": bytes(generator.getrandbits(8) for _ in range(5 * BLOCK + 123)),
        "text.txt": sample_members()["data/words.txt"],
        "small.txt": b"small",
    }
    folder = tmp_path_factory.mktemp("blocky")
    paths = []
    for label, options in [("ordinary", {}), ("solid", {"solid": True}), ("gca3-stored", {"format": "gca3", "level": 0})]:
        path = folder / (label + ".gca")
        with gca.GcaFile(path, "w", **options) as writer:
            for name, data in members.items():
                writer.writestr(name, data)
        paths.append(path)
    return paths, members


def test_open_streams_with_seeks_across_block_borders(blocky):
    paths, members = blocky
    generator = random.Random(2)
    for path in paths:
        with gca.GcaFile(path) as reader:
            for name, data in members.items():
                with reader.open(name) as member:
                    assert isinstance(member, io.BufferedIOBase)
                    assert member.readable() and member.seekable()
                    positions = [BLOCK - 1, BLOCK, 3 * BLOCK + 7, 0, len(data) - 1, len(data), len(data) + 5]
                    positions += [generator.randrange(len(data) + 1) for _ in range(20)]
                    for position in positions:
                        assert member.seek(position) == position
                        count = generator.choice([1, 2, 100, BLOCK + 1])
                        assert member.read(count) == data[position : position + count]
                        assert member.tell() == min(position + count, max(position, len(data)))
                    member.seek(-min(10, len(data)), io.SEEK_END)
                    assert member.read() == data[-10:]
                    member.seek(0)
                    member.seek(5, io.SEEK_CUR)
                    buffer = bytearray(1000)
                    got = member.readinto(buffer)
                    assert bytes(buffer[:got]) == data[5 : 5 + got]
                    assert member.read1(10) == data[5 + got : 15 + got]
                    with pytest.raises(ValueError):
                        member.seek(-1)
                    member.seek(0)
                    assert b"".join(iter(lambda: member.read(7777), b"")) == data
                assert member.closed
                with pytest.raises(ValueError):
                    member.read()
                # io.BufferedReader and TextIOWrapper accept it as any file.
                with reader.open(name) as member:
                    assert io.BufferedReader(member, 4096).read() == data


@pytest.mark.parametrize("source", ["path", "file object"])
def test_readers_on_several_threads(blocky, source):
    paths, members = blocky
    failures = []
    target = paths[1] if source == "path" else open(paths[1], "rb")
    with gca.GcaFile(target) as reader:  # solid: members share blocks

        def work(seed):
            generator = random.Random(seed)
            try:
                for _ in range(15):
                    name = generator.choice(list(members))
                    if generator.random() < 0.5:
                        assert reader.read(name) == members[name]
                    else:
                        with reader.open(name) as member:
                            position = generator.randrange(len(members[name]))
                            member.seek(position)
                            assert member.read(5000) == members[name][position : position + 5000]
            except BaseException as error:  # reported by the main thread
                failures.append(error)

        threads = [threading.Thread(target=work, args=(seed,)) for seed in range(4)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
    if source != "path":
        target.close()
    assert failures == []


def write_raw(path, names):
    """An archive of the stored names given, which may be ones the module's
    writer refuses (the binding below it stores any)."""
    spool = _gca.Spool(os.fsencode(os.path.dirname(path)))
    members = [(name, *spool.append(b"payload of " + name)) for name in names]
    _gca.write_archive(os.fsencode(path), members, spool, "gca0", False, 0, False, 1, None)


@pytest.mark.parametrize(
    "name",
    [b"\\etc\\passwd", b"/etc/passwd", b"..\\outside.txt", b"a\\..\\..\\outside.txt", b"C:outside.txt", b"c:\\x.txt", b"\\", b".\\."],
)
def test_extraction_refuses_unsafe_names(tmp_path, name):
    archive = tmp_path / "unsafe.gca"
    write_raw(archive, [b"fine.txt", name, b"last.txt"])
    out = tmp_path / "out"
    with gca.GcaFile(archive) as reader:
        with pytest.raises(gca.UnsafeName):
            reader.extract(reader.infolist()[1], out)
        with pytest.raises(gca.UnsafeName):
            reader.extractall(out)
        assert reader.extract("last.txt", out) == str(out / "last.txt")
    assert sorted(os.listdir(out)) == ["fine.txt", "last.txt"]
    assert sorted(os.listdir(tmp_path)) == ["out", "unsafe.gca"]


def test_extraction_refuses_symbolic_links_below_the_folder(tmp_path):
    archive = tmp_path / "links.gca"
    write_raw(archive, [b"link\\planted.txt", b"real\\kept.txt"])
    out, elsewhere = tmp_path / "out", tmp_path / "elsewhere"
    out.mkdir()
    elsewhere.mkdir()
    os.symlink(elsewhere, out / "link")
    with gca.GcaFile(archive) as reader:
        with pytest.raises(gca.UnsafeName, match="symbolic link"):
            reader.extract("link/planted.txt", out)
        reader.extract("real/kept.txt", out)
    assert os.listdir(elsewhere) == []
    # A link standing where the member goes is replaced only when asked to,
    # and then the link itself, never the file it points to.
    target = elsewhere / "target.txt"
    target.write_bytes(b"untouched")
    os.symlink(target, out / "real" / "swap.txt")
    write_raw(archive, [b"real\\swap.txt"])
    with gca.GcaFile(archive) as reader:
        with pytest.raises(FileExistsError) as caught:
            reader.extract("real/swap.txt", out)
        assert caught.value.filename == str(out / "real" / "swap.txt")
        reader.extract("real/swap.txt", out, overwrite=True)
    assert target.read_bytes() == b"untouched"
    assert not os.path.islink(out / "real" / "swap.txt")
    assert (out / "real" / "swap.txt").read_bytes() == b"payload of real\\swap.txt"


def damaged_copy(tmp_path, data):
    """A stored archive of one member whose last data byte is flipped."""
    archive = tmp_path / "damaged.gca"
    with gca.GcaFile(archive, "w", level=0) as writer:
        writer.writestr("member.bin", data)
    raw = bytearray(archive.read_bytes())
    position = raw.rfind(data[-16:]) + 15
    raw[position] ^= 0xFF
    archive.write_bytes(bytes(raw))
    return archive


def test_open_seeks_and_refuses_a_truncated_member(tmp_path):
    """A member reads from any offset; one whose data run past the end of the
    archive is refused before anything is decoded, and the member before it
    still reads."""
    generator = random.Random(3)
    data = bytes(generator.getrandbits(8) for _ in range(4 * BLOCK))
    archive = tmp_path / "blocks.gca"
    with gca.GcaFile(archive, "w", level=0) as writer:
        writer.writestr("first.bin", data[:100])
        writer.writestr("member.bin", data)
    raw = bytearray(archive.read_bytes())
    with gca.GcaFile(io.BytesIO(bytes(raw))) as reader:
        with reader.open("member.bin") as member:
            member.seek(BLOCK + 5)
            assert member.read(1000) == data[BLOCK + 5 : BLOCK + 1005]
    raw[raw.rfind(data[-64:]) :] = b""  # the archive ends inside the last member
    with gca.GcaFile(io.BytesIO(bytes(raw))) as reader:
        assert reader.read("first.bin") == data[:100]
        with pytest.raises(gca.BadArchive):
            reader.open("member.bin")


@pytest.mark.parametrize("copies", [40, 4096], ids=["one piece", "1 MiB"])
def test_crc_mismatch_is_an_error_and_leaves_no_file(tmp_path, copies):
    data = bytes(range(256)) * copies
    archive = damaged_copy(tmp_path, data)
    out = tmp_path / "out"
    out.mkdir()
    for threads in (1, 2, 8, None):
        with gca.GcaFile(archive, threads=threads) as reader:
            assert reader.test() == ["member.bin"], threads
    with gca.GcaFile(archive) as reader:
        with pytest.raises(gca.BadArchive) as caught:
            reader.read("member.bin")
        assert caught.value.code == 0x0C200800
        with reader.open("member.bin") as member:
            if len(data) > 256 * 1024:
                # Streams: the damage lies further on, and the read that
                # completes the member's bytes fails their check.
                assert member.read(100) == data[:100]
                with pytest.raises(gca.BadArchive) as caught:
                    member.read()
            else:
                # A small member is read whole from its one piece, which
                # any read of it completes.
                with pytest.raises(gca.BadArchive) as caught:
                    member.read(100)
            assert caught.value.code == 0x0C200800
            member.seek(0)
            with pytest.raises(gca.BadArchive):
                member.read(10)  # and stays failed
        with pytest.raises(gca.BadArchive):
            reader.extract("member.bin", out)
    assert os.listdir(out) == []  # neither the member nor a temporary file


def test_damaged_multi_member_archives_fail_alike_on_any_thread_count(tmp_path):
    """The extraction engine fails the members the sequential reader fails,
    in a plain archive (only the damaged member) as in a solid one."""
    generator = random.Random(5)
    members = [bytes(generator.getrandbits(4) for _ in range(3 * BLOCK // 2)) for _ in range(6)]
    for solid in (False, True):
        archive = tmp_path / ("damaged-%d.gca" % solid)
        with gca.GcaFile(archive, "w", solid=solid) as writer:
            for number, data in enumerate(members):
                writer.writestr("m%d.bin" % number, data)
        raw = bytearray(archive.read_bytes())
        raw[len(raw) // 2] ^= 0x5A
        archive.write_bytes(bytes(raw))
        with gca.GcaFile(archive, threads=1) as reader:
            failed = reader.test()
        assert failed, solid
        for threads in (2, 8, None):
            with gca.GcaFile(archive, threads=threads) as reader:
                assert reader.test() == failed, (solid, threads)
        # Streams read to their end are checked too, solid or not: what the
        # reader fails does not read through open(), the rest reads whole.
        with gca.GcaFile(archive) as reader:
            for number, data in enumerate(members):
                name = "m%d.bin" % number
                with reader.open(name) as member:
                    if name in failed:
                        with pytest.raises(gca.BadArchive):
                            while member.read(BLOCK // 3):
                                pass
                    else:
                        assert member.read() == data, (solid, name)


def test_errors_form_one_hierarchy():
    for error in (gca.BadArchive, gca.PassphraseRequired, gca.WrongPassphrase, gca.UnsafeName):
        assert issubclass(error, gca.Error)
        assert error.__module__ == "gca"
    assert issubclass(gca.Error, Exception)


def test_not_an_archive(tmp_path):
    path = tmp_path / "plain.txt"
    path.write_bytes(b"not an archive at all")
    with pytest.raises(gca.BadArchive):
        gca.GcaFile(path)
    with pytest.raises(FileNotFoundError):
        gca.GcaFile(tmp_path / "missing.gca")
    with pytest.raises(IsADirectoryError):
        gca.GcaFile(tmp_path)
    assert not gca.is_gcafile(path)


def open_fixture(path, threads=None):
    """The fixtures that encipher their header use the format's default
    passphrase, which an empty passphrase selects."""
    try:
        return gca.GcaFile(path, threads=threads)
    except gca.PassphraseRequired:
        return gca.GcaFile(path, passphrase=b"", threads=threads)


def test_hostile_archives_fail_cleanly(hostile_folder):
    folder, rows = hostile_folder
    hostile = [row for row in rows if row[0] == "hostile"]
    assert len(hostile) > 20
    for kind, name, expected in hostile:
        path = folder / (name + ".gca")
        try:
            with open_fixture(path, threads=1) as reader:
                failed = reader.test()  # the sequential reader
            for threads in (8, None):
                with open_fixture(path, threads=threads) as reader:
                    assert reader.test() == failed, (name, threads)  # the extraction engine
            with open_fixture(path, threads=2) as reader:
                assert reader.test() == failed, name
                for info in reader.infolist():
                    try:
                        with reader.open(info) as member:
                            member.seek(info.file_size // 2)
                            member.read(100)
                    except gca.BadArchive:
                        pass
        except gca.Error as error:
            assert expected.startswith("Open"), (name, expected, error)
            continue
        if expected.startswith("Extract"):
            assert failed, (name, expected)


def test_valid_fixtures_read_back(hostile_folder):
    folder, rows = hostile_folder
    valid = [row for row in rows if row[0] == "valid"]
    assert valid
    for kind, name, count in valid:
        with open_fixture(folder / (name + ".gca")) as reader:
            assert len(reader.infolist()) == int(count)
            assert reader.test() == [], name


def test_help_reads_like_the_standard_library():
    text = pydoc.render_doc(gca.GcaFile, renderer=pydoc.plaintext)
    for method in ("namelist", "infolist", "getinfo", "read", "open", "extract", "extractall", "test", "write", "writestr", "close"):
        assert method in text
        assert getattr(gca.GcaFile, method).__doc__, method
    assert gca.__doc__ and gca.GcaInfo.__doc__ and gca.GcaExtFile.__doc__
    assert "passphrase" in gca.GcaFile.__doc__


def test_stubs_cover_the_public_names():
    import ast

    stubs = os.path.join(os.path.dirname(gca.__file__), "gca.pyi")
    tree = ast.parse(open(stubs, encoding="utf-8").read())
    declared = {node.name for node in tree.body if isinstance(node, (ast.ClassDef, ast.FunctionDef))}
    assert set(gca.__all__) <= declared
    stub_methods = {
        node.name: {item.name for item in node.body if isinstance(item, ast.FunctionDef)}
        for node in tree.body
        if isinstance(node, ast.ClassDef)
    }
    public = {name for name in vars(gca.GcaFile) if not name.startswith("_")}
    assert public <= stub_methods["GcaFile"]


def test_read_and_extract_on_decoder_threads_match_the_sequential_reader(tmp_path):
    """A member of several coded blocks is decoded by the extraction engine
    when threads allow: the same bytes as the sequential reader in a plain,
    solid and enciphered archive, and the same error, with no file left,
    when one of its blocks is damaged."""
    generator = random.Random(7)
    words = [generator.randbytes(generator.randrange(3, 9)) for _ in range(300)]
    data = b" ".join(generator.choice(words) for _ in range(500_000))  # about 3 MiB
    for solid, passphrase in ((False, None), (True, None), (False, b"key")):
        archive = tmp_path / ("big-%d-%d.gca" % (solid, passphrase is not None))
        with gca.GcaFile(archive, "w", solid=solid, passphrase=passphrase) as writer:
            writer.writestr("small.txt", b"before the big one")
            writer.writestr("big.bin", data)
        for threads in (1, 8):
            out = tmp_path / ("out-%s-%d" % (archive.stem, threads))
            with gca.GcaFile(archive, threads=threads, passphrase=passphrase) as reader:
                assert reader.read("big.bin") == data, (solid, threads)
                reader.extractall(out)
            assert (out / "big.bin").read_bytes() == data
    archive = tmp_path / "big-0-0.gca"
    raw = bytearray(archive.read_bytes())
    raw[len(raw) // 2] ^= 0x21  # inside one of the big member's blocks
    archive.write_bytes(bytes(raw))
    codes = []
    for threads in (1, 8):
        out = tmp_path / ("damaged-%d" % threads)
        out.mkdir()
        with gca.GcaFile(archive, threads=threads) as reader:
            assert reader.read("small.txt") == b"before the big one"
            with pytest.raises(gca.BadArchive) as caught:
                reader.read("big.bin")
            codes.append(caught.value.code)
            with pytest.raises(gca.BadArchive):
                reader.extract("big.bin", out)
        assert os.listdir(out) == []
    assert codes[0] == codes[1]


@pytest.mark.parametrize("threads", [1, 2, None])
def test_seeks_inside_the_readahead_window_read_the_right_bytes(tmp_path, threads):
    generator = random.Random(11)
    words = [bytes(generator.choice(b"abcdefgh") for _ in range(generator.randrange(2, 9))) for _ in range(500)]
    data = b" ".join(generator.choice(words) for _ in range(300_000))  # about 40 blocks
    for label, options in [("coded", {"level": 1}), ("solid", {"solid": True, "level": 1})]:
        archive = tmp_path / (label + ".gca")
        with gca.GcaFile(archive, "w", **options) as writer:
            writer.writestr("before.txt", b"x" * 1000)
            writer.writestr("text.txt", data)
        with gca.GcaFile(archive, threads=threads) as reader:
            with reader.open("text.txt") as member:
                # In order for a while, so the window ahead fills; then away
                # and back while it is being decoded.
                assert member.read(5 * BLOCK) == data[: 5 * BLOCK]
                for position in [7 * BLOCK + 3, 2 * BLOCK, 6 * BLOCK - 1, len(data) - 10, 5 * BLOCK]:
                    member.seek(position)
                    assert member.read(BLOCK + 7) == data[position : position + BLOCK + 7], (label, position)
                member.seek(0)
                assert member.read() == data  # read in order to the end: checked


def test_extractall_on_threads_writes_what_the_sequential_reader_writes(tmp_path):
    generator = random.Random(13)
    members = {"m%03d.txt" % i: bytes(generator.getrandbits(3) + 97 for _ in range(generator.randrange(0, 3000))) for i in range(120)}
    members["big.bin"] = bytes(generator.getrandbits(4) for _ in range(3 * BLOCK))
    archive = tmp_path / "many.gca"
    with gca.GcaFile(archive, "w") as writer:
        for name, data in members.items():
            writer.writestr(name, data)
    for threads in (1, 3, None):
        out = tmp_path / ("sound-%s" % threads)
        with gca.GcaFile(archive, threads=threads) as reader:
            reader.extractall(out)
        assert {p.name: p.read_bytes() for p in out.iterdir()} == members
    written = {}
    for threads in (1, 3, None):
        damaged = tmp_path / "unsafe.gca"
        with gca.GcaFile(archive, threads=threads) as reader:
            names = reader.namelist()
        # A member the name rule refuses stops the run where it stands:
        # the members before it are written, it and the rest are not.
        spool = _gca.Spool(os.fsencode(tmp_path))
        entries = [(name.encode(), *spool.append(members[name])) for name in names[:50]]
        entries.append((b"..\\outside.txt", *spool.append(b"x")))
        entries += [(name.encode(), *spool.append(members[name])) for name in names[50:]]
        _gca.write_archive(os.fsencode(damaged), entries, spool, "gca0", False, 1, False, 1, None)
        out = tmp_path / ("unsafe-%s" % threads)
        with gca.GcaFile(damaged, threads=threads) as reader:
            with pytest.raises(gca.UnsafeName):
                reader.extractall(out)
        written[threads] = sorted(p.name for p in out.iterdir())
        assert written[threads] == sorted(names[:50]), threads
        assert not (tmp_path / "outside.txt").exists()
