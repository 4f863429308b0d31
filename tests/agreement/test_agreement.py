"""Every front end gives the same files from the same archive: gca extract,
the Python module's extractall(), the plug-in driven by duvhost, and gca
mount read through the kernel's FUSE module.

One table: each archive variant, written in each name encoding (with a
passphrase that is not ASCII where the archive is enciphered, and one that
Shift-JIS cannot write), holds the same members, hostile and odd names among
them, in blocks small enough that a member spans several (and a small table
of members that land on one file). Each front end extracts it into a folder
of its own; the trees (names, folders and bytes) and whether a refusal was
reported must be the same. gca extract is the reference the others are
compared with, and its own tree is checked against what the name rule says,
written out here rather than taken from any front end."""

import os
import random
import re
import subprocess
import time

import pytest

PASSPHRASE = "\u79d8\u5bc6\u306e\u30d1\u30b9"  # 秘密のパス
BEYOND_SHIFT_JIS = "\u9375 k\u00e4y"  # 鍵 käy: Shift-JIS has no 'ä', so only UTF-8 keys it

BLOCK_SIZE = 16 << 10  # blocks of 16 KiB: BIG spans five of them
BIG = "sub\\deep\\big.bin"  # a member of 70,000 bytes two folders down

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
    "Locale::gettext.3pm",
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
    BIG,
]

# Members that land on one file (other writers make archives with a stored
# name twice), each with the path every front end writes it to: the first
# keeps the name, a later one takes the first "NAME (k).EXT" that no member
# of the archive is placed at, so a member named "same (2).txt" keeps it.
DUPLICATES = [
    ("first.txt", "first.txt"),
    ("same.txt", "same.txt"),
    ("same.txt", "same (3).txt"),
    ("same (2).txt", "same (2).txt"),
    ("same.txt", "same (4).txt"),
    ("dir\\", "dir"),  # a name ending in a separator that holds bytes is the file "dir"
    ("dir", "dir (2)"),
    ("d/e.txt", "d/e.txt"),  # '/' separates folders as '\\' does
    ("d\\e.txt", "d/e (2).txt"),
    (".profile", ".profile"),
    (".profile", ".profile (2)"),
    ("last.txt", "last.txt"),
]

TABLES = {"names": NAMES, "duplicates": [name for name, _ in DUPLICATES]}

# Archive variants: the writer's options; those named "enciphered" encipher.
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
    "gca3-solid-enciphered": ["--gca3", "--solid", "--forward", "--encipher-header", "--encrypt-data"],
    "enciphered-beyond-shift-jis": ["--encipher-header", "--encrypt-data"],
}

ENCODINGS = ["cp932", "utf-8", "raw"]

FRONT_ENDS = ["python", "duvhost", "mount"]


def _non_ascii(path):
    return any(byte >= 0x80 for byte in path)


def stored_name(name, encoding):
    if isinstance(name, bytes):
        return name
    return name.encode("utf-8" if encoding == "utf-8" else "cp932")


def content(index, name, encoding):
    # The folder entry holds nothing; every other member bytes that name it
    # and its place in the table (members of one name differ), BIG 70,000.
    if name == FOLDER_ENTRY:
        return b""
    named = b"bytes of %d " % index + stored_name(name, encoding)
    if name == BIG:
        named += random.Random(index).randbytes(35000) + named * (35000 // len(named) + 1)
        named = named[:70000]
    return named


def passphrase(variant):
    return BEYOND_SHIFT_JIS if variant.endswith("beyond-shift-jis") else PASSPHRASE


def key_bytes(variant, encoding):
    """The passphrase's bytes in the archive's key: its text in the name
    encoding, with raw the bytes as typed (UTF-8); None where the encoding
    cannot write it."""
    try:
        return passphrase(variant).encode("cp932" if encoding == "cp932" else "utf-8")
    except UnicodeEncodeError:
        return None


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
                    "%s %s\n" % (stored_name(n, encoding).hex(), content(i, n, encoding).hex() or "-")
                    for i, n in enumerate(names)
                )
                path = folder / ("%s-%s-%s.gca" % (table, variant, encoding))
                arguments = [writer, str(path), *options, "--block-size", str(BLOCK_SIZE)]
                if enciphered(variant):
                    # A passphrase the encoding cannot write is keyed as UTF-8
                    # names would key it: every front end refuses it before reading.
                    key = key_bytes(variant, encoding) or passphrase(variant).encode("utf-8")
                    arguments += ["--passphrase-hex", key.hex()]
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
        arguments += ["--passphrase-file", passphrase_file(tmp_path, passphrase(variant).encode("utf-8"))]
    result = subprocess.run(arguments, stdin=subprocess.DEVNULL, capture_output=True)
    return result.returncode != 0, result.stderr.decode(errors="replace")


def run_python(archive, encoding, variant, out, tmp_path):
    # extractall() stops at its first failure: each member goes through it on
    # its own, so that the members after a refused one are compared too, and
    # the whole archive once to see that it reports the refusal.
    import gca

    pwd = passphrase(variant) if enciphered(variant) else None
    refused = []
    try:
        archive_file = gca.GcaFile(str(archive), passphrase=pwd, names=encoding)
    except (gca.Error, OSError, ValueError) as error:
        return True, "not opened: %r" % error
    with archive_file:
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
        arguments += ["--passphrase-file", passphrase_file(tmp_path, passphrase(variant).encode("utf-8"))]
    result = subprocess.run(arguments, stdin=subprocess.DEVNULL, capture_output=True)
    return result.returncode != 0, result.stdout.decode(errors="replace") + result.stderr.decode(errors="replace")


def run_mount(archive, encoding, variant, out, tmp_path):
    mountpoint = tmp_path / "mountpoint"
    mountpoint.mkdir()
    arguments = [program("GCA_TOOL"), "mount", "-f", str(archive), str(mountpoint), "--names", encoding]
    if enciphered(variant):
        arguments += ["--passphrase-file", passphrase_file(tmp_path, passphrase(variant).encode("utf-8"))]
    errors = tmp_path / "mount-errors"
    with open(errors, "wb") as stderr:
        child = subprocess.Popen(arguments, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=stderr)
    try:
        deadline = time.monotonic() + 60
        while not os.path.ismount(mountpoint):
            if child.poll() is not None:  # refused the archive: nothing mounted
                text = errors.read_bytes().decode(errors="replace")
                assert child.returncode != 0 and text.strip(), "gca mount ended without a reason"
                return True, text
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


def failures(front_end, report):
    """How many members the front end reports it did not write, from its
    report: gca's summary, duvhost's member lines, one line per member of
    Python's, the mount's lines and count of the members it leaves out."""
    more = sum(int(n) for n in re.findall(r"and (\d+) more members? (?:refused|left out)", report))
    if front_end == "gca":
        counted = re.findall(r"(\d+) failed", report)
        return int(counted[-1]) if counted else 0
    if front_end == "python":
        return len([line for line in report.splitlines() if line])
    if front_end == "duvhost":
        return more + len(re.findall(r"^\s*\d+\s+-\s+-\s", report, re.M))
    return more + len(re.findall(r": (?:refused|left out|hidden): ", report))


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


def check_reference(tree, table, encoding):
    if table == "duplicates":
        assert tree == expected_duplicates(encoding)
        return
    # Every member the rule keeps is there, the first of a path as it is (a
    # folder entry that holds bytes as a file), and every later one of a
    # path taken under a name of its own: no member's bytes are dropped.
    seen = set()
    files = 0
    for index, name in enumerate(NAMES):
        path = native(name, encoding)
        if path is None:
            continue
        files += name != FOLDER_ENTRY
        if path in seen:
            continue
        seen.add(path)
        if name == FOLDER_ENTRY:
            assert tree.get(path, "absent") is None, "folder entry %r" % path
        else:
            assert tree.get(path) == content(index, name, encoding), "member %r" % path
    for path, data in tree.items():
        assert data is None or data.startswith(b"bytes of "), path
    assert sum(data is not None for data in tree.values()) == files
    assert not any(p.startswith(b"..") or p.startswith(b"/") for p in tree)


def expected_duplicates(encoding):
    tree = {}
    for index, (name, path) in enumerate(DUPLICATES):
        parts = path.encode().split(b"/")
        for depth in range(1, len(parts)):
            tree[b"/".join(parts[:depth])] = None
        tree[path.encode()] = content(index, name, encoding)
    return tree


def differences(reference, tree):
    paths = set(reference) | set(tree)
    return sorted(p for p in paths if reference.get(p, "absent") != tree.get(p, "absent"))


def keyable(variant, encoding):
    return not enciphered(variant) or key_bytes(variant, encoding) is not None


CASES = [
    (table, variant, encoding, front_end)
    for table in TABLES
    for variant in VARIANTS
    for encoding in ENCODINGS
    for front_end in FRONT_ENDS
    # The plug-in lists a solid archive's members but delivers none of them,
    # as the host it stands in for.
    if not (front_end == "duvhost" and solid(variant))
    and (table == "names" or (variant in ("gca0", "solid-enciphered") and encoding != "raw"))
]


@pytest.mark.parametrize("table,variant,encoding,front_end", CASES)
def test_front_ends_agree(archives, tmp_path, table, variant, encoding, front_end):
    reference, reference_refused, reference_report = extract("gca", archives, table, variant, encoding, tmp_path)
    if keyable(variant, encoding):
        check_reference(reference, table, encoding)
        assert reference_refused == (table == "names"), "gca extract reports the refused names\n" + reference_report
    else:
        # No front end can key the passphrase: each refuses the archive whole.
        assert reference == {} and reference_refused, reference_report
    tree, refused, report = extract(front_end, archives, table, variant, encoding, tmp_path)
    if front_end == "duvhost" and encoding != "cp932":
        # The plug-in reads names as Shift-JIS whatever --names says, as its
        # host does; there --names chooses the passphrase's key alone, so only
        # the names of ASCII are compared.
        reference = {p: d for p, d in reference.items() if not _non_ascii(p)}
        tree = {p: d for p, d in tree.items() if not _non_ascii(p)}
    differ = differences(reference, tree)
    assert not differ, "%s and gca extract differ at %r\n%s: %r\ngca: %r\n%s" % (
        front_end,
        differ,
        front_end,
        {p: tree.get(p, "absent") for p in differ},
        {p: reference.get(p, "absent") for p in differ},
        report,
    )
    assert refused == reference_refused, "%s reports refusals: %s\n%s" % (front_end, refused, report)
    if keyable(variant, encoding) and not (front_end == "duvhost" and encoding != "cp932"):
        # Each member left out is reported, once.
        assert failures(front_end, report) == failures("gca", reference_report), "%s\ngca: %s" % (
            report,
            reference_report,
        )
