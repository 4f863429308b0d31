"""Read and write GCA archives.

This module reads and writes GCA archives (.gca: ordinary "GCA0", solid
"GCA1", "GCA3", behind "GCAX" forwarding headers, optionally enciphered) in
the manner of the zipfile module.  It is built on the archive library of the
gca program: the same reader, writer and name policy.

    import gca

    with gca.GcaFile("pack.gca") as archive:
        for info in archive.infolist():
            print(info.filename, info.file_size)
        text = archive.read("docs/readme.txt")
        with archive.open("big.bin") as member:
            member.seek(1 << 20)
            chunk = member.read(4096)
        archive.extractall("out")

    with gca.GcaFile("new.gca", "w", level=6) as archive:
        archive.write("notes.txt")
        archive.writestr("docs/hello.txt", b"hello\\n")

    with gca.GcaFile("pack.gca", "a") as archive:    # as gca add, delete, rename
        archive.writestr("docs/readme.txt", b"replaced\\n")
        archive.remove("big.bin")
        archive.rename("notes.txt", "docs/notes.txt")

Member names are stored as 8-bit text, normally Shift-JIS (code page 932)
with backslashes between folders.  GcaInfo.filename gives them as text with
'/' between folders (decoded by the names argument: "cp932", "utf-8" or
"raw"); bytes that do not decode become lone surrogates U+DC00-U+DCFF, one
per byte, so no name is lost.  GcaInfo.raw_name holds the stored bytes.
Members may be named by their text, their stored bytes or their GcaInfo.

Where zipfile differs: extract() and extractall() refuse unsafe names
(UnsafeName) rather than rewriting them, keep existing files unless
overwrite=True (FileExistsError), write each file atomically, and write the
later of two members that land on one file as "NAME (k).EXT" rather than
over the first, as gca extract does; in mode
"w" refuses to replace a file that is not a GCA archive unless
overwrite=True (mode "x" never replaces one), and the archive is written at close() (write() reads its file at once, into
a spool with no name beside the archive); mode "a" replaces a member of the same name rather than storing a
second one, has remove() and rename(), and puts the edited archive in place
whole at close(); the passphrase is given for the whole archive (the cipher keys its
header too), not per member; GcaInfo has no date or compression type (the
format stores none); test() lists every failing member (testzip() gives the
first).

A passphrase (bytes as they are, or str, written in the names encoding as
gca writes a passphrase it reads) is given when the archive is opened or
created; it is never prompted for.  An empty passphrase selects
the format's default passphrase (which archives enciphered without one use)
for reading; an archive is never written with it (ValueError).  The archive cipher is a format
of its own, kept for compatibility: it is not modern encryption.
"""

import atexit
import io
import os
import threading
import time
import warnings
import weakref

import _gca
from _gca import BadArchive, Error, PassphraseRequired, UnsafeName, WrongPassphrase

__all__ = [
    "BadArchive",
    "Error",
    "GcaExtFile",
    "GcaFile",
    "GcaInfo",
    "PassphraseRequired",
    "UnsafeName",
    "WrongPassphrase",
    "is_gcafile",
]

_NAME_ENCODINGS = ("cp932", "sjis", "shift-jis", "utf-8", "utf8", "raw")
_FORMATS = ("gca0", "gca3")
_CHUNK = 1 << 16
# How often an edit given wait=True tries the archive's lock again: its
# holder lets go with no word to this process.
_LOCK_RETRY_SECONDS = 0.02

# Archives open for writing, closed (and so written) at interpreter exit if
# their program has not closed them.
_unclosed_writers = weakref.WeakSet()


@atexit.register
def _close_unclosed_writers():
    for archive in list(_unclosed_writers):
        archive._close_unclosed()


def is_gcafile(filename):
    """Return True if filename names a file (or is a binary file object)
    whose first bytes are a GCA magic ("GCA0", "GCA1", "GCA3" or "GCAX")."""
    try:
        if hasattr(filename, "read"):
            position = filename.tell()
            try:
                head = filename.read(4)
            finally:
                filename.seek(position)
        else:
            with open(filename, "rb") as file:
                head = file.read(4)
    except OSError:
        return False
    return head in (b"GCA0", b"GCA1", b"GCA3", b"GCAX")


def _passphrase_bytes(passphrase, names):
    if passphrase is None:
        return None
    if isinstance(passphrase, str):
        return _gca.encode_passphrase(passphrase, names)
    if isinstance(passphrase, (bytes, bytearray, memoryview)):
        return bytes(passphrase)
    raise TypeError("passphrase must be bytes or str, not %s" % type(passphrase).__name__)


def _exists(file):
    return not (hasattr(file, "read") or hasattr(file, "write")) and os.path.lexists(file)


def _check_threads(threads):
    if threads is not None and (not isinstance(threads, int) or threads < 1):
        raise ValueError("threads must be None or a positive int")


class GcaInfo:
    """One member of an archive, as infolist() and getinfo() give it.

    filename       the name as text, '/' between folders
    raw_name       the name as stored (bytes, '\\' between folders)
    file_size      the member's size in bytes
    compress_size  bytes it takes in the archive (0 in solid archives, whose
                   blocks are shared by several members)
    CRC            CRC-32 of the member's bytes
    index          position in the archive's entry table

    What the format does not store: dates, a comment, extra fields, file
    modes, a compression method per member (an archive codes all its
    members or stores them all: see GcaFile.header).  For code written for
    zipfile, date_time is (1980, 1, 1, 0, 0, 0) (the earliest date zipfile
    knows), comment and extra are b"" and orig_filename is filename; they
    may be set, and are not stored.
    """

    __slots__ = ("filename", "raw_name", "file_size", "compress_size", "CRC", "index", "date_time", "comment", "extra")

    def __init__(self, filename="", raw_name=b"", file_size=0, compress_size=0, CRC=0, index=-1):
        self.filename = filename
        self.raw_name = raw_name
        self.file_size = file_size
        self.compress_size = compress_size
        self.CRC = CRC
        self.index = index
        self.date_time = (1980, 1, 1, 0, 0, 0)
        self.comment = b""
        self.extra = b""

    @property
    def orig_filename(self):
        return self.filename

    def is_dir(self):
        """Return True if the member is a folder entry (its name ends in a
        separator and it holds nothing)."""
        return self.filename.endswith("/") and self.file_size == 0

    def __repr__(self):
        return "<GcaInfo filename=%r file_size=%d compress_size=%d CRC=0x%08X index=%d>" % (
            self.filename,
            self.file_size,
            self.compress_size,
            self.CRC,
            self.index,
        )


def _seekable(fileobj):
    try:
        return fileobj.seekable()
    except (AttributeError, OSError, ValueError):
        return False


class _FileObjectSource:
    """A seekable binary file object as the reader's input: positioned reads
    under a lock, since the library reads from several threads at once (the
    archive's reader and every open member)."""

    def __init__(self, fileobj):
        if not isinstance(fileobj.read(0), bytes):
            raise TypeError("the file object must be opened in binary mode")
        self._fileobj = fileobj
        self._lock = threading.Lock()
        self._reading = None  # the thread inside the file object's read, if any
        self.size = fileobj.seek(0, io.SEEK_END)

    def read_at(self, offset, count):
        # A file object whose read() reads from the archive it backs would
        # wait for its own thread here: refuse, as io's files refuse a
        # reentrant call.
        caller = threading.get_ident()
        if self._reading == caller:
            raise RuntimeError("reentrant call: the archive's file object read from the archive "
                               "while the archive was reading it")
        with self._lock:
            self._reading = caller
            try:
                self._fileobj.seek(offset)
                data = self._fileobj.read(count)
            finally:
                self._reading = None
        if not isinstance(data, bytes):
            raise TypeError("the file object must be opened in binary mode")
        return data


class GcaExtFile(io.BufferedIOBase):
    """A member opened for reading by GcaFile.open(): a seekable binary file
    object (read, read1, readinto, seek, tell) that finds the blocks a read
    needs through the block index and decodes only those, sharing decoded
    blocks with the archive's other open members; read in order, the blocks
    ahead are decoded on the readahead threads meanwhile.  Once every byte of
    the member has been read (in any order), its CRC-32 is checked: a
    mismatch raises BadArchive from the read that completed it and from
    every later read (the bytes returned before cannot be taken back).
    close() from another thread lets a read in flight finish; later calls
    raise ValueError."""

    def __init__(self, source, info):
        super().__init__()
        self._source = source
        self.name = info.filename
        self.mode = "rb"
        self._info = info

    def readable(self):
        self._check_open()
        return True

    def seekable(self):
        self._check_open()
        return True

    def _check_open(self):
        if self.closed:
            raise ValueError("I/O operation on closed file.")

    def read(self, size=-1):
        """Read up to size bytes (all that remain when size is negative or
        None); b"" at the end of the member."""
        self._check_open()
        if size is None or size < 0:
            size = max(self._source.size - self._source.tell(), 0)
        return self._source.read(size)

    def read1(self, size=-1):
        """Read up to size bytes with at most one decoding step (here: the
        same as read)."""
        return self.read(size)

    def readinto(self, buffer):
        """Read bytes into a writable buffer; return how many were read."""
        self._check_open()
        with memoryview(buffer) as view:
            with view.cast("B") as bytes_view:
                return self._source.readinto(bytes_view)

    def readinto1(self, buffer):
        return self.readinto(buffer)

    def seek(self, offset, whence=io.SEEK_SET):
        """Move to offset (from the start, the current position or the end,
        by whence); return the new position.  Positions past the end are
        allowed and read as b""."""
        self._check_open()
        if whence == io.SEEK_SET:
            position = offset
        elif whence == io.SEEK_CUR:
            position = self._source.tell() + offset
        elif whence == io.SEEK_END:
            position = self._source.size + offset
        else:
            raise ValueError("whence must be os.SEEK_SET, os.SEEK_CUR or os.SEEK_END")
        if position < 0:
            raise ValueError("negative seek position %d" % position)
        self._source.seek(position)
        return position

    def tell(self):
        """Return the current position in the member."""
        self._check_open()
        return self._source.tell()

    def close(self):
        if not self.closed:
            self._source.close()
        super().close()

    def __repr__(self):
        state = "closed" if self.closed else "open"
        return "<gca.GcaExtFile [%s] name=%r size=%d>" % (state, self.name, self._info.file_size)


class _GcaWriteFile(io.BufferedIOBase):
    """A member being written through GcaFile.open(name, "w"): its bytes go
    to the archive's spool as they are written, and it becomes a member of
    the archive when closed."""

    def __init__(self, archive, stored, name):
        super().__init__()
        self._archive = archive
        self._stored = stored
        self._start = None
        self._length = 0
        self.name = name
        self.mode = "wb"

    def writable(self):
        return True

    def write(self, data):
        if self.closed:
            raise ValueError("I/O operation on closed file.")
        with memoryview(data) as view:
            data = view.cast("B").tobytes()
        offset, length = self._archive._spooled(data, None)
        if self._start is None:
            self._start = offset
        self._length += length  # nothing else writes to the spool meanwhile
        return length

    def _finish(self):
        archive, self._archive = self._archive, None
        if archive is None:
            return
        archive._writing = None
        if self._start is None:
            self._start = archive._spooled(b"", None)[0]
        archive._add(self._stored, None, None, (self._start, self._length))

    def close(self):
        if not self.closed:
            try:
                self._finish()
            finally:
                super().close()


class GcaFile:
    """Open a GCA archive for reading ("r") or create one ("w").

    file is a path (str, bytes or os.PathLike) or a binary file object.

    Reading:
        GcaFile(file, "r", passphrase=None, names="cp932", threads=None)
    passphrase opens an archive whose header or data are enciphered; names
    says how stored names are decoded ("cp932", "utf-8" or "raw").  A
    seekable file object is read where the reader needs it (it must stay
    open while the GcaFile and its members are used); another is read whole
    when the archive is opened.  An OSError from the file object's read()
    is a failure to read the archive (BadArchive); any other exception
    (KeyboardInterrupt included) reaches the caller as it is.  A read() that
    calls back into the archive it backs raises RuntimeError.

    Writing:
        GcaFile(path, "w", format="gca0", solid=False, level=6,
                passphrase=None, forward=False, names="cp932", threads=None,
                overwrite=False)
    ("x" as "w", but never replacing a file; compresslevel= is level=)
    format is "gca0" (with solid=True a solid "GCA1" archive) or "gca3"
    (always behind a forwarding header); level 0 stores the data, 1 is the
    fastest coding, 6 the default, 7-9 search every block for its smallest
    coding (the levels of gca create -0 .. -9);
    passphrase enciphers the header and every member; forward puts a "GCAX"
    forwarding header in front.  Names are refused (ValueError) where
    gca create refuses them and every extractor would: absolute, with a
    drive, an empty, '.' or '..' part, or a NUL.  write() and writestr()
    copy the member's bytes at once into a spool (mode 0600, no name, in
    the archive's folder) and the archive is written when the GcaFile is
    closed: it appears under its name only once complete, and not at all
    when a with block ends with an exception.  An archive never closed is
    closed (and written) when it is garbage-collected or at interpreter
    exit, with a ResourceWarning, as io warns of unclosed files.

    threads: when writing, how many threads the writer codes blocks on
    (None: one per processor; the archive's bytes are the same for any
    number); when reading, how many decoder threads the library's extraction
    engine runs test(), read(), extract() and extractall() on, for members
    of more than one coded block and, in test() and extractall(), across
    members (None: one per processor; 1: the sequential reader; the bytes
    and the errors are the same for any number), and how many threads
    decode ahead of open()'s sequential reads (at most 8).

    Editing:
        GcaFile(path, "a", passphrase=None, names="cp932", threads=None, level=6, wait=False)
    opens an existing archive (a path to a regular file, not a link or a
    file object) to change it as gca add, delete and rename do: write() and
    writestr() add members, a member of the same name being replaced where
    it stands (the archive never holds two members of one name), remove()
    takes members out and rename() gives one another name.  Reading methods
    see the archive as it was opened.  At close() the edit is done whole:
    the archive keeps its variant, forwarding header, flags and passphrase;
    members that stay are copied without being coded again (a renamed one
    of an enciphered archive is enciphered again under its new name; a
    solid archive keeps its blocks up to the first one that holds a changed
    member and codes the rest); the new archive is
    decoded and checked against its CRC-32s and only then replaces the old
    one in one rename.  Nothing changed: the file is left alone.  When the
    with block raises, or a member that stays is damaged (BadArchive), or
    a name cannot be stored (ValueError), the old archive stays as it was
    and nothing temporary remains.  level (1-9) is the coding of what is
    coded anew when the archive codes its data (whether it stores or codes
    is the archive's; 0 takes the default coding).  A path that does not
    exist is created at close() as mode "w" creates one ("gca0", level,
    passphrase).  One edit of an archive runs at a time: opening it in mode
    "a" takes the lock gca add, delete and rename take (on the archive file,
    flock; LockFileEx on Windows), held until close() or until the with
    block ends, so that neither edit starts from the archive the other is
    replacing and loses its changes.  While another edit (gca's or another
    GcaFile's, in this process or another) holds it, opening fails at once
    with gca.Error ("another edit of this archive is in progress"), or,
    given wait=True, waits until the lock is free and then reads the other
    edit's result.  The lock is advisory: readers go on as ever.

    GcaFile is a context
    manager; errors are gca.Error and its subclasses, KeyError for unknown
    members, OSError from the file system.
    """

    def __init__(
        self,
        file,
        mode="r",
        *,
        passphrase=None,
        names="cp932",
        threads=None,
        format="gca0",
        solid=False,
        level=6,
        forward=False,
        compresslevel=None,
        overwrite=False,
        wait=False,
    ):
        if mode not in ("r", "w", "x", "a"):
            raise ValueError("GcaFile requires mode 'r', 'w', 'x' or 'a'")
        if compresslevel is not None:  # zipfile's name for it
            level = compresslevel
        if names not in _NAME_ENCODINGS:
            raise ValueError("names must be 'cp932', 'utf-8' or 'raw', not %r" % (names,))
        _check_threads(threads)
        self._threads = threads
        self.mode = mode
        self._names = names
        self._passphrase = _passphrase_bytes(passphrase, names)
        if self._passphrase == b"" and (mode in ("w", "x") or (mode == "a" and not _exists(file))):
            # The empty passphrase stands for the format's published default
            # key: gca reads such archives but never makes one.
            raise ValueError("an empty passphrase would key the archive with the format's "
                             "published default key: give a passphrase, or None")
        self._reader = None
        self._spool = None  # the members' bytes until the archive is written
        self._closed = True  # until it is open: a failed __init__ leaves nothing to close
        self._count = 0
        self._infos = []
        self._by_name = None  # name as text -> entry, made when a name is not found as stored
        self._fileobj = None
        self._writing = None  # the member open() is writing, if any
        self._lock = None  # mode "a": the archive's edit lock, held until close()
        if hasattr(file, "read") or hasattr(file, "write"):
            self._fileobj = file
            self.filename = getattr(file, "name", None)
            self._path = None
        else:
            self._path = os.fsencode(file)
            self.filename = os.fsdecode(file)
        if mode == "a":
            if self._path is None:
                raise TypeError("mode 'a' edits an archive in place: give its path, not a file object")
            if not isinstance(level, int) or not 0 <= level <= 9:
                raise ValueError("level must be an int from 0 to 9")
            self._level = level
            self._changed = False
            if os.path.lexists(self._path):
                if os.path.islink(self._path) or not os.path.isfile(self._path):
                    # The edited archive replaces the file by its name.
                    raise Error("only a regular file is edited in place, not a link or "
                                "other file: %r" % (self.filename,))
                self._lock_for_edit(wait)
                try:
                    self._open_reader()
                except BaseException:
                    self._unlock()
                    raise
                # The archive to be: (entry kept or -1, stored name, bytes,
                # source path), in order, as gca add, delete and rename edit it.
                # The archive to be: (entry kept or -1, stored name, and a new
                # member's place in the spool: offset, length).
                raws = self._reader.raw_names()
                self._edit = [(index, raw, 0, 0) for index, raw in enumerate(raws)]
                self._sorted = raws == sorted(raws)
                # Every name the edit has held (a superset of those it holds),
                # so that adding a new name does not scan the whole list.
                self._edit_names = set(raws)
            else:
                # Nothing to edit: the archive is created at close(), as in mode "w".
                self._check_folder()
                self._write_options = ("gca0", False, level, False)
                self._edit = []
                self._edit_names = set()
                self.header = None
        elif mode == "r":
            self._open_reader()
        else:
            if format not in _FORMATS:
                raise ValueError("format must be 'gca0' or 'gca3', not %r" % (format,))
            if not isinstance(level, int) or not 0 <= level <= 9:
                raise ValueError("level must be an int from 0 to 9")
            if self._path is not None:
                self._check_folder()
                self._check_target(mode, overwrite)
            self._write_options = (format, bool(solid), level, bool(forward))
            self._pending = []
            self._pending_names = set()
        self._closed = False
        if mode != "r":
            _unclosed_writers.add(self)

    def _lock_for_edit(self, wait):
        # The lock gca add, delete and rename take: held from before the
        # archive is read until its edited form has replaced it, so that no
        # two edits start from the same archive and one loses the other's
        # changes.
        lock = _gca.EditLock()
        while lock.take(self._path) == "busy":
            if not wait:
                raise Error(
                    "%s: another edit of this archive is in progress; nothing changed "
                    "(wait=True waits for it to end)" % (self.filename,)
                )
            time.sleep(_LOCK_RETRY_SECONDS)
        self._lock = lock

    def _unlock(self):
        lock, self._lock = self._lock, None
        if lock is not None:
            lock.release()

    def _check_target(self, mode, overwrite):
        # Mode "x" never replaces a file; mode "w" replaces an archive, as
        # zipfile replaces any file, but, as gca create, not a file that is
        # no GCA archive unless asked to (overwrite=True).
        if not os.path.lexists(self._path):
            return
        if mode == "x":
            raise FileExistsError(17, "File exists", self.filename)
        if not overwrite and not (os.path.isfile(self._path) and is_gcafile(self._path)):
            raise FileExistsError(
                17, "File exists and is not a GCA archive (give overwrite=True to replace it)", self.filename
            )

    def _check_folder(self):
        folder = os.path.dirname(self._path) or b"."
        if not os.path.isdir(folder):
            raise FileNotFoundError(2, "No such folder for the archive", os.fsdecode(folder))
        if os.path.isdir(self._path):
            raise IsADirectoryError(21, "Is a directory", self.filename)

    # Reading -----------------------------------------------------------

    def _open_reader(self):
        if self._fileobj is not None:
            if _seekable(self._fileobj):
                source = _FileObjectSource(self._fileobj)
                self._reader = _gca.Reader.from_callback(source.read_at, source.size, self._passphrase)
            else:
                data = self._fileobj.read()
                if not isinstance(data, bytes):
                    raise TypeError("the file object must be opened in binary mode")
                self._reader = _gca.Reader.from_bytes(data, self._passphrase)
        else:
            self._reader = _gca.Reader.from_path(self._path, self._passphrase)
        self._reader.set_threads(self._threads or 0)  # 0: one per processor
        self._count = self._reader.count()
        self._infos = [None] * self._count  # GcaInfo of each entry, once asked for
        self.header = self._reader.header()

    def _require_reading(self):
        if self._closed:
            raise ValueError("Attempt to use a closed GcaFile")
        if self.mode in ("w", "x"):
            raise ValueError("the archive is open for writing, not reading")

    def _use_passphrase(self, pwd):
        # pwd= of a reading method, as zipfile takes it: bytes, for this call
        # and those after it (the cipher keys the whole archive, header
        # included, so the archive is opened again with it).
        if pwd is None:
            return
        if not isinstance(pwd, bytes):
            raise TypeError("pwd: expected bytes, got %s" % type(pwd).__name__)
        if pwd != self._passphrase:
            self.setpassword(pwd)

    def setpassword(self, pwd):
        """Set the passphrase (bytes) members are read with, as
        zipfile.ZipFile.setpassword does; the archive is opened again with
        it (WrongPassphrase when it does not open it).  Mode "r" only."""
        if pwd is not None and not isinstance(pwd, bytes):
            raise TypeError("pwd: expected bytes, got %s" % type(pwd).__name__)
        if self.mode != "r":
            raise ValueError("setpassword() requires mode 'r'; give passphrase= when opening")
        self._require_reading()
        old, kept = self._reader, self._passphrase
        self._passphrase = pwd
        try:
            self._open_reader()
        except BaseException:
            self._passphrase = kept  # the archive stays open as it was
            raise
        self._by_name = None
        old.close()

    def _index(self, member):
        # The entry a member is named by: a GcaInfo of this archive, its
        # stored bytes, or its text (found as it would be stored; a name
        # stored in another form through a table of every name, made once).
        self._require_reading()
        if self._reader is None:  # mode "a" of an archive to be created
            raise KeyError("There is no item named %r in the archive" % (member,))
        if isinstance(member, GcaInfo):
            if 0 <= member.index < self._count and self._reader.raw_name(member.index) == member.raw_name:
                return member.index
            raise KeyError("There is no item %r in the archive" % (member.filename,))
        if isinstance(member, (bytes, bytearray)):
            index = self._reader.find(bytes(member))
        elif isinstance(member, str):
            index = self._reader.find_text(member, self._names)
            if index < 0:
                if self._by_name is None:
                    self._by_name = {name: i for i, name in enumerate(self._reader.names(self._names))}
                index = self._by_name.get(member, -1)
        else:
            raise TypeError("a member is named by str, bytes or GcaInfo")
        if index < 0:
            raise KeyError("There is no item named %r in the archive" % (member,))
        return index

    def _info(self, index):
        # GcaInfo objects are made when first asked for, from the reader's
        # one copy of the entry table, and kept.
        info = self._infos[index]
        if info is None:
            raw, size, packed, crc = self._reader.entry(index)
            info = GcaInfo(_gca.decode_name(raw, self._names), raw, size, packed, crc, index)
            self._infos[index] = info
        return info

    def _member(self, member):
        return self._info(self._index(member))

    def namelist(self):
        """Return the members' names (text, '/' between folders) in table
        order; also after close(), and in mode "w" those written so far."""
        if self.mode in ("w", "x"):
            return [_gca.decode_name(entry[0], self._names) for entry in self._pending]
        return self._reader.names(self._names) if self._reader is not None else []

    def infolist(self):
        """Return a GcaInfo for every member, in table order; also after
        close(), and in mode "w" for those written so far (CRC 0: it is
        known once the archive is written)."""
        if self.mode in ("w", "x"):
            return [
                GcaInfo(_gca.decode_name(stored, self._names), stored, length, 0, 0, -1)
                for stored, offset, length in self._pending
            ]
        return [self._info(index) for index in range(self._count)]

    def printdir(self, file=None):
        """Print a table of the members (name and size) to file, by default
        sys.stdout, as zipfile.ZipFile.printdir does; the format stores no
        dates."""
        print("%-46s %12s" % ("File Name", "Size"), file=file)
        for info in self.infolist():
            print("%-46s %12d" % (info.filename, info.file_size), file=file)

    def getinfo(self, name):
        """Return the GcaInfo of the member name (text or stored bytes);
        KeyError when there is none.  Of several members with one name the
        last is given."""
        return self._member(name)

    def read(self, name, pwd=None):
        """Return the bytes of a member (by text, stored bytes or GcaInfo).
        BadArchive when they do not decode or fail their CRC-32.  pwd: a
        passphrase (bytes), as setpassword() sets it."""
        self._use_passphrase(pwd)
        return self._reader.read(self._index(name))

    def open(self, name, mode="r", pwd=None):
        """Mode "r": return a GcaExtFile to read a member, a seekable binary
        file object that seeks through the block index.  Members may be
        open and read on several threads at once.

        Mode "w" (an archive open for writing or editing): return a binary
        file object whose bytes become the member name when it is closed,
        as zipfile's open(name, "w"); no other member may be written while
        it is open."""
        if mode == "w":
            return self._open_for_writing(name)
        if mode != "r":
            raise ValueError('open() requires mode "r" or "w"')
        self._use_passphrase(pwd)
        info = self._member(name)
        return GcaExtFile(self._reader.open_member(info.index), info)

    def test(self):
        """Decode every member and check its CRC-32; return the names of
        those that fail (an empty list when all are sound).  Members are
        decoded by the library's extraction engine on the decoder threads
        given when the archive was opened (None: one per processor; 1: the
        sequential reader)."""
        self._require_reading()
        failed = self._reader.test_members(self._threads or 0)  # 0: one per processor
        return [_gca.decode_name(self._reader.raw_name(index), self._names) for index in failed]

    def testzip(self):
        """Return the name of the first member that fails its check, or None."""
        failed = self.test()
        return failed[0] if failed else None

    def extract(self, member, path=None, pwd=None, *, overwrite=False):
        """Extract a member below path (default: the current folder) and
        return the path written.

        The name is placed as gca extract places it: names that are
        absolute, have a drive letter or a '..' component, or are empty, and
        paths that pass a symbolic link below path, raise UnsafeName.  The
        file is written to a temporary file and renamed into place only once
        it decoded with a matching CRC-32.  An existing file raises
        FileExistsError unless overwrite is true (zipfile overwrites).  Of
        two members that land on one file the later is written as the
        first "NAME (k).EXT" (k = 2, 3, ...) that no member of the archive
        has, as gca extract writes it."""
        self._use_passphrase(pwd)
        index = self._index(member)
        folder = os.fsencode(os.getcwd() if path is None else path)
        written = self._reader.extract(index, folder, self._names, overwrite)
        return os.fsdecode(written)

    def extractall(self, path=None, members=None, pwd=None, *, overwrite=False):
        """Extract members (default: all) below path, as extract() does each,
        decoded across the decoder threads given when the archive was opened
        as gca extract decodes them; the first failure (in table order)
        stops and raises, the members before it being written."""
        self._use_passphrase(pwd)
        self._require_reading()
        chosen = list(range(self._count)) if members is None else [self._index(m) for m in members]
        folder = os.fsencode(os.getcwd() if path is None else path)
        self._reader.extract_all(chosen, folder, self._names, overwrite)

    # Writing -----------------------------------------------------------

    def _require_writing(self):
        if self._closed:
            raise ValueError("Attempt to write to a closed GcaFile")
        if self.mode == "r":
            raise ValueError("write() requires mode 'w', 'x', or 'a'")
        if self._writing is not None:
            raise ValueError("Can't write to the archive while there is an open writing handle.")

    def _open_for_writing(self, name):
        self._require_writing()
        stored = self._stored_name(name)
        if self.mode != "a" and stored in self._pending_names:
            raise ValueError("two members would be stored under the name %r" % (stored,))
        self._writing = _GcaWriteFile(self, stored, name if isinstance(name, str) else os.fsdecode(stored))
        return self._writing

    def _stored_name(self, arcname):
        # Every name written passes the rule gca create and gca rename apply:
        # none that an extractor would refuse (absolute, a drive, '.', '..'
        # or empty parts, NUL).
        if isinstance(arcname, GcaInfo):
            arcname = arcname.raw_name
        if isinstance(arcname, (bytes, bytearray)):
            stored = bytes(arcname)
            _gca.check_stored_name(stored, self._names)
            return stored
        if not isinstance(arcname, str):
            raise TypeError("arcname must be str, bytes or GcaInfo")
        return _gca.encode_name(arcname, self._names)

    def _spooled(self, data, source):
        # The member's bytes go to the archive's spool now, so that a file
        # changed or removed after write() is stored as it was then.
        if self._spool is None:
            if self._path is not None:
                folder = os.path.dirname(self._path) or b"."
            else:
                import tempfile

                folder = os.fsencode(tempfile.gettempdir())
            self._spool = _gca.Spool(folder)
        if source is not None:
            return self._spool.append_file(source)
        return self._spool.append(data)

    def _add(self, stored, data, source=None, spooled=None):
        if not stored:
            raise ValueError("empty member name")
        if self.mode == "a":
            self._edit_add(stored, data, source, spooled)
            return
        if stored in self._pending_names:
            raise ValueError("two members would be stored under the name %r" % (stored,))
        offset, length = spooled or self._spooled(data, source)
        self._pending_names.add(stored)
        self._pending.append((stored, offset, length))

    def write(self, filename, arcname=None):
        """Add the file filename as arcname (default: filename without its
        drive, leading separators and '.' parts).  A folder becomes a folder
        entry.  The file is read now, as zipfile reads it: later changes to
        it, or its removal, do not reach the archive."""
        self._require_writing()
        if arcname is None:
            arcname = os.path.splitdrive(os.fspath(filename))[1]
            if isinstance(arcname, bytes):
                arcname = os.fsdecode(arcname)
            parts = [p for p in arcname.replace(os.sep, "/").split("/") if p not in ("", ".")]
            if ".." in parts:
                raise UnsafeName("a path with '..' cannot be stored: %r" % (filename,))
            arcname = "/".join(parts)
        if os.path.isdir(filename):
            if isinstance(arcname, str) and not arcname.endswith("/"):
                arcname += "/"
            self._add(self._stored_name(arcname), b"")
            return
        self._add(self._stored_name(arcname), None, os.fsencode(filename))

    def writestr(self, arcname_or_info, data):
        """Add a member named arcname_or_info (text, stored bytes or a
        GcaInfo) holding data (bytes; str is stored as UTF-8)."""
        self._require_writing()
        if isinstance(data, str):
            data = data.encode("utf-8")
        self._add(self._stored_name(arcname_or_info), bytes(data))

    # Editing (mode "a") ------------------------------------------------

    def _edit_add(self, stored, data, source, spooled=None):
        # As gca add: a member of the same name is replaced where it stands
        # (and any further members of that name go), others follow.
        places = []
        if stored in self._edit_names:
            places = [i for i, entry in enumerate(self._edit) if entry[1] == stored]
        offset, length = spooled or self._spooled(data, source)
        self._edit_names.add(stored)
        if places:
            self._edit[places[0]] = (-1, stored, offset, length)
            for i in reversed(places[1:]):
                del self._edit[i]
        else:
            self._edit.append((-1, stored, offset, length))
        self._changed = True

    def _edit_places(self, member):
        # Where the member named stands in the archive to be: a GcaInfo of
        # the archive as opened is that entry, a name every member of it.
        if isinstance(member, GcaInfo):
            kept = member.index >= 0 and [i for i, entry in enumerate(self._edit) if entry[0] == member.index]
            if kept and self._reader.raw_name(member.index) == member.raw_name:
                return kept
            member = member.raw_name
        if isinstance(member, (bytes, bytearray)):
            wanted = bytes(member)
            places = [i for i, entry in enumerate(self._edit) if entry[1] == wanted]
        elif isinstance(member, str):
            places = [
                i for i, entry in enumerate(self._edit) if _gca.decode_name(entry[1], self._names) == member
            ]
        else:
            raise TypeError("a member is named by str, bytes or GcaInfo")
        if not places:
            raise KeyError("There is no item named %r in the archive" % (member,))
        return places

    def _require_editing(self, what):
        if self._closed:
            raise ValueError("Attempt to edit a closed GcaFile")
        if self.mode != "a":
            raise ValueError("%s() requires mode 'a'" % what)

    def remove(self, member):
        """Remove a member (by text, stored bytes or GcaInfo) from the
        archive to be written at close(); a name removes every member of that
        name.  KeyError when there is none.  (zipfile has no remove(); this
        is gca delete's edit.)  Mode "a" only."""
        self._require_editing("remove")
        for i in reversed(self._edit_places(member)):
            del self._edit[i]
        self._changed = True

    def rename(self, old, new):
        """Give the member old (text, stored bytes or GcaInfo) the name new
        (text with '/' between folders, or stored bytes) at close(), as gca
        rename does: its data are kept as they are.  KeyError when there is
        no member old, ValueError when a member named new exists.  Mode "a"
        only."""
        self._require_editing("rename")
        place = self._edit_places(old)[0]
        stored = self._stored_name(new)
        if not stored:
            raise ValueError("empty member name")
        if any(entry[1] == stored for entry in self._edit):
            raise ValueError("a member named %r exists; nothing renamed" % (new,))
        index, _, offset, length = self._edit[place]
        self._edit[place] = (index, stored, offset, length)
        self._edit_names.add(stored)
        self._changed = True

    def _commit_edit(self):
        threads = self._threads or 0  # 0: one per processor
        if self._reader is None:
            self._pending = [entry[1:] for entry in self._edit]
            try:
                self._write_archive()
            finally:
                self._pending = []
            return
        members = self._edit
        if self._sorted:
            # Names in byte order, as gca create writes them, stay in it.
            members = sorted(members, key=lambda entry: entry[1])
        self._reader.edit(
            self._path, members, self._spool, self._passphrase, self._level, threads, self._names, self._lock
        )

    # Both --------------------------------------------------------------

    def _write_archive(self):
        format, solid, level, forward = self._write_options
        threads = self._threads or 0  # 0: one per processor
        if self._path is not None:
            replace = self.mode != "x"  # "x": put in place only while the name is free
            _gca.write_archive(
                self._path, self._pending, self._spool, format, solid, level, forward, threads, self._passphrase, replace
            )
            return
        # A file object receives the finished archive's bytes.
        import tempfile

        with tempfile.TemporaryDirectory(prefix="gca-") as folder:
            target = os.path.join(os.fsencode(folder), b"archive.gca")
            _gca.write_archive(
                target, self._pending, self._spool, format, solid, level, forward, threads, self._passphrase, True
            )
            with open(target, "rb") as built:
                while True:
                    chunk = built.read(_CHUNK)
                    if not chunk:
                        break
                    self._fileobj.write(chunk)

    def close(self):
        """Close the archive; in mode "w" write it first, in mode "a" put
        the edited archive in place of the old one (when anything changed)."""
        if self._closed:
            return
        if self._writing is not None:
            raise ValueError(
                "Can't close the archive while there is an open writing handle on it. "
                "Close the writing handle before closing the archive."
            )
        self._closed = True
        _unclosed_writers.discard(self)
        try:
            self._finish()
        finally:
            self._spool = None

    def _finish(self):
        if self.mode == "a":
            edit, self._edit = self._edit, []
            try:
                if self._changed:
                    self._edit = edit
                    try:
                        self._commit_edit()
                    finally:
                        self._edit = []
                        if self._reader is not None:
                            self._reader.close()
                elif self._reader is not None:
                    self._reader.close()
            finally:
                self._unlock()
        elif self.mode in ("w", "x"):
            pending, self._pending = self._pending, []
            self._pending = pending
            try:
                self._write_archive()
            finally:
                self._pending = []
        elif self._reader is not None:
            self._reader.close()

    def _discard(self):
        self._writing = None
        self._closed = True
        _unclosed_writers.discard(self)
        self._pending = []
        self._edit = []
        self._spool = None
        if self._reader is not None:
            self._reader.close()
        self._unlock()

    def _close_unclosed(self):
        # An archive being written that its program never closed is written
        # as zipfile writes one, with the warning io gives for unclosed files.
        if not self._closed:
            warnings.warn("unclosed archive %r: written now" % (self.filename,), ResourceWarning, source=self)
            self.close()

    def __enter__(self):
        return self

    def __exit__(self, exc_type, exc, traceback):
        if exc_type is not None:
            self._discard()
        else:
            self.close()

    def __del__(self):
        if getattr(self, "_closed", True):
            return  # closed, or never opened
        if self._writing is not None:
            self._writing._finish()
        if self.mode == "r":
            self.close()
        else:
            self._close_unclosed()

    def __repr__(self):
        state = "closed" if self._closed else "mode=%r" % self.mode
        return "<gca.GcaFile filename=%r %s>" % (self.filename, state)
