# Type stubs of the gca module (python/gca.py over the extension _gca).
import io
import os
from typing import IO, Iterable, List, Literal, Optional, Union, overload

_Path = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]
_Passphrase = Union[str, bytes, None]
_Member = Union[str, bytes, "GcaInfo"]
_Names = Literal["cp932", "sjis", "shift-jis", "utf-8", "utf8", "raw"]

class Error(Exception): ...

class BadArchive(Error):
    code: int

class PassphraseRequired(Error):
    code: int

class WrongPassphrase(Error):
    code: int

class UnsafeName(Error):
    code: int

def is_gcafile(filename: Union[_Path, IO[bytes]]) -> bool: ...

class GcaInfo:
    filename: str
    raw_name: bytes
    file_size: int
    compress_size: int
    CRC: int
    index: int
    # Not stored by the format: fixed values for code written for zipfile.
    date_time: tuple[int, int, int, int, int, int]
    comment: bytes
    extra: bytes
    @property
    def orig_filename(self) -> str: ...
    def __init__(
        self,
        filename: str = ...,
        raw_name: bytes = ...,
        file_size: int = ...,
        compress_size: int = ...,
        CRC: int = ...,
        index: int = ...,
    ) -> None: ...
    def is_dir(self) -> bool: ...

class GcaExtFile(io.BufferedIOBase):
    name: str
    mode: str
    def read(self, size: Optional[int] = ...) -> bytes: ...
    def read1(self, size: int = ...) -> bytes: ...
    def readinto(self, buffer: bytearray | memoryview) -> int: ...
    def readinto1(self, buffer: bytearray | memoryview) -> int: ...
    def seek(self, offset: int, whence: int = ...) -> int: ...
    def tell(self) -> int: ...

class GcaFile:
    filename: Optional[str]
    mode: str
    header: Optional[dict[str, object]]  # None in mode "a" until a new archive exists
    def __init__(
        self,
        file: Union[_Path, IO[bytes]],
        mode: Literal["r", "w", "x", "a"] = ...,
        *,
        passphrase: _Passphrase = ...,
        names: _Names = ...,
        # Writing: the writer's threads; reading: the extraction engine's
        # decoder threads for test(), read(), extract() and extractall().
        threads: Optional[int] = ...,
        format: Literal["gca0", "gca3"] = ...,
        solid: bool = ...,
        level: int = ...,
        forward: bool = ...,
        compresslevel: Optional[int] = ...,  # zipfile's name for level
        overwrite: bool = ...,  # mode "w": replace a file that is not a GCA archive
        wait: bool = ...,  # mode "a": wait for another edit of the archive to end instead of failing
    ) -> None: ...
    def __enter__(self) -> "GcaFile": ...
    def __exit__(self, exc_type: object, exc: object, traceback: object) -> None: ...
    def namelist(self) -> List[str]: ...
    def infolist(self) -> List[GcaInfo]: ...
    def getinfo(self, name: Union[str, bytes]) -> GcaInfo: ...
    def printdir(self, file: Optional[IO[str]] = ...) -> None: ...
    def setpassword(self, pwd: Optional[bytes]) -> None: ...
    def read(self, name: _Member, pwd: Optional[bytes] = ...) -> bytes: ...
    @overload
    def open(self, name: _Member, mode: Literal["r"] = ..., pwd: Optional[bytes] = ...) -> GcaExtFile: ...
    @overload
    def open(self, name: _Member, mode: Literal["w"], pwd: Optional[bytes] = ...) -> IO[bytes]: ...
    def test(self) -> List[str]: ...
    def testzip(self) -> Optional[str]: ...
    def extract(
        self, member: _Member, path: Optional[_Path] = ..., pwd: Optional[bytes] = ..., *, overwrite: bool = ...
    ) -> str: ...
    def extractall(
        self,
        path: Optional[_Path] = ...,
        members: Optional[Iterable[_Member]] = ...,
        pwd: Optional[bytes] = ...,
        *,
        overwrite: bool = ...,
    ) -> None: ...
    def write(self, filename: _Path, arcname: Union[str, bytes, None] = ...) -> None: ...
    def writestr(self, arcname_or_info: _Member, data: Union[bytes, str]) -> None: ...
    def remove(self, member: _Member) -> None: ...
    def rename(self, old: _Member, new: Union[str, bytes]) -> None: ...
    def close(self) -> None: ...
