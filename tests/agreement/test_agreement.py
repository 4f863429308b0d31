"""Every front end gives the same files from the same archive: gca extract,
the Python module's extractall(), the plug-in driven by duvhost, and gca
mount read through the kernel's FUSE module.

One table: each archive variant, written in each name encoding (with a
passphrase that is not ASCII where the archive is enciphered), holds the same
members, hostile and odd names among them (and a small table of two members
of one stored name, in one variant). Each front end extracts it into a
folder of its own; the trees (names and bytes) and whether a refusal was
reported must be the same. gca extract is the reference the others are
compared with, and its own tree is checked against what the name rule says.

Differences already known are listed in KNOWN with the reason: a case whose
only differences are those members is expected to fail (xfail) rather than
pass, so that the table shows what is left to agree on."""

import os
import subprocess
import time

import pytest

PASSPHRASE = "\u79d8\u5bc6\u306e\u30d1\u30b9"  # 秘密のパス

FOLDER_ENTRY = "folder\\"  # a name ending in a separator, holding nothing: an empty folder

# Members as text (encoded in the archive's name encoding) or as bytes (stored
# as they are), each holding bytes that name it. Separators are '\\' as the
# format stores them.
NAMES = [
    "ok.txt",
    "dir\\",  # a folder entry that holds bytes: a file "dir"
    FOLDER_ENTRY,
    "..\\evil.txt",
    "sub\\..\\..\\up.txt",
    "..",
    "\\absolute.txt",
    "/rooted.txt",
    "a:b",
    "C:x",
    "C:\\drive.txt",
    "inner\\a:b.txt",
    "trailing. ",
    "dots...",
    "Readme.txt",
    "README.TXT",
    "what?.txt",
    "what*.txt",
    "x" * 300,
    "long\\" + "y" * 250 + ".txt",
    "\u8868\\\u30bd\u30fc\u30c8.txt",  # 表\ソート.txt: both have 0x5C as their second byte
    "\u80fd\u529b.txt",  # 能力.txt: 0x94 0x5C
    "\u65e5\u672c\u8a9e\\\uff8c\uff67\uff72\uff99.txt",  # 日本語\ﾌｧｲﾙ.txt
    b"bad\x81.txt",  # a lead byte with no trail
]

# Two members of one stored name (other writers make such archives), on
# their own: how a front end places the later one.
DUPLICATES = ["first.txt", "same.txt", "same.txt", "last.txt"]

TABLES = {"names": NAMES, "duplicates": DUPLICATES}

# Archive variants: the writer's options, and whether they encipher.
VARIANTS = {
    "gca0": [],
    "solid": ["--gca1"],
    "gca3": ["--gca3", "--forward"],
    "gca3-solid": ["--gca3", "--solid", "--forward"],
    "forwarded": ["--forward"],
    "enciphered-header": ["--encipher-header"],
    "enciphered-data": ["--encrypt-data"],
    "enciphered-both": ["--encipher-header", "--encrypt-data"],
    "solid-enciphered": ["--gca1", "--encipher-header", "--encrypt-data"],
}

ENCODINGS = ["cp932", "utf-8", "raw"]

FRONT_ENDS = ["python", "duvhost", "mount"]


def _non_ascii(path):
    return any(byte >= 0x80 for byte in path)


# Differences known and not yet resolved: (front end, encoding or None for
# every one, which paths, why).
KNOWN = [
    (
        None,
        None,
        lambda path: path == b"same (2).txt",
        "of two members of one stored name gca extract writes the later as 'NAME (2).EXT', the "
        "mount leaves it out, duvhost keeps the first file and Python's extractall() raises "
        "FileExistsError",
    ),
]


def stored_name(name, encoding):
    if isinstance(name, bytes):
        return name
    return name.encode("utf-8" if encoding == "utf-8" else "cp932")


def content(name, encoding):
    # The folder entry holds nothing; every other member bytes that name it.
    return b"" if name == FOLDER_ENTRY else b"bytes of " + stored_name(name, encoding)


def key_bytes(encoding):
    # The passphrase's bytes in the archive's key: in the name encoding, and
    # with raw the bytes as typed (UTF-8).
    return PASSPHRASE.encode("cp932" if encoding == "cp932" else "utf-8")


def program(variable):
    path = os.environ.get(variable)
    assert path and os.path.exists(path), "%s is not set: run this suite through ctest" % variable
    return path


@pytest.fixture(scope="module")
def archives(tmp_path_factory):
    """Every table in every variant and encoding: {(table, variant, encoding): path}."""
    writer = program("GCA_WRITE_TEST_ARCHIVE")
    folder = tmp_path_factory.mktemp("archives")
    made = {}
    for table, names in TABLES.items():
        for variant, options in VARIANTS.items():
            for encoding in ENCODINGS:
                members = "".join(
                    "%s %s\n" % (stored_name(n, encoding).hex(), content(n, encoding).hex() or "-") for n in names
                )
                path = folder / ("%s-%s-%s.gca" % (table, variant, encoding))
                arguments = [writer, str(path), *options]
                if enciphered(variant):
                    arguments += ["--passphrase-hex", key_bytes(encoding).hex()]
                subprocess.run(arguments, input=members.encode(), check=True)
                made[(table, variant, encoding)] = path
    return made


def solid(variant):
    return "--gca1" in VARIANTS[variant] or "--solid" in VARIANTS[variant]


def enciphered(variant):
    return "enciphered" in variant


def read_tree(root):
    """{relative path (bytes, '/' between folders): bytes, or None for a
    folder, or an OSError's errno for a file that could not be read}."""
    tree = {}
    root = os.fsencode(root)
    for folder, folders, files in os.walk(root):
        for name in folders:
            tree[os.path.relpath(os.path.join(folder, name), root)] = None
        for name in files:
            path = os.path.join(folder, name)
            try:
                with open(path, "rb") as f:
                    tree[os.path.relpath(path, root)] = f.read()
            except OSError as error:
                tree[os.path.relpath(path, root)] = error.errno
    return tree


def passphrase_file(tmp_path, content):
    path = tmp_path / "passphrase"
    path.write_bytes(content + b"\n")
    return str(path)


def run_gca(archive, encoding, variant, out, tmp_path):
    arguments = [program("GCA_TOOL"), "extract", str(archive), "-C", str(out), "--names", encoding, "-q"]
    if enciphered(variant):
        arguments += ["--passphrase-file", passphrase_file(tmp_path, PASSPHRASE.encode("utf-8"))]
    result = subprocess.run(arguments, stdin=subprocess.DEVNULL, capture_output=True)
    return result.returncode != 0, result.stderr.decode(errors="replace")


def run_python(archive, encoding, variant, out, tmp_path):
    # extractall() stops at its first failure: each member goes through it on
    # its own, so that the members after a refused one are compared too, and
    # the whole archive once to see that it reports the refusal.
    import gca

    pwd = PASSPHRASE if enciphered(variant) else None
    refused = []
    with gca.GcaFile(str(archive), passphrase=pwd, names=encoding) as archive_file:
        for info in archive_file.infolist():
            try:
                archive_file.extractall(str(out), members=[info])
            except (gca.Error, OSError) as error:
                refused.append("%r: %s" % (info.raw_name, error))
        whole_failed = False
        try:
            archive_file.extractall(str(tmp_path / "whole"))
        except (gca.Error, OSError):
            whole_failed = True
    assert whole_failed == bool(refused), "extractall() of the whole archive and of each member disagree"
    return bool(refused), "\n".join(refused)


def run_duvhost(archive, encoding, variant, out, tmp_path):
    arguments = [program("DUVHOST"), "extract", str(archive), str(out), "--names", encoding]
    if enciphered(variant):
        arguments += ["--passphrase-file", passphrase_file(tmp_path, PASSPHRASE.encode("utf-8"))]
    result = subprocess.run(arguments, stdin=subprocess.DEVNULL, capture_output=True)
    return result.returncode != 0, result.stdout.decode(errors="replace") + result.stderr.decode(errors="replace")


def run_mount(archive, encoding, variant, out, tmp_path):
    mountpoint = tmp_path / "mountpoint"
    mountpoint.mkdir()
    arguments = [program("GCA_TOOL"), "mount", "-f", str(archive), str(mountpoint), "--names", encoding]
    if enciphered(variant):
        arguments += ["--passphrase-file", passphrase_file(tmp_path, PASSPHRASE.encode("utf-8"))]
    errors = tmp_path / "mount-errors"
    with open(errors, "wb") as stderr:
        child = subprocess.Popen(arguments, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=stderr)
    try:
        deadline = time.monotonic() + 60
        while not os.path.ismount(mountpoint):
            assert child.poll() is None, "gca mount ended: %s" % errors.read_bytes().decode(errors="replace")
            assert time.monotonic() < deadline, "gca mount did not mount within a minute"
            time.sleep(0.01)
        tree = read_tree(mountpoint)
    finally:
        if os.path.ismount(mountpoint):
            subprocess.run(["fusermount3", "-u", str(mountpoint)], check=False)
        status = child.wait(timeout=60)
    assert status == 0, errors.read_bytes().decode(errors="replace")
    # What a mount shows is what an extraction writes.
    for path, data in tree.items():
        target = os.path.join(os.fsencode(out), path)
        if data is None:
            os.makedirs(target, exist_ok=True)
        elif isinstance(data, bytes):
            os.makedirs(os.path.dirname(target), exist_ok=True)
            with open(target, "wb") as f:
                f.write(data)
    text = errors.read_bytes().decode(errors="replace")
    return bool(text.strip()), text


RUNNERS = {"gca": run_gca, "python": run_python, "duvhost": run_duvhost, "mount": run_mount}


def extract(front_end, archives, table, variant, encoding, tmp_path):
    out = tmp_path / front_end
    scratch = tmp_path / ("%s-scratch" % front_end)
    scratch.mkdir()
    refused, report = RUNNERS[front_end](archives[(table, variant, encoding)], encoding, variant, out, scratch)
    return read_tree(out) if out.exists() else {}, refused, report


def native(name, encoding):
    """The path gca extract writes a member to (POSIX rules), '/' between
    folders, or None where the name rule refuses it."""
    if isinstance(name, str) and encoding != "raw":
        parts = name.split("\\")
        parts = [p for part in parts for p in part.split("/")]
        encode = lambda p: p.encode("utf-8")
    else:
        stored = stored_name(name, encoding)
        parts, part, i = [], b"", 0
        while i < len(stored):  # split as Shift-JIS: a trail byte of 0x5C is no separator
            byte = stored[i]
            if (0x81 <= byte <= 0x9F or 0xE0 <= byte <= 0xFC) and i + 1 < len(stored):
                part += stored[i : i + 2]
                i += 2
                continue
            if byte in b"\\/":
                parts.append(part)
                part = b""
            else:
                part += bytes([byte])
            i += 1
        parts.append(part)
        parts = [p.decode("latin-1") for p in parts]
        encode = lambda p: p.encode("latin-1")
    if len(parts) > 1 and parts[-1] == "":
        parts.pop()
    if not parts or parts[0] == "" or any(p in ("", ".", "..") for p in parts):
        return None
    first = parts[0]
    if len(first) >= 2 and first[1] == ":" and first[0].isascii() and first[0].isalpha():
        return None
    if any(len(encode(p)) > 255 for p in parts):
        return None
    return b"/".join(encode(p) for p in parts)


def check_reference(tree, names, encoding):
    # Every member the rule keeps is there, the first of a name as it is (a
    # folder entry that holds bytes as a file), and nothing else is but
    # folders and later members of a name already taken.
    seen = set()
    for name in names:
        path = native(name, encoding)
        if path is None or path in seen:
            continue
        seen.add(path)
        if name == FOLDER_ENTRY:
            assert tree.get(path, "absent") is None, "folder entry %r" % path
        else:
            assert tree.get(path) == content(name, encoding), "member %r" % path
    for path, data in tree.items():
        assert data is None or data.startswith(b"bytes of "), path
    assert not any(p.startswith(b"..") or p.startswith(b"/") for p in tree)


def differences(reference, tree):
    paths = set(reference) | set(tree)
    return sorted(p for p in paths if reference.get(p, "absent") != tree.get(p, "absent"))


CASES = [
    (table, variant, encoding, front_end)
    for table in TABLES
    for variant in VARIANTS
    for encoding in ENCODINGS
    for front_end in FRONT_ENDS
    # The plug-in lists a solid archive's members but delivers none of them,
    # as the host it stands in for.
    if not (front_end == "duvhost" and solid(variant))
    and (table == "names" or (variant == "gca0" and encoding == "cp932"))
]


@pytest.mark.parametrize("table,variant,encoding,front_end", CASES)
def test_front_ends_agree(archives, tmp_path, table, variant, encoding, front_end):
    reference, reference_refused, reference_report = extract("gca", archives, table, variant, encoding, tmp_path)
    check_reference(reference, TABLES[table], encoding)
    assert reference_refused == (table == "names"), "gca extract reports the refused names\n" + reference_report
    tree, refused, report = extract(front_end, archives, table, variant, encoding, tmp_path)
    if front_end == "duvhost" and encoding != "cp932":
        # The plug-in reads names as Shift-JIS whatever --names says, as its
        # host does; there --names chooses the passphrase's key alone, so only
        # the names of ASCII are compared.
        reference = {p: d for p, d in reference.items() if not _non_ascii(p)}
        tree = {p: d for p, d in tree.items() if not _non_ascii(p)}
    differ = differences(reference, tree)
    known = {}
    for path in differ:
        for who, where, paths, reason in KNOWN:
            if who in (None, front_end) and where in (None, encoding) and paths(path):
                known[path] = reason
    unknown = [p for p in differ if p not in known]
    assert not unknown, "%s and gca extract differ at %r\n%s: %r\ngca: %r\n%s" % (
        front_end,
        unknown,
        front_end,
        {p: tree.get(p, "absent") for p in unknown},
        {p: reference.get(p, "absent") for p in unknown},
        report,
    )
    if known:  # whether the difference is reported is part of it
        pytest.xfail("; ".join(sorted(set(known.values()))))
    assert refused == reference_refused, "%s reports refusals: %s\n%s" % (front_end, refused, report)
