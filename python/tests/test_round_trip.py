"""Round trips between the gca program and the module: archives the program
creates read back in Python, and archives Python writes pass `gca test` and
extract to the same bytes."""

import io
import os
import subprocess
import sys
import zlib

import pytest

import gca
from conftest import sample_members

TOOL_VARIANTS = [
    ("gca0", []),
    ("gca0-solid", ["--solid"]),
    ("gca0-store", ["--store"]),
    ("gca0-forward", ["--forward"]),
    ("gca3", ["--format", "gca3"]),
    ("gca3-solid", ["--format", "gca3", "--solid"]),
    ("gca0-small-blocks", ["--block-size", "64K"]),
    ("gca3-solid-small-blocks", ["--format", "gca3", "--solid", "--block-size", "64K"]),
]


@pytest.mark.parametrize("label,options", TOOL_VARIANTS, ids=[v[0] for v in TOOL_VARIANTS])
def test_reads_what_the_tool_creates(run_gca, sample_tree, tmp_path, label, options):
    root, members = sample_tree
    archive = tmp_path / "tool.gca"
    run_gca("create", "-q", *options, str(archive), "-C", str(root), *sorted(os.listdir(root)))
    with gca.GcaFile(archive) as reader:
        assert sorted(reader.namelist()) == sorted(members)
        for info in reader.infolist():
            data = reader.read(info)
            assert data == members[info.filename]
            assert info.file_size == len(data)
            assert info.CRC == zlib.crc32(data)
            assert info.raw_name == info.filename.encode("cp932").replace(b"/", b"\\")
        assert reader.test() == []
        assert reader.testzip() is None
        assert reader.header["solid"] == ("--solid" in options)


def test_reads_an_enciphered_tool_archive(run_gca, sample_tree, tmp_path):
    root, members = sample_tree
    archive = tmp_path / "secret.gca"
    run_gca("create", "-q", "--encrypt", str(archive), "-C", str(root), "readme.txt", "data",
            env={"GCA_PASSPHRASE": "\u79d8\u5bc6 phrase"})
    with pytest.raises(gca.PassphraseRequired):
        gca.GcaFile(archive)
    with pytest.raises(gca.WrongPassphrase):
        gca.GcaFile(archive, passphrase=b"wrong")
    # Text is keyed in the name encoding, as the tool keys it.
    for passphrase in ("\u79d8\u5bc6 phrase", "\u79d8\u5bc6 phrase".encode("cp932")):
        with gca.GcaFile(archive, passphrase=passphrase) as reader:
            assert reader.read("data/noise.bin") == members["data/noise.bin"]
            assert reader.header["encrypted"]


WRITE_VARIANTS = [
    dict(),
    dict(level=0),
    dict(solid=True),
    dict(forward=True),
    dict(format="gca3"),
    dict(format="gca3", solid=True, level=0),
    dict(passphrase="secret"),
    dict(format="gca3", solid=True, passphrase=b"secret"),
]


@pytest.mark.parametrize("options", WRITE_VARIANTS, ids=lambda o: ",".join("%s=%s" % kv for kv in o.items()) or "default")
def test_tool_reads_what_python_writes(run_gca, sample_tree, tmp_path, options):
    root, members = sample_tree
    archive = tmp_path / "python.gca"
    with gca.GcaFile(archive, "w", **options) as writer:
        for name in members:
            if name.startswith("data/"):
                writer.write(root / name, arcname=name)
            else:
                writer.writestr(name, members[name])
    env = {"GCA_PASSPHRASE": "secret"} if "passphrase" in options else None
    run_gca("test", "-q", str(archive), env=env)
    out = tmp_path / "out"
    run_gca("extract", "-q", str(archive), "-o", str(out), env=env)
    for name, data in members.items():
        assert (out / name).read_bytes() == data
    with gca.GcaFile(archive, passphrase=options.get("passphrase")) as reader:
        assert reader.namelist() == list(members)  # the order they were added in
        assert reader.header["variant"] == (
            "GCA3" if options.get("format") == "gca3" else "GCA1" if options.get("solid") else "GCA0")
        assert reader.header["forwarded"] == (options.get("forward", False) or options.get("format") == "gca3")


def test_levels_and_threads(run_gca, tmp_path):
    words = sample_members()["data/words.txt"]
    sizes = {}
    for level in range(10):
        path = tmp_path / ("%d.gca" % level)
        with gca.GcaFile(path, "w", level=level, threads=2) as writer:
            writer.writestr("words.txt", words)
        with gca.GcaFile(path) as reader:
            sizes[level] = reader.getinfo("words.txt").compress_size
            assert reader.read("words.txt") == words
        run_gca("test", "-q", str(path))
    assert sizes[0] >= len(words) > 4 * sizes[6]
    assert sizes[9] <= sizes[6]
    # The archive's bytes do not depend on the number of threads, and equal
    # the tool's at the same level.
    source = tmp_path / "words.txt"
    source.write_bytes(words)
    built = {}
    for threads in (1, 3):
        path = tmp_path / ("threads-%d.gca" % threads)
        with gca.GcaFile(path, "w", level=7, threads=threads) as writer:
            writer.write(source, arcname="words.txt")
        built[threads] = path.read_bytes()
    assert built[1] == built[3]
    run_gca("create", "-q", "-7", str(tmp_path / "tool.gca"), "-C", str(tmp_path), "words.txt")
    assert (tmp_path / "tool.gca").read_bytes() == built[1]


def test_file_objects_as_source_and_destination(tmp_path):
    target = io.BytesIO()
    with gca.GcaFile(target, "w") as writer:
        writer.writestr("one.txt", "text as UTF-8 \u00e9")
    assert target.getvalue()[:4] == b"GCA0"
    assert gca.is_gcafile(io.BytesIO(target.getvalue()))
    with gca.GcaFile(io.BytesIO(target.getvalue())) as reader:
        assert reader.read("one.txt") == "text as UTF-8 \u00e9".encode("utf-8")
    assert not gca.is_gcafile(tmp_path)
    (tmp_path / "a.gca").write_bytes(target.getvalue())
    with open(tmp_path / "a.gca", encoding="latin-1") as text:
        with pytest.raises(TypeError, match="binary"):
            gca.GcaFile(text)


def test_names_by_text_bytes_and_info(tmp_path):
    archive = tmp_path / "names.gca"
    with gca.GcaFile(archive, "w") as writer:
        writer.writestr("docs/\u8868\u7d19.txt", b"cover")
        writer.writestr(b"raw\\\x81\x5c.txt", b"0x5C as a second byte")  # U+30FC ends in 0x5C
        writer.writestr(b"bad\\\xff.bin", b"undecodable")
    with gca.GcaFile(archive) as reader:
        cover = reader.getinfo("docs/\u8868\u7d19.txt")
        assert cover.raw_name == b"docs\\\x95\x5c\x8e\x86.txt"
        assert reader.read(cover.raw_name) == reader.read(cover) == b"cover"
        assert reader.namelist()[1] == "raw/\u2015.txt"
        assert reader.namelist()[2] == "bad/\udcff.bin"
        assert reader.read("bad/\udcff.bin") == b"undecodable"
        with pytest.raises(KeyError):
            reader.getinfo("missing")
        with pytest.raises(KeyError):
            reader.read(b"docs/\x95\x5c\x8e\x86.txt")  # stored with '\\', not '/'
        stranger = gca.GcaInfo("docs/x", b"docs\\x", 1, 1, 0, 0)
        with pytest.raises(KeyError):
            reader.read(stranger)
    with gca.GcaFile(archive, names="raw") as raw:
        assert raw.namelist()[0] == "docs/\udc95\\\udc8e\udc86.txt"  # 0x5C after a lead byte is its second byte
        assert raw.read(raw.namelist()[0]) == b"cover"


def test_write_refusals_and_modes(tmp_path):
    with pytest.raises(ValueError, match="mode"):
        gca.GcaFile(tmp_path / "x.gca", "q")
    with pytest.raises(ValueError):
        gca.GcaFile(tmp_path / "x.gca", "w", level=10)
    with gca.GcaFile(tmp_path / "x.gca", "w") as writer:
        writer.writestr("a", b"1")
        with pytest.raises(ValueError, match="two members"):
            writer.writestr("a", b"2")
        with pytest.raises(ValueError, match="name encoding"):
            gca.GcaFile(tmp_path / "y.gca", "w", passphrase="p\u00e4ss")
        with pytest.raises(ValueError, match="cannot be stored"):
            writer.writestr("\U0001F600.txt", b"no Shift-JIS form")
        with pytest.raises(gca.UnsafeName):
            writer.write(os.path.join("..", "outside.txt"))
    with pytest.raises(FileNotFoundError):
        gca.GcaFile(tmp_path / "missing" / "x.gca", "w")
    with pytest.raises(IsADirectoryError):
        gca.GcaFile(tmp_path, "w")
    with gca.GcaFile(tmp_path / "x.gca") as reader:
        assert reader.namelist() == ["a"]
        with pytest.raises(ValueError):
            reader.writestr("b", b"")


def test_archive_appears_only_when_complete(tmp_path):
    archive = tmp_path / "atomic.gca"
    archive.write_bytes(b"the user's file")
    with pytest.raises(RuntimeError):
        with gca.GcaFile(archive, "w", overwrite=True) as writer:
            writer.writestr("a.txt", b"never written")
            raise RuntimeError("stop")
    assert archive.read_bytes() == b"the user's file"
    fresh = tmp_path / "fresh.gca"
    with pytest.raises(RuntimeError):
        with gca.GcaFile(fresh, "w") as writer:
            writer.writestr("a.txt", b"x")
            raise RuntimeError("stop")
    assert not fresh.exists()
    with gca.GcaFile(archive, "w", overwrite=True) as writer:
        writer.writestr("a.txt", b"replaced")
        assert archive.read_bytes() == b"the user's file"  # until the block ends
    assert gca.GcaFile(archive).read("a.txt") == b"replaced"
    assert sorted(os.listdir(tmp_path)) == ["atomic.gca"]


def test_folders_and_infos_as_names(tmp_path, run_gca):
    source = tmp_path / "src"
    (source / "sub").mkdir(parents=True)
    archive = tmp_path / "folders.gca"
    with gca.GcaFile(archive, "w") as writer:
        writer.write(source / "sub", arcname="sub")
        writer.writestr(gca.GcaInfo(raw_name=b"copy\\x.txt"), b"x")
    with gca.GcaFile(archive) as reader:
        folder, copy = reader.infolist()
        assert folder.filename == "sub/" and folder.is_dir() and folder.file_size == 0
        assert copy.filename == "copy/x.txt" and not copy.is_dir()
        reader.extractall(tmp_path / "out")
    assert (tmp_path / "out" / "sub").is_dir()
    assert (tmp_path / "out" / "copy" / "x.txt").read_bytes() == b"x"
    run_gca("extract", "-q", str(archive), "-o", str(tmp_path / "tool-out"))
    assert (tmp_path / "tool-out" / "sub").is_dir()


# Names every extractor refuses, as text and as stored bytes.
UNSTORABLE = [
    ("../evil.txt", b"..\\evil.txt"),
    ("/abs.txt", b"\\abs.txt"),
    ("C:/x.txt", b"C:\\x.txt"),
    ("c:x.txt", b"c:x.txt"),
    ("a//b.txt", b"a\\\\b.txt"),
    ("./c.txt", b".\\c.txt"),
    ("a/../../b.txt", b"a\\..\\..\\b.txt"),
    ("a\0b.txt", b"a\0b.txt"),
    ("", b""),
    ("/", b"\\"),
]


def test_writers_refuse_names_that_extraction_refuses(tmp_path, run_gca):
    source = tmp_path / "file.txt"
    source.write_bytes(b"content")
    archive = tmp_path / "names.gca"
    with gca.GcaFile(archive, "w") as writer:
        for text, stored in UNSTORABLE:
            for name in (text, stored):
                with pytest.raises(ValueError):
                    writer.writestr(name, b"x")
                with pytest.raises(ValueError):
                    writer.write(source, name)
        writer.writestr("ab:c/kept.txt", b"a colon past the first part is a character")
        writer.writestr("docs/", b"")
    with gca.GcaFile(archive, "a") as editor:
        for text, stored in UNSTORABLE:
            for name in (text, stored):
                with pytest.raises(ValueError):
                    editor.rename("ab:c/kept.txt", name)
                with pytest.raises(ValueError):
                    editor.writestr(name, b"x")
        editor.rename("ab:c/kept.txt", "up.txt")
    with gca.GcaFile(archive) as reader:
        assert reader.namelist() == ["docs/", "up.txt"]
    run_gca("extract", str(archive), "-o", str(tmp_path / "out"))
    assert (tmp_path / "out" / "up.txt").exists()


def test_an_empty_passphrase_is_never_written(tmp_path):
    # It stands for the format's published default key.
    for mode in ("w", "a"):
        for passphrase in ("", b""):
            with pytest.raises(ValueError, match="default key"):
                gca.GcaFile(tmp_path / "new.gca", mode, passphrase=passphrase)
    assert not (tmp_path / "new.gca").exists()


@pytest.mark.parametrize("mode", ["w", "a"])
def test_write_reads_the_file_when_it_is_called(tmp_path, mode):
    scratch = tmp_path / "scratch.txt"
    archive = tmp_path / "archive.gca"
    writer = gca.GcaFile(archive, mode)
    for i in range(3):
        scratch.write_bytes(b"version %d\n" % i)
        writer.write(scratch, "v%d.txt" % i)
    temporary = tmp_path / "temporary.bin"
    temporary.write_bytes(b"gone before close")
    writer.write(temporary, "temporary.bin")
    temporary.unlink()
    # The bytes wait in a spool that has no name in the folder.
    assert sorted(os.listdir(tmp_path)) == ["scratch.txt"]
    writer.close()
    with gca.GcaFile(archive) as reader:
        assert [reader.read("v%d.txt" % i) for i in range(3)] == [b"version %d\n" % i for i in range(3)]
        assert reader.read("temporary.bin") == b"gone before close"
    with pytest.raises(FileNotFoundError):
        with gca.GcaFile(tmp_path / "other.gca", "w") as writer:
            writer.write(temporary)
    assert not (tmp_path / "other.gca").exists()


@pytest.mark.parametrize("mode", ["w", "a"])
def test_an_archive_never_closed_is_written_when_collected(tmp_path, mode):
    import gc

    archive = tmp_path / ("collected-%s.gca" % mode)
    writer = gca.GcaFile(archive, mode)
    writer.writestr("kept.txt", b"written without close()")
    with pytest.warns(ResourceWarning, match="unclosed archive"):
        del writer
        gc.collect()
    with gca.GcaFile(archive) as reader:
        assert reader.read("kept.txt") == b"written without close()"
    # A with block that raised discards the archive, collected or not.
    with pytest.raises(RuntimeError):
        with gca.GcaFile(tmp_path / "discarded.gca", mode) as writer:
            writer.writestr("lost.txt", b"x")
            raise RuntimeError("stops the block")
    del writer
    gc.collect()
    assert not (tmp_path / "discarded.gca").exists()
    # A GcaFile that never opened leaves nothing to write.
    with pytest.raises(ValueError):
        gca.GcaFile(tmp_path / "never.gca", mode, level=42)
    gc.collect()
    assert not (tmp_path / "never.gca").exists()


def test_an_archive_never_closed_is_written_at_exit(tmp_path):
    script = (
        "import gca\n"
        "kept = gca.GcaFile('exit.gca', 'w')\n"
        "kept.writestr('kept.txt', b'written at exit')\n"
        "cycle = gca.GcaFile('cycle.gca', 'w')\n"
        "cycle.writestr('kept.txt', b'in a cycle')\n"
        "cycle.self = [cycle]\n"
    )
    result = subprocess.run(
        [sys.executable, "-W", "always::ResourceWarning", "-c", script],
        cwd=tmp_path,
        capture_output=True,
        text=True,
    )
    assert result.returncode == 0, result.stderr
    assert result.stderr.count("ResourceWarning: unclosed archive") == 2, result.stderr
    for name, data in [("exit.gca", b"written at exit"), ("cycle.gca", b"in a cycle")]:
        with gca.GcaFile(tmp_path / name) as reader:
            assert reader.read("kept.txt") == data


def test_zipfile_habits(tmp_path, capsys):
    archive = tmp_path / "habits.gca"
    # compresslevel= is level=; open(name, "w") writes a member as a stream.
    with gca.GcaFile(archive, "x", compresslevel=1) as writer:
        writer.writestr("a.txt", b"first")
        with writer.open("streamed.bin", "w") as member:
            member.write(b"part one, ")
            with pytest.raises(ValueError, match="open writing handle"):
                writer.writestr("b.txt", b"not while a member is open")
            member.write(memoryview(b"part two"))
        with writer.open("empty.bin", "w"):
            pass
        assert writer.namelist() == ["a.txt", "streamed.bin", "empty.bin"]
        assert [info.file_size for info in writer.infolist()] == [5, 18, 0]
    with pytest.raises(FileExistsError):
        gca.GcaFile(archive, "x")
    reader = gca.GcaFile(archive)
    assert reader.read("streamed.bin") == b"part one, part two"
    reader.printdir()
    printed = capsys.readouterr().out.splitlines()
    assert printed[0].split() == ["File", "Name", "Size"]
    assert printed[2].split() == ["streamed.bin", "18"]
    with pytest.raises(ValueError, match=r"write\(\) requires mode 'w', 'x', or 'a'"):
        reader.writestr("c.txt", b"")
    reader.close()
    assert reader.namelist() == ["a.txt", "streamed.bin", "empty.bin"]  # after close, as zipfile
    assert [info.CRC for info in reader.infolist()][0] == zlib.crc32(b"first")
    info = reader.infolist()[0]
    assert info.date_time == (1980, 1, 1, 0, 0, 0) and info.comment == b"" and info.orig_filename == "a.txt"
    # extractall() keeps files it finds, and says how to replace them.
    out = tmp_path / "out"
    with gca.GcaFile(archive) as reader:
        reader.extractall(out)
        with pytest.raises(FileExistsError, match="overwrite=True"):
            reader.extractall(out)
        reader.extractall(out, overwrite=True)
    # Mode "w" replaces an archive but not another file, unless asked.
    other = tmp_path / "notes.txt"
    other.write_bytes(b"not an archive")
    with pytest.raises(FileExistsError, match="overwrite=True"):
        gca.GcaFile(other, "w")
    assert other.read_bytes() == b"not an archive"
    with gca.GcaFile(other, "w", overwrite=True) as writer:
        writer.writestr("a.txt", b"now one")
    with gca.GcaFile(archive, "w") as writer:
        writer.writestr("a.txt", b"replaced")
    assert gca.GcaFile(archive).namelist() == ["a.txt"]
    # open(name, "w") in an edit replaces a member of that name, as writestr() does.
    with gca.GcaFile(archive, "a") as editor:
        with editor.open("a.txt", "w") as member:
            member.write(b"streamed into the edit")
        with editor.open("new.txt", "w") as member:
            member.write(b"added")
    with gca.GcaFile(archive) as reader:
        assert reader.namelist() == ["a.txt", "new.txt"]
        assert reader.read("a.txt") == b"streamed into the edit"


def test_passwords_as_zipfile_takes_them(tmp_path):
    archive = tmp_path / "keyed.gca"
    with gca.GcaFile(archive, "w", passphrase=b"secret") as writer:
        writer.writestr("a.txt", b"keyed")
    with pytest.raises(gca.PassphraseRequired):
        gca.GcaFile(archive)
    with gca.GcaFile(archive, passphrase=b"secret") as reader:
        with pytest.raises(TypeError, match="pwd: expected bytes"):
            reader.setpassword("secret")
        with pytest.raises(gca.WrongPassphrase):
            reader.read("a.txt", pwd=b"wrong")
        assert reader.read("a.txt", pwd=b"secret") == b"keyed"
        reader.setpassword(b"secret")
        assert reader.open("a.txt", pwd=b"secret").read() == b"keyed"
        reader.extractall(tmp_path / "out", pwd=b"secret")
    assert (tmp_path / "out" / "a.txt").read_bytes() == b"keyed"
