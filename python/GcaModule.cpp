// _gca: the C++ side of the Python module gca (python/gca.py holds the
// zipfile-style classes). It exposes the library's reader and writer and the
// command-line tool's name policy, nothing of its own: names are split and
// decoded by NameCodec, extraction is placed by tool/ExtractTarget.h and
// written through AtomicFile, archives are built by GcaWriter.
//
// Calls that decode or encode release the interpreter lock.
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "archive/ExtractionEngine.h"
#include "output/ArchiveLock.h"
#include "python/ArchiveSource.h"
#include "python/FolderExtraction.h"
#include "python/MemberSpool.h"
#include "python/MemberStream.h"
#include "python/ModuleError.h"
#include "python/SharedArchive.h"
#include "session/PassphraseKey.h"
#include "stream/ReadFailure.h"
#include "text/MemberName.h"
#include "text/MemberTargets.h"
#include "text/NameCodec.h"
#include "writer/CompressionLevel.h"
#include "writer/GcaWriter.h"
#include "writer/WorkerThreads.h"

namespace py = pybind11;

namespace duv::python {
namespace {

namespace fs = std::filesystem;

// The module's exception classes, created once at import.
struct ExceptionTypes {
    // Base class of the four below, so catching gca.Error catches them as well. FileExists,
    // OsError and Value failures go to built-in classes instead.
    PyObject* error = nullptr;
    PyObject* badArchive = nullptr;
    PyObject* passphraseRequired = nullptr;
    PyObject* wrongPassphrase = nullptr;
    PyObject* unsafeName = nullptr;
};
// Global because the exception translator captures nothing. Each pointer keeps the reference
// NewException got, which is never released, so the classes stay valid for later raises.
ExceptionTypes exceptionTypes;

// Creates the class under base and adds it to the module. add_object takes a reference of its own,
// so the one returned here belongs to the caller. A failed creation leaves a Python error set,
// which error_already_set carries out of the import.
PyObject* NewException(py::module_& m, const char* name, PyObject* base, const char* doc) {
    std::string qualified = std::string("gca.") + name;
    PyObject* type = PyErr_NewExceptionWithDoc(qualified.c_str(), doc, base, nullptr);
    if (!type) throw py::error_already_set();
    m.add_object(name, py::handle(type));
    return type;
}

// Raises type(text) with a code attribute.
void RaiseWithCode(PyObject* type, const std::string& text, uint32_t code) {
    // The s# format reads text as UTF-8 with a Py_ssize_t length, which PY_SSIZE_T_CLEAN makes the
    // API expect. Bytes that are not UTF-8 make the call fail with a decoding error.
    py::object error = py::reinterpret_steal<py::object>(
        PyObject_CallFunction(type, "s#", text.data(), static_cast<Py_ssize_t>(text.size())));
    if (!error) return;  // the call's own exception stands
    // Set on the instance, not on the class, so each raised error carries its own code;
    // PyErr_SetObject then raises this very object.
    PyObject_SetAttrString(error.ptr(), "code", py::int_(code).ptr());
    PyErr_SetObject(type, error.ptr());
}

// Raises type(errno, text[, filename]); the file name decodes as os.fsdecode does.
void RaiseOsError(PyObject* type, int code, const std::string& text, const std::string& path) {
    // Both forms pass errno first, so Python fills errno and strerror and, when OSError itself is
    // called, picks the fitting subclass: ENOENT comes out as FileNotFoundError.
    py::object error;
    if (path.empty()) {
        error = py::reinterpret_steal<py::object>(PyObject_CallFunction(
            type, "is#", code, text.data(), static_cast<Py_ssize_t>(text.size())));
    } else {
        py::object name = py::reinterpret_steal<py::object>(
            PyUnicode_DecodeFSDefaultAndSize(path.data(), static_cast<Py_ssize_t>(path.size())));
        // The decoding error is already set and is raised in place of the OSError.
        if (!name) return;
        error = py::reinterpret_steal<py::object>(PyObject_CallFunction(
            type, "is#O", code, text.data(), static_cast<Py_ssize_t>(text.size()), name.ptr()));
    }
    // When the constructor call failed, its own exception is pending and must not be replaced.
    if (error) PyErr_SetObject(type, error.ptr());
}

void TranslateModuleError(const ModuleError& e) {
    switch (e.kind) {
        case ErrorKind::BadArchive:
            return RaiseWithCode(exceptionTypes.badArchive, e.what(), e.code);
        case ErrorKind::PassphraseRequired:
            return RaiseWithCode(exceptionTypes.passphraseRequired, e.what(), e.code);
        case ErrorKind::WrongPassphrase:
            return RaiseWithCode(exceptionTypes.wrongPassphrase, e.what(), e.code);
        case ErrorKind::UnsafeName:
            return RaiseWithCode(exceptionTypes.unsafeName, e.what(), e.code);
        case ErrorKind::FileExists:
            return RaiseOsError(PyExc_FileExistsError, static_cast<int>(e.code), e.what(), e.path);
        case ErrorKind::OsError:
            return RaiseOsError(PyExc_OSError, static_cast<int>(e.code), e.what(), e.path);
        case ErrorKind::Value:
            PyErr_SetString(PyExc_ValueError, e.what());
            return;
        case ErrorKind::Reentrant:
            PyErr_SetString(PyExc_RuntimeError, e.what());
            return;
        case ErrorKind::Failed:
            PyErr_SetString(exceptionTypes.error, e.what());
            return;
    }
}

// Callers run this before they release the interpreter lock or start any work, so an unknown
// encoding ends in a ValueError with nothing done.
NameEncoding ParseNames(const std::string& text) {
    NameEncoding encoding;
    if (!ParseNameEncoding(text, &encoding))
        throw ModuleError(ErrorKind::Value,
                          "unknown name encoding '" + text + "' (cp932, utf-8 or raw)");
    return encoding;
}

// Code points, lone surrogates (escaped bytes) included, as a Python str.
py::str ToPython(const CodePoints& text) {
    // Built from code points and not through UTF-8, whose decoder would refuse lone surrogates.
    // Python copies the data, so text may go away afterwards.
    PyObject* object = PyUnicode_FromKindAndData(PyUnicode_4BYTE_KIND, text.data(),
                                                 static_cast<Py_ssize_t>(text.size()));
    if (!object) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(object);
}

// The inverse of ToPython. The length counts code points whatever width Python stores them in, so
// U+1F600 gives one element, and a lone surrogate passes through unchanged.
CodePoints FromPython(const py::str& text) {
    Py_ssize_t length = PyUnicode_GetLength(text.ptr());
    if (length < 0) throw py::error_already_set();
    CodePoints points(static_cast<size_t>(length), U'\0');
    for (Py_ssize_t i = 0; i < length; ++i)
        points[static_cast<size_t>(i)] = PyUnicode_ReadChar(text.ptr(), i);
    return points;
}

// Copies by length, so zero bytes inside survive, and the copy can be used after the interpreter
// lock is released.
std::string Bytes(const py::bytes& bytes) {
    return std::string(bytes);
}

// None stays distinct from a passphrase of zero length: ReaderSession tests whether a value is
// present, not whether it is empty.
std::optional<ByteString> OptionalBytes(const std::optional<py::bytes>& bytes) {
    if (!bytes) return std::nullopt;
    return std::string(*bytes);
}

// An exception a Python file object raised that is no failure to read it
// (KeyboardInterrupt, SystemExit, a RuntimeError of a reentrant call, a
// TypeError of a file opened in text mode): the reader is unwound with a read
// failure, and the binding that made the call raises this exception in place
// of the failure it gets, so it reaches the caller as itself. An OSError is
// the source failing: the archive cannot be read (BadArchive).
class PendingPythonError {
  public:
    // Marks the calling thread as inside the file object's read() while it
    // lives: a call into the same archive from there could only wait for
    // itself (for the lock it holds, or the block it is decoding).
    class Inside {
      public:
        explicit Inside(const PendingPythonError* archive) : outer(inside) { inside = archive; }
        ~Inside() { inside = outer; }

      private:
        const PendingPythonError* outer;
    };
    void RefuseReentry() const {
        if (inside == this)
            throw ModuleError(ErrorKind::Reentrant,
                              "reentrant call: the archive's file object read from the archive "
                              "while the archive was reading it");
    }

    // Marks the calling thread as running a call of Python's into the
    // archive while it lives. Only such a thread keeps what the file object
    // raised, for that call to raise: a readahead thread's read fails
    // quietly, and the read that needs the bytes asks again.
    class Calling {
      public:
        explicit Calling(const PendingPythonError* archive) : outer(calling) { calling = archive; }
        ~Calling() { calling = outer; }

      private:
        const PendingPythonError* outer;
    };

    // With the interpreter lock held.
    void Keep(py::error_already_set&& error) const {
        if (calling == this && !kept) kept.emplace(this, std::move(error));
    }
    // With the interpreter lock held: raises what this thread kept for
    // this archive, if anything.
    void RaiseIfAny() const {
        if (!kept || kept->first != this) return;
        py::error_already_set error = std::move(kept->second);
        kept.reset();
        throw error;
    }

    // With the interpreter lock held: forgets it (the call raised another).
    void Discard() const {
        if (kept && kept->first == this) kept.reset();
    }

  private:
    static thread_local const PendingPythonError* inside;
    static thread_local const PendingPythonError* calling;
    static thread_local std::optional<std::pair<const PendingPythonError*, py::error_already_set>>
        kept;
};

thread_local const PendingPythonError* PendingPythonError::inside = nullptr;
thread_local const PendingPythonError* PendingPythonError::calling = nullptr;
thread_local std::optional<std::pair<const PendingPythonError*, py::error_already_set>>
    PendingPythonError::kept;

// Runs call (which releases the interpreter lock where it decodes); when the
// archive's file object raised meanwhile, that exception is raised instead
// of the call's outcome.
template <class Call>
auto Reraising(const std::shared_ptr<PendingPythonError>& pending, Call&& call) {
    if (pending == nullptr) return call();
    pending->RefuseReentry();
    PendingPythonError::Calling calling(pending.get());
    try {
        if constexpr (std::is_void_v<decltype(call())>) {
            call();
            pending->RaiseIfAny();
        } else {
            auto result = call();
            pending->RaiseIfAny();
            return result;
        }
    } catch (const py::error_already_set&) {
        pending->Discard();
        throw;
    } catch (...) {
        pending->RaiseIfAny();
        throw;
    }
}

// A ByteSource over a Python callable. The reader calls it from decoding
// code that runs without the interpreter lock, so each call takes the lock;
// the callable is released under the lock too, wherever the last reference
// to the source goes.
std::shared_ptr<const ByteSource> PythonCallbackSource(
    py::object readAt, uint64_t size, const std::shared_ptr<PendingPythonError>& pending) {
    std::shared_ptr<py::object> callable(new py::object(std::move(readAt)), [](py::object* o) {
        py::gil_scoped_acquire locked;
        delete o;
    });
    auto read = [callable, pending](uint64_t offset, void* destination, size_t count) -> size_t {
        py::gil_scoped_acquire locked;
        PendingPythonError::Inside inside(pending.get());
        try {
            py::bytes data = (*callable)(offset, count);
            std::string_view view = data;
            const size_t n = std::min(view.size(), count);
            std::memcpy(destination, view.data(), n);
            return n;
        } catch (py::error_already_set& e) {
            if (e.matches(PyExc_OSError)) {
                std::string text = e.what();
                throw ReadFailure(ReadError::Io, "the file object could not be read: " + text);
            }
            pending->Keep(std::move(e));
            throw ReadFailure(ReadError::Io, "the file object raised an exception");
        } catch (const std::exception& e) {
            throw ReadFailure(ReadError::Io,
                              std::string("the file object could not be read: ") + e.what());
        }
    };
    return std::make_shared<CallbackByteSource>(read, [size] { return size; });
}

// gca.GcaExtFile's source: read and readinto decode without the
// interpreter lock. Each call holds its own reference to the stream, so a
// close() from another thread while a read is in flight (decoding, or
// blocked in a file object's read) only drops the file's reference: the
// read finishes on the stream it started with, which goes when the last
// reader lets go, and the next call raises ValueError as io objects do.
class Member {
  public:
    Member(std::unique_ptr<MemberStream> stream, std::shared_ptr<PendingPythonError> pending)
        : stream(std::move(stream)), pending(std::move(pending)) {}

    uint64_t Size() { return Stream()->Size(); }
    uint64_t Tell() { return Stream()->Tell(); }
    void Seek(uint64_t offset) { Stream()->Seek(offset); }

    py::bytes Read(uint64_t count) {
        const std::shared_ptr<MemberStream> member = Stream();
        const uint64_t position = member->Tell();
        const uint64_t left = position < member->Size() ? member->Size() - position : 0;
        const size_t n = static_cast<size_t>(std::min(count, left));
        py::object bytes = py::reinterpret_steal<py::object>(
            PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(n)));
        if (!bytes) throw py::error_already_set();
        const size_t got = Guarded(*member, [&] {
            py::gil_scoped_release unlocked;
            return member->Read(PyBytes_AS_STRING(bytes.ptr()), n);
        });
        if (got != n) {
            PyObject* raw = bytes.release().ptr();
            if (_PyBytes_Resize(&raw, static_cast<Py_ssize_t>(got)) != 0)
                throw py::error_already_set();
            bytes = py::reinterpret_steal<py::object>(raw);
        }
        return py::reinterpret_borrow<py::bytes>(bytes);
    }

    size_t ReadInto(py::buffer buffer) {
        const std::shared_ptr<MemberStream> member = Stream();
        py::buffer_info info = buffer.request(true);
        const size_t n = static_cast<size_t>(info.size * info.itemsize);
        return Guarded(*member, [&] {
            py::gil_scoped_release unlocked;
            return member->Read(info.ptr, n);
        });
    }

    // Called with the interpreter lock held, as every method here is, so
    // it never runs between another call's check and its copy.
    void Close() { stream.reset(); }

  private:
    // A read that the archive's file object stopped with an exception of its
    // own: the blocks it left failing are not damaged, so the member reads
    // on with fresh readers.
    template <class Call>
    size_t Guarded(MemberStream& member, Call&& call) {
        try {
            return Reraising(pending, call);
        } catch (const py::error_already_set&) {
            {
                py::gil_scoped_release unlocked;
                member.ForgetFailures();
            }
            throw;
        }
    }

    std::shared_ptr<MemberStream> Stream() const {
        if (!stream) throw ModuleError(ErrorKind::Value, "I/O operation on closed file.");
        return stream;
    }

    std::shared_ptr<MemberStream> stream;
    std::shared_ptr<PendingPythonError> pending;  // null unless a file object backs the archive
};

class Reader {
  public:
    Reader(std::unique_ptr<SharedArchive> session, std::shared_ptr<PendingPythonError> pending)
        : session(std::move(session)), pending(std::move(pending)) {}

    static std::unique_ptr<Reader> FromPath(const py::bytes& path,
                                            const std::optional<py::bytes>& passphrase) {
        fs::path file(Bytes(path));
        return Open([&] { return OpenFileSource(file); }, passphrase, nullptr);
    }

    static std::unique_ptr<Reader> FromBytes(const py::bytes& data,
                                             const std::optional<py::bytes>& passphrase) {
        auto source = std::make_shared<OwnedBytesSource>(Bytes(data));
        return Open([&] { return source; }, passphrase, nullptr);
    }

    // readAt(offset, count) -> bytes, callable from any thread (gca.py's
    // _FileObjectSource holds a lock around its seek and read).
    static std::unique_ptr<Reader> FromCallback(py::object readAt, uint64_t size,
                                                const std::optional<py::bytes>& passphrase) {
        auto pending = std::make_shared<PendingPythonError>();
        auto source = PythonCallbackSource(std::move(readAt), size, pending);
        return Open([&] { return source; }, passphrase, pending);
    }

    template <class MakeSource>
    static std::unique_ptr<Reader> Open(MakeSource make, const std::optional<py::bytes>& passphrase,
                                        std::shared_ptr<PendingPythonError> pending) {
        std::optional<ByteString> secret = OptionalBytes(passphrase);
        struct WipeOnExit {
            std::optional<ByteString>& secret;
            ~WipeOnExit() {
                if (secret) Wipe(*secret);
            }
        } wipe{secret};
        std::unique_ptr<SharedArchive> session = Reraising(pending, [&] {
            py::gil_scoped_release unlocked;
            return std::make_unique<SharedArchive>(make(), secret);
        });
        return std::make_unique<Reader>(std::move(session), std::move(pending));
    }

    std::unique_ptr<Member> OpenMember(int32_t index) {
        std::unique_ptr<MemberStream> stream = Reraising(pending, [&] {
            py::gil_scoped_release unlocked;
            return session->OpenMember(index);
        });
        return std::make_unique<Member>(std::move(stream), pending);
    }

    // The entry table is read from the session's one copy, member by member
    // as Python asks: an archive of a million members costs Python nothing
    // per member until it wants their names or infos.
    size_t Count() const { return session->Count(); }

    py::tuple Entry(int64_t index) const {
        const size_t i = Checked(index);
        const EntryInfo& e = session->Info(i);
        return py::make_tuple(py::bytes(session->Name(i)), e.size, e.packedSize, e.crc);
    }

    py::bytes RawName(int64_t index) const { return py::bytes(session->Name(Checked(index))); }

    py::list RawNames() const {
        py::list list(session->Count());
        for (size_t i = 0; i < session->Count(); ++i)
            PyList_SET_ITEM(list.ptr(), Py_ssize_t(i), py::bytes(session->Name(i)).release().ptr());
        return list;
    }

    py::list Names(const std::string& names) const {
        const NameCodec codec(ParseNames(names));
        py::list list(session->Count());
        for (size_t i = 0; i < session->Count(); ++i)
            PyList_SET_ITEM(list.ptr(), Py_ssize_t(i),
                            ToPython(codec.Decode(session->Name(i))).release().ptr());
        return list;
    }

    // The last member stored under these bytes, or -1.
    int64_t Find(const py::bytes& raw) {
        if (byName.empty() && session->Count() != 0) {
            byName.reserve(session->Count());
            for (size_t i = 0; i < session->Count(); ++i)
                byName[std::string_view(session->Name(i))] = int32_t(i);
        }
        const auto found = byName.find(std::string_view(raw));
        return found == byName.end() ? -1 : found->second;
    }

    // The member whose name is text as it would be stored ('/' becoming the
    // separator), or -1; a name stored in another form (with '/' between
    // folders, a second code of one character) is not found here.
    int64_t FindText(const py::str& text, const std::string& names) {
        std::vector<CodePoints> components(1);
        for (char32_t c : FromPython(text)) {
            if (c == '/')
                components.emplace_back();
            else
                components.back().push_back(c);
        }
        ByteString stored;
        std::string error;
        if (!NameCodec(ParseNames(names)).Encode(components, &stored, &error)) return -1;
        return Find(py::bytes(stored));
    }

    py::dict Header() const {
        const HeaderInfo& h = session->Header();
        py::dict d;
        // A variant outside printable ASCII shows as '?', since the string becomes a str through
        // UTF-8 and a lone byte from 0x80 up would fail there.
        d["variant"] =
            std::string("GCA") + (h.variant >= 0x20 && h.variant < 0x7F ? h.variant : '?');
        d["forwarded"] = h.forwarded;
        d["solid"] = session->Solid();
        d["encrypted"] = session->Encrypted();
        d["checksummed"] = session->Checksummed();
        d["header_size"] = h.headerSize;
        return d;
    }

    py::bytes Read(int32_t index) {
        const std::string bytes = Reraising(pending, [&] {
            py::gil_scoped_release unlocked;
            return session->Read(index);
        });
        return py::bytes(bytes);
    }

    // Decoder threads for read and extract; 0: one per processor.
    void SetThreads(unsigned threads) {
        // 0 is replaced before it reaches the session, where a count below 2 means the sequential
        // reader.
        session->SetThreads(threads ? threads : ExtractionEngine::DefaultThreads());
    }

    // threads 0: the engine's default, one per processor.
    std::vector<int32_t> TestMembers(unsigned threads) {
        return Reraising(pending, [&] {
            py::gil_scoped_release unlocked;
            return session->TestMembers(threads ? threads : ExtractionEngine::DefaultThreads());
        });
    }

    py::bytes Extract(int32_t index, const py::bytes& folder, const std::string& names,
                      bool overwrite) {
        NameCodec codec(ParseNames(names));
        fs::path base(Bytes(folder));
        const MemberTargets& targets = Targets(ParseNames(names));
        const fs::path written = Reraising(pending, [&] {
            py::gil_scoped_release unlocked;
            return ExtractToFolder(*session, index, base, codec, targets, overwrite);
        });
        return py::bytes(written.string());
    }

    void ExtractAll(const std::vector<int32_t>& members, const py::bytes& folder,
                    const std::string& names, bool overwrite) {
        NameCodec codec(ParseNames(names));
        fs::path base(Bytes(folder));
        const MemberTargets& targets = Targets(ParseNames(names));
        Reraising(pending, [&] {
            py::gil_scoped_release unlocked;
            ExtractAllToFolder(*session, members, base, codec, targets, overwrite);
        });
    }

    // members: (index of the entry kept or -1, stored name, offset, length)
    // in the new archive's order, a new member's bytes being that range of
    // spool. threads 0: one per processor. lock: the archive's edit lock
    // (None: not held), handed over just before the replace.
    void Edit(const py::bytes& path, const py::list& members,
              const std::shared_ptr<MemberSpool>& spool, const std::optional<py::bytes>& passphrase,
              int level, unsigned threads, const std::string& names, ArchiveLock* lock) {
        if (level < kStoreLevel || level > kSmallestLevel)
            throw ModuleError(ErrorKind::Value, "level must be 0 to 9");
        const NameEncoding encoding = ParseNames(names);
        std::vector<RewriteMember> list;
        list.reserve(members.size());
        for (py::handle item : members) {
            py::tuple t = py::reinterpret_borrow<py::tuple>(item);
            RewriteMember member;
            member.index = t[0].cast<int32_t>();
            member.name = std::string(py::bytes(t[1]));
            if (member.index < 0) {
                if (spool == nullptr)
                    throw ModuleError(ErrorKind::Value, "a new member needs a spool");
                member.spool = spool->File();
                member.sourceOffset = t[2].cast<uint64_t>();
                member.sourceLength = t[3].cast<uint64_t>();
            }
            list.push_back(std::move(member));
        }
        ByteString secret = passphrase ? std::string(*passphrase) : std::string();
        const std::string target = Bytes(path);
        py::gil_scoped_release unlocked;
        struct WipeOnExit {
            ByteString& secret;
            ~WipeOnExit() { Wipe(secret); }
        } wipe{secret};
        std::function<bool(std::string*)> beforeReplace;
        if (lock) {
            beforeReplace = [lock](std::string* why) {
                OutputError error;
                if (lock->BeforeReplace(&error)) return true;
                *why = error.text;
                return false;
            };
        }
        session->Edit(target, list, secret, level, threads ? threads : WorkerThreads::Available(),
                      encoding, beforeReplace);
    }

    void Close() {
        // Closing waits for the session's mutex, and the thread that has it may need the
        // interpreter lock for a Python source before it can finish.
        py::gil_scoped_release unlocked;
        session->Close();
    }

  private:
    size_t Checked(int64_t index) const {
        if (index < 0 || uint64_t(index) >= session->Count())
            throw ModuleError(ErrorKind::Value, "member index out of range");
        return size_t(index);
    }

    // Where the members go in a folder under one name encoding, made at the
    // first extraction with it (the GIL held) and kept.
    const MemberTargets& Targets(NameEncoding encoding) {
        auto found = targets.find(encoding);
        if (found == targets.end())
            found = targets.emplace(encoding, FolderTargets(*session, NameCodec(encoding))).first;
        return found->second;
    }

    std::unique_ptr<SharedArchive> session;
    std::shared_ptr<PendingPythonError> pending;  // null unless a file object backs the archive
    std::map<NameEncoding, MemberTargets> targets;
    // Stored name -> the last member of that name, made at the first lookup;
    // the views point into the session's entry table.
    std::unordered_map<std::string_view, int32_t> byName;
};

// Turns the Python arguments into writer options; an unknown format or a level out of range ends
// in a ValueError. The result holds a copy of the passphrase, which WriteArchive clears after
// writing.
WriterOptions MakeWriterOptions(const std::string& format, bool solid, int level, bool forward,
                                unsigned threads, const std::optional<py::bytes>& passphrase) {
    WriterOptions options;
    if (format == "gca0") {
        // Solid is a variant of its own here: 'gca0' with solid gives Gca1, while 'gca3' keeps its
        // variant and sets the solid flag.
        options.variant = solid ? ArchiveVariant::Gca1 : ArchiveVariant::Gca0;
    } else if (format == "gca3") {
        options.variant = ArchiveVariant::Gca3;
        options.solid = solid;
    } else {
        throw ModuleError(ErrorKind::Value, "unknown format '" + format + "' (gca0 or gca3)");
    }
    if (level < kStoreLevel || level > kSmallestLevel)
        throw ModuleError(ErrorKind::Value, "level must be 0 to 9");
    // A "GCA3" archive's data start right after the first 16 bytes, so its
    // header always stands behind them, reached through a forwarding header.
    options.forward = forward || options.variant == ArchiveVariant::Gca3;
    ApplyCompressionLevel(level, options);  // as gca create -0 .. -9
    // At the store level the header stays uncompressed too.
    options.compressHeader = level != kStoreLevel;
    options.threads = threads ? threads : WorkerThreads::Available();
    // A passphrase covers both the data and the header, so even listing such an archive needs it.
    if (passphrase) {
        options.encryptData = true;
        options.encipherHeader = true;
        options.passphrase = std::string(*passphrase);
    }
    return options;
}

// members: (stored name, offset, length) in archive order, the bytes being
// that range of spool (None: there are no members). threads 0: one per
// processor.
void WriteArchive(const py::bytes& path, const py::list& members,
                  const std::shared_ptr<MemberSpool>& spool, const std::string& format, bool solid,
                  int level, bool forward, unsigned threads,
                  const std::optional<py::bytes>& passphrase, bool replace) {
    WriterOptions options = MakeWriterOptions(format, solid, level, forward, threads, passphrase);
    // replace false: the archive is put in place only while its name is free.
    options.replaceExisting = replace;
    std::vector<WriterMember> list;
    list.reserve(members.size());
    for (py::handle item : members) {
        py::tuple t = py::reinterpret_borrow<py::tuple>(item);
        WriterMember member;
        member.name = std::string(py::bytes(t[0]));
        if (spool == nullptr) throw ModuleError(ErrorKind::Value, "members need a spool");
        member.spool = spool->File();
        member.sourceOffset = t[1].cast<uint64_t>();
        member.sourceLength = t[2].cast<uint64_t>();
        list.push_back(std::move(member));
    }
    const std::string target = Bytes(path);
    std::string error;
    bool ok = false;
    {
        py::gil_scoped_release unlocked;
        try {
            GcaWriter writer(options);
            ok = writer.Write(target, list, &error);
        } catch (const std::exception& e) {
            error = e.what();
        }
        Wipe(options.passphrase);
    }
    if (!ok) {
        PyErr_SetString(exceptionTypes.error, ("cannot create the archive: " + error).c_str());
        throw py::error_already_set();
    }
}

}  // namespace
}  // namespace duv::python

PYBIND11_MODULE(_gca, m) {
    using namespace duv;
    using namespace duv::python;
    m.doc() = "The C++ side of the gca module: the archive library's reader and writer.";

    ExceptionTypes& types = exceptionTypes;
    types.error =
        NewException(m, "Error", PyExc_Exception, "Base class of the gca module's errors.");
    types.badArchive = NewException(
        m, "BadArchive", types.error,
        "The archive or one of its members cannot be read: not a GCA archive, a damaged\n"
        "header or block, a CRC-32 mismatch.  The attribute code holds what the reader\n"
        "found: its message code (for instance 0x0C200800 for a member's CRC-32, 0x0C200400\n"
        "for the header's), 5 for data that end early or do not decode, or 0.");
    types.passphraseRequired =
        NewException(m, "PassphraseRequired", types.error,
                     "The archive's header is enciphered and no passphrase was given.");
    types.wrongPassphrase = NewException(m, "WrongPassphrase", types.error,
                                         "The passphrase given does not open the archive.");
    types.unsafeName = NewException(
        m, "UnsafeName", types.error,
        "A member's name would reach outside the extraction folder (absolute, a drive\n"
        "letter, a '..' component, empty) or its path passes a symbolic link.");

    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const ModuleError& e) {
            TranslateModuleError(e);
        }
    });

    py::class_<Reader>(m, "Reader")
        .def_static("from_path", &Reader::FromPath, py::arg("path"), py::arg("passphrase"))
        .def_static("from_bytes", &Reader::FromBytes, py::arg("data"), py::arg("passphrase"))
        .def_static("from_callback", &Reader::FromCallback, py::arg("read_at"), py::arg("size"),
                    py::arg("passphrase"))
        .def("open_member", &Reader::OpenMember, py::arg("index"))
        .def("count", &Reader::Count)
        .def("entry", &Reader::Entry, py::arg("index"))
        .def("raw_name", &Reader::RawName, py::arg("index"))
        .def("raw_names", &Reader::RawNames)
        .def("names", &Reader::Names, py::arg("names"))
        .def("find", &Reader::Find, py::arg("raw"))
        .def("find_text", &Reader::FindText, py::arg("text"), py::arg("names"))
        .def("header", &Reader::Header)
        .def("read", &Reader::Read, py::arg("index"))
        .def("set_threads", &Reader::SetThreads, py::arg("threads"))
        .def("test_members", &Reader::TestMembers, py::arg("threads"))
        .def("extract", &Reader::Extract, py::arg("index"), py::arg("folder"), py::arg("names"),
             py::arg("overwrite"))
        .def("extract_all", &Reader::ExtractAll, py::arg("members"), py::arg("folder"),
             py::arg("names"), py::arg("overwrite"))
        .def("edit", &Reader::Edit, py::arg("path"), py::arg("members"), py::arg("spool"),
             py::arg("passphrase"), py::arg("level"), py::arg("threads"), py::arg("names"),
             py::arg("lock") = py::none())
        .def("close", &Reader::Close);

    // The lock gca's edits take on an archive (output/ArchiveLock.h), so
    // that mode "a" and gca add, delete and rename never edit one archive at
    // once. take() never waits: a waiting caller tries again, so that an
    // interrupt reaches Python meanwhile.
    py::class_<ArchiveLock>(m, "EditLock")
        .def(py::init<>())
        .def(
            "take",
            [](ArchiveLock& self, const py::bytes& path) {
                const std::string file = Bytes(path);
                OutputError error;
                switch (self.Take(fs::path(file), false, &error)) {
                    case ArchiveLock::Outcome::Locked:
                        return std::string("locked");
                    case ArchiveLock::Outcome::Busy:
                        return std::string("busy");
                    case ArchiveLock::Outcome::Missing:
                        return std::string("missing");
                    case ArchiveLock::Outcome::Failed:
                        break;
                }
                throw ModuleError(ErrorKind::OsError,
                                  "cannot lock the archive for the edit: " + error.text,
                                  uint32_t(error.code), file);
            },
            py::arg("path"))
        .def("release", &ArchiveLock::Release);

    py::class_<Member>(m, "Member")
        .def_property_readonly("size", &Member::Size)
        .def("tell", &Member::Tell)
        .def("seek", &Member::Seek, py::arg("position"))
        .def("read", &Member::Read, py::arg("count"))
        .def("readinto", &Member::ReadInto, py::arg("buffer"))
        .def("close", &Member::Close);

    m.def(
        "decode_name",
        [](const py::bytes& raw, const std::string& names) {
            return ToPython(NameCodec(ParseNames(names)).Decode(std::string(raw)));
        },
        py::arg("raw"), py::arg("names"));
    // Names for writing pass the writers' one rule (tool/MemberName.h), as
    // text or as stored bytes; a trailing '/' makes a folder entry.
    m.def(
        "encode_name",
        [](const py::str& text, const std::string& names) {
            ByteString stored;
            std::string error;
            if (!EncodeMemberName(NameCodec(ParseNames(names)), FromPython(text),
                                  FolderEntries::Allowed, &stored, &error))
                throw ModuleError(ErrorKind::Value, "name cannot be stored: " + error);
            return py::bytes(stored);
        },
        py::arg("text"), py::arg("names"));
    m.def(
        "check_stored_name",
        [](const py::bytes& raw, const std::string& names) {
            std::string error;
            if (!CheckStoredName(NameCodec(ParseNames(names)), std::string(raw),
                                 FolderEntries::Allowed, &error))
                throw ModuleError(ErrorKind::Value, "name cannot be stored: " + error);
        },
        py::arg("raw"), py::arg("names"));
    m.def(
        "encode_passphrase",
        [](const py::str& text, const std::string& names) {
            // As every front end keys a passphrase it reads as text
            // (PassphraseKeyBytes; raw: the UTF-8 bytes).
            const NameEncoding encoding = ParseNames(names);
            CodePoints points = FromPython(text);
            std::string utf8 = EncodeUtf8(points);
            for (char32_t& c : points) c = 0;
            ByteString key;
            std::string problem;
            if (!PassphraseKeyBytes(utf8, encoding, &key, &problem))
                throw ModuleError(ErrorKind::Value,
                                  "the passphrase has a character the name encoding lacks: "
                                  "give names='utf-8', or bytes");
            py::bytes result(key);
            Wipe(key);
            return result;
        },
        py::arg("text"), py::arg("names"));
    py::class_<MemberSpool, std::shared_ptr<MemberSpool>>(m, "Spool")
        .def(py::init([](const py::bytes& folder) {
                 return std::make_shared<MemberSpool>(fs::path(Bytes(folder)));
             }),
             py::arg("folder"))
        .def(
            "append_file",
            [](MemberSpool& self, const py::bytes& path) {
                fs::path file(Bytes(path));
                py::gil_scoped_release unlocked;
                return self.AppendFile(file);
            },
            py::arg("path"))
        .def(
            "append",
            [](MemberSpool& self, const py::bytes& data) {
                std::string_view view = data;  // the bytes object stays, unchanged
                py::gil_scoped_release unlocked;
                return self.Append(view.data(), view.size());
            },
            py::arg("data"));
    m.def("write_archive", &WriteArchive, py::arg("path"), py::arg("members"), py::arg("spool"),
          py::arg("format"), py::arg("solid"), py::arg("level"), py::arg("forward"),
          py::arg("threads"), py::arg("passphrase"), py::arg("replace") = true);
}
