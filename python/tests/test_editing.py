"""Mode "a": edits of an archive in place, read back with the gca program and
the module; kept members' packed bytes compared with the file's own."""

import json
import os

import pytest

import gca

PASSPHRASE = "secret"

# gca create's options for every variant, and whether its members are
# copied packed (not solid) by an edit.
VARIANTS = [
    ("gca0", [], True),
    ("gca1", ["--solid"], False),
    ("gca3", ["--format", "gca3"], True),
    ("gca3-solid", ["--format", "gca3", "--solid"], False),
    ("forwarded", ["--forward"], True),
    ("stored", ["--store"], True),
    ("enciphered", ["--encrypt"], True),
    ("enciphered-solid", ["--encrypt", "--solid"], False),
]


def _env(options):
    return {"GCA_PASSPHRASE": PASSPHRASE} if "--encrypt" in options else {}


def _passphrase(options):
    return PASSPHRASE if "--encrypt" in options else None


def _create(run_gca, folder, archive, options, members):
    names = sorted({name.split("/")[0] for name in members})
    run_gca("create", "-q", *options, str(archive), "-C", str(folder), *names, env=_env(options))


def _json(run_gca, *arguments, env=None):
    return json.loads(run_gca(*arguments, env=env).stdout)


def _packed(run_gca, archive, env=None):
    """Each member's packed bytes as the file holds them, by stored name:
    the members follow one another from the start of the data area."""
    info = _json(run_gca, "info", "--json", str(archive), env=env)
    listing = _json(run_gca, "list", "--json", str(archive), env=env)
    data = archive.read_bytes()
    offset = info["data_area_start"]
    packed = {}
    for member in listing["members"]:
        packed[bytes.fromhex(member["name_hex"])] = data[offset : offset + member["packed_size"]]
        offset += member["packed_size"]
    return packed


def _flags(run_gca, archive, env=None):
    info = _json(run_gca, "info", "--json", str(archive), env=env)
    return {key: info[key] for key in ("variant", "forwarded", "solid", "compressed", "checksummed", "encrypted")}


def _leftovers(folder):
    return [name for name in os.listdir(folder) if name.endswith(".tmp")]


@pytest.mark.parametrize("variant, options, packed", VARIANTS, ids=[v[0] for v in VARIANTS])
def test_edit_every_variant(run_gca, sample_tree, tmp_path, variant, options, packed):
    folder, members = sample_tree
    archive = tmp_path / "edited.gca"
    _create(run_gca, folder, archive, options, members)
    env = _env(options)
    flags = _flags(run_gca, archive, env)
    before = _packed(run_gca, archive, env) if packed else None
    replacement = tmp_path / "replacement.txt"
    replacement.write_bytes(b"the readme, replaced\n" * 100)

    with gca.GcaFile(archive, "a", passphrase=_passphrase(options), threads=2) as editor:
        assert sorted(editor.namelist()) == sorted(members)
        assert editor.read("data/words.txt") == members["data/words.txt"]
        editor.writestr("added/\u65b0\u898f.txt", b"a new member\n")
        editor.write(replacement, "readme.txt")
        editor.remove("empty.dat")
        editor.rename("data/noise.bin", "data/renamed.bin")
        # Reading still sees the archive as it was opened.
        assert "empty.dat" in editor.namelist()

    expected = dict(members)
    del expected["empty.dat"]
    expected["readme.txt"] = replacement.read_bytes()
    expected["data/renamed.bin"] = expected.pop("data/noise.bin")
    expected["added/\u65b0\u898f.txt"] = b"a new member\n"
    run_gca("test", "-q", str(archive), env=env)
    assert _flags(run_gca, archive, env) == flags
    with gca.GcaFile(archive, passphrase=_passphrase(options)) as reader:
        assert {name: reader.read(name) for name in reader.namelist()} == expected
        # gca create's byte order of names is kept.
        raws = [info.raw_name for info in reader.infolist()]
        assert raws == sorted(raws)
    if packed:
        after = _packed(run_gca, archive, env)
        words = "data\\words.txt".encode()
        assert after[words] == before[words]  # copied, not coded again
        renamed, old = "data\\renamed.bin".encode(), "data\\noise.bin".encode()
        if "--encrypt" in options:
            assert after[renamed] != before[old]  # enciphered again under its new name
        else:
            assert after[renamed] == before[old]
    assert _leftovers(tmp_path) == []


def test_edit_without_changes_leaves_the_file_alone(run_gca, sample_tree, tmp_path):
    folder, members = sample_tree
    archive = tmp_path / "same.gca"
    _create(run_gca, folder, archive, [], members)
    original = archive.read_bytes()
    stat = os.stat(archive)
    with gca.GcaFile(archive, "a") as editor:
        assert editor.read("readme.txt") == members["readme.txt"]
    assert archive.read_bytes() == original
    assert os.stat(archive).st_ino == stat.st_ino


def test_mode_a_creates_a_missing_archive(run_gca, tmp_path):
    archive = tmp_path / "new.gca"
    with gca.GcaFile(archive, "a", passphrase=PASSPHRASE, level=1) as editor:
        assert editor.namelist() == []
        editor.writestr("one.txt", b"1")
        editor.writestr("two.txt", b"2")
        editor.writestr("one.txt", b"one")  # replaced, never stored twice
        editor.remove("two.txt")
    run_gca("test", "-q", str(archive), env={"GCA_PASSPHRASE": PASSPHRASE})
    with gca.GcaFile(archive, passphrase=PASSPHRASE) as reader:
        assert [(i.filename, reader.read(i)) for i in reader.infolist()] == [("one.txt", b"one")]
        assert reader.header["encrypted"]


def test_replacing_drops_duplicates_and_keeps_positions(tmp_path):
    archive = tmp_path / "order.gca"
    with gca.GcaFile(archive, "w") as writer:
        for name in ("b", "a", "c"):  # not in byte order: edits keep the order
            writer.writestr(name, name.encode())
    with gca.GcaFile(archive, "a") as editor:
        editor.writestr("a", b"A")
        editor.writestr("d", b"D")
        editor.rename("b", "e")
    with gca.GcaFile(archive) as reader:
        assert [(n, reader.read(n)) for n in reader.namelist()] == [("e", b"b"), ("a", b"A"), ("c", b"c"), ("d", b"D")]
    # Names that a rename or a removal gave up or took: the new member goes
    # where a member of its name stands now, or at the end.
    with gca.GcaFile(archive, "a") as editor:
        editor.rename("e", "f")
        editor.writestr("e", b"E")
        editor.writestr("f", b"F")
        editor.remove("c")
        editor.writestr("c", b"C")
    with gca.GcaFile(archive) as reader:
        assert [(n, reader.read(n)) for n in reader.namelist()] == [
            ("f", b"F"),
            ("a", b"A"),
            ("d", b"D"),
            ("e", b"E"),
            ("c", b"C"),
        ]


def test_edit_refusals(tmp_path):
    archive = tmp_path / "refusals.gca"
    with gca.GcaFile(archive, "w", passphrase=PASSPHRASE) as writer:
        writer.writestr("a", b"1")
        writer.writestr("b", b"2")
    original = archive.read_bytes()
    with gca.GcaFile(archive, "a", passphrase=PASSPHRASE) as editor:
        with pytest.raises(KeyError):
            editor.remove("missing")
        with pytest.raises(KeyError):
            editor.rename("missing", "x")
        with pytest.raises(ValueError, match="exists"):
            editor.rename("a", "b")
        with pytest.raises(ValueError, match="cannot be stored"):
            editor.rename("a", "\U0001F600")
    assert archive.read_bytes() == original
    with pytest.raises(gca.WrongPassphrase):
        gca.GcaFile(archive, "a", passphrase="wrong")
    with pytest.raises(gca.PassphraseRequired):
        gca.GcaFile(archive, "a")
    with pytest.raises(TypeError, match="path"):
        with open(archive, "rb") as file:
            gca.GcaFile(file, "a")
    with gca.GcaFile(archive, "r", passphrase=PASSPHRASE) as reader:
        with pytest.raises(ValueError, match="mode 'a'"):
            reader.remove("a")
    # A member of the header's key name cannot be stored in an archive
    # enciphered in full; the edit stops whole.
    with pytest.raises(ValueError, match="Bodkin"):
        with gca.GcaFile(archive, "a", passphrase=PASSPHRASE) as editor:
            editor.writestr("Bodkin", b"x")
    assert archive.read_bytes() == original
    link = tmp_path / "link.gca"
    link.symlink_to(archive)
    with pytest.raises(gca.Error, match="link"):
        gca.GcaFile(link, "a", passphrase=PASSPHRASE)
    assert _leftovers(tmp_path) == []


@pytest.mark.parametrize("options", [[], ["--solid"]], ids=["gca0", "gca1"])
def test_exception_in_the_block_leaves_the_archive(run_gca, sample_tree, tmp_path, options):
    folder, members = sample_tree
    archive = tmp_path / "kept.gca"
    _create(run_gca, folder, archive, options, members)
    original = archive.read_bytes()
    with pytest.raises(RuntimeError):
        with gca.GcaFile(archive, "a") as editor:
            editor.writestr("new.txt", b"never stored")
            editor.remove("readme.txt")
            raise RuntimeError("stop")
    assert archive.read_bytes() == original
    assert _leftovers(tmp_path) == []


@pytest.mark.parametrize("options", [[], ["--solid"], ["--format", "gca3", "--encrypt"]], ids=["gca0", "gca1", "gca3-enciphered"])
def test_damaged_member_stops_the_edit(run_gca, sample_tree, tmp_path, options):
    folder, members = sample_tree
    archive = tmp_path / "damaged.gca"
    _create(run_gca, folder, archive, options, members)
    env = _env(options)
    info = _json(run_gca, "info", "--json", str(archive), env=env)
    data = bytearray(archive.read_bytes())
    # A byte in the middle of the data area: inside the large noise member.
    start = info["data_area_start"]
    listing = _json(run_gca, "list", "--json", str(archive), env=env)
    total = sum(m["packed_size"] or 0 for m in listing["members"])  # none in a solid archive
    end = start + total if total else len(data)
    data[(start + end) // 2] ^= 0x55
    archive.write_bytes(bytes(data))
    damaged = archive.read_bytes()
    with pytest.raises(gca.BadArchive, match="left as it was"):
        with gca.GcaFile(archive, "a", passphrase=_passphrase(options)) as editor:
            editor.writestr("new.txt", b"x")
    assert archive.read_bytes() == damaged
    assert _leftovers(tmp_path) == []


def test_members_named_by_info_and_bytes(tmp_path):
    archive = tmp_path / "info.gca"
    with gca.GcaFile(archive, "w") as writer:
        writer.writestr("docs/a.txt", b"a")
        writer.writestr("b.txt", b"b")
    with gca.GcaFile(archive, "a") as editor:
        editor.remove(editor.getinfo("docs/a.txt"))
        editor.rename(b"b.txt", b"docs\\b.txt")
        with pytest.raises(KeyError):
            editor.remove(gca.GcaInfo("x", b"x", index=7))
    with gca.GcaFile(archive) as reader:
        assert [(n, reader.read(n)) for n in reader.namelist()] == [("docs/b.txt", b"b")]


def _wait_for_file(path, process):
    """Waits until the run held by the fault shim says it is at the held
    write (it creates path); a run that ends first fails the test."""
    import time

    deadline = time.monotonic() + 60  # generous: only a hang runs it out
    while not path.exists():
        if process.poll() is not None:
            raise AssertionError("the held gca run ended first: %s" % process.stderr.read().decode(errors="replace"))
        if time.monotonic() > deadline:
            process.kill()
            raise AssertionError("the held gca run never reached its first write")
        time.sleep(0.01)


BUSY = ": another edit of this archive is in progress; nothing changed"


def test_an_archive_open_for_editing_holds_off_other_edits(run_gca, tmp_path):
    """While a GcaFile holds an archive in mode "a", gca add, delete and
    rename and a second mode "a" fail at once naming the archive, changing
    nothing; once it is closed (or its with block raised) they edit the
    archive it left, so neither edit is lost."""
    archive = tmp_path / "a.gca"
    with gca.GcaFile(archive, "w") as created:
        created.writestr("one.txt", b"one\n")
        created.writestr("two.txt", b"two\n")
    (tmp_path / "new.txt").write_bytes(b"from gca\n")
    edits = [
        ["add", "-q", str(archive), "-C", str(tmp_path), "new.txt"],
        ["delete", "-q", str(archive), "one.txt"],
        ["rename", "-q", str(archive), "two.txt", "three.txt"],
    ]
    held = gca.GcaFile(archive, "a")
    held.writestr("python.txt", b"from python\n")
    before = archive.read_bytes()
    for arguments in edits:
        result = run_gca(*arguments, check=False)
        assert result.returncode == 2, result.stderr
        assert (str(archive) + BUSY).encode() in result.stderr, result.stderr
    with pytest.raises(gca.Error, match="another edit of this archive is in progress") as raised:
        gca.GcaFile(archive, "a")
    assert str(archive) in str(raised.value)
    with gca.GcaFile(archive) as reader:  # readers are not held off
        assert reader.read("one.txt") == b"one\n"
    assert archive.read_bytes() == before
    held.close()
    assert sorted(gca.GcaFile(archive).namelist()) == ["one.txt", "python.txt", "two.txt"]
    run_gca(*edits[0])
    assert sorted(gca.GcaFile(archive).namelist()) == ["new.txt", "one.txt", "python.txt", "two.txt"]

    # A with block that raises lets go of the lock too, as does one that
    # changes nothing.
    with pytest.raises(RuntimeError):
        with gca.GcaFile(archive, "a") as edited:
            edited.remove("one.txt")
            raise RuntimeError("stop")
    with gca.GcaFile(archive, "a"):
        pass
    run_gca(*edits[1])
    assert sorted(gca.GcaFile(archive).namelist()) == ["new.txt", "python.txt", "two.txt"]


def test_a_held_gca_edit_holds_off_mode_a(run_gca, gca_tool, tmp_path):
    """A gca add held by the fault shim at its first write keeps mode "a"
    out (at once, changing nothing), and mode "a" with wait=True waits for
    it and edits its result."""
    import subprocess
    import threading

    shim = os.environ.get("GCA_FAULT_SHIM")
    assert shim and os.path.exists(shim), "GCA_FAULT_SHIM is not set: run the suite through ctest"
    archive = tmp_path / "a.gca"
    with gca.GcaFile(archive, "w") as created:
        created.writestr("one.txt", b"one\n")
    (tmp_path / "new.txt").write_bytes(b"from gca\n")
    ready, release = tmp_path / "ready", tmp_path / "release"
    environment = dict(os.environ)
    environment.pop("GCA_PASSPHRASE", None)
    environment.update(
        {
            "LD_PRELOAD": shim,
            "ASAN_OPTIONS": "verify_asan_link_order=0",
            "FAULT_DELAY_WRITE_NTH": "1",
            "FAULT_READY_FILE": str(ready),
            "FAULT_RELEASE_FILE": str(release),
        }
    )
    process = subprocess.Popen(
        [gca_tool, "add", "-q", str(archive), "-C", str(tmp_path), "new.txt"],
        stdin=subprocess.DEVNULL,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        env=environment,
    )
    waited = []
    try:
        _wait_for_file(ready, process)
        before = archive.read_bytes()
        with pytest.raises(gca.Error, match="another edit of this archive is in progress") as raised:
            gca.GcaFile(archive, "a")
        assert str(archive) in str(raised.value)
        assert archive.read_bytes() == before

        def edit_when_free():
            try:
                with gca.GcaFile(archive, "a", wait=True) as edited:
                    edited.writestr("python.txt", b"from python\n")
            except BaseException as e:  # reported by the test's thread
                waited.append(e)
            else:
                waited.append(None)

        waiter = threading.Thread(target=edit_when_free)
        waiter.start()
    finally:
        release.write_bytes(b"")
        _, err = process.communicate(timeout=60)
    assert process.returncode == 0, err
    waiter.join(60)
    assert not waiter.is_alive(), "the waiting edit never ended"
    assert waited == [None]
    assert sorted(gca.GcaFile(archive).namelist()) == ["new.txt", "one.txt", "python.txt"]
