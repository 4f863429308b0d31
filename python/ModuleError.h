#pragma once
// The failures of the Python module's C++ side, as one exception that the
// bindings turn into the module's exception classes (gca.BadArchive,
// gca.PassphraseRequired, ...) or into the built-in ones Python code expects
// (KeyError, FileExistsError, OSError, ValueError).
#include <cstdint>
#include <stdexcept>
#include <string>

namespace duv::python {

enum class ErrorKind {
    BadArchive,          // the archive or a member does not read; code says what the reader found
    PassphraseRequired,  // the header is enciphered and no passphrase was given
    WrongPassphrase,     // the header's check word refuses the passphrase
    UnsafeName,          // a member name that extraction refuses
    FileExists,          // the target exists and overwriting was not asked for
    OsError,             // the file system refused (code: errno)
    Value,               // an argument the archive cannot hold (a name, an option)
    Reentrant,           // a call into a reader from inside its own file object's read()
    Failed,              // anything else that stops an operation (gca.Error)
};

class ModuleError : public std::runtime_error {
  public:
    ModuleError(ErrorKind kind, std::string text, uint32_t code = 0, std::string path = {})
        : std::runtime_error(std::move(text)), kind(kind), code(code), path(std::move(path)) {}

    ErrorKind kind;
    // BadArchive: the reader's message code (kMsg... of archive/ArchiveFormat.h),
    // else the lower layers' exception code (5 short read or damaged block, 6
    // short write), else 0. OsError: the errno value.
    uint32_t code;
    std::string path;  // FileExists, OsError: the file concerned (native bytes), when known
};

}  // namespace duv::python
