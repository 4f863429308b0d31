/*
 * Translates the library's failures into the gca_error codes and short texts of the C interface.
 * OpenError maps a reader's reason for not opening. Guard runs a function body and maps what it
 * throws, storing a text when the caller supplies a place for it. gca_strerror goes the other way,
 * from a code to a fixed text that does not depend on an archive.
 */
#include <new>

#include "capi/CapiArchive.h"
#include "stream/GflException.h"
#include "stream/ReadFailure.h"

// Returns string literals, which the caller must not free. There is no default label: a value
// outside the listed cases leaves the switch and gets the text at the end.
extern "C" const char* gca_strerror(gca_error error) {
    switch (error) {
        case GCA_OK:
            return "success";
        case GCA_ERROR_INVALID_ARGUMENT:
            return "invalid argument";
        case GCA_ERROR_IO:
            return "input/output error";
        case GCA_ERROR_NOT_AN_ARCHIVE:
            return "not a GCA archive";
        case GCA_ERROR_DAMAGED:
            return "damaged archive";
        case GCA_ERROR_PASSPHRASE_REQUIRED:
            return "a passphrase is needed";
        case GCA_ERROR_WRONG_PASSPHRASE:
            return "wrong passphrase";
        case GCA_ERROR_CRC_MISMATCH:
            return "CRC-32 mismatch";
        case GCA_ERROR_NO_MEMORY:
            return "out of memory";
        case GCA_ERROR_NOT_FOUND:
            return "no such member";
        case GCA_ERROR_UNSAFE_NAME:
            return "name not allowed";
        case GCA_ERROR_EXISTS:
            return "a file exists there";
        case GCA_ERROR_BUFFER_TOO_SMALL:
            return "buffer too small";
        case GCA_ERROR_UNSUPPORTED:
            return "not supported for this archive";
        case GCA_ERROR_STOPPED:
            return "stopped by the caller";
        case GCA_ERROR_INT_:
            break;
    }
    return "unknown error";
}

extern "C" const char* gca_version(void) {
    return "1.0.0";
}

namespace duv::capi {

// Reasons without a case of their own count as damage.
gca_error OpenError(ReadError error) {
    switch (error) {
        case ReadError::PassphraseNeeded:
            return GCA_ERROR_PASSPHRASE_REQUIRED;
        case ReadError::WrongPassphrase:
            return GCA_ERROR_WRONG_PASSPHRASE;
        case ReadError::Io:
            return GCA_ERROR_IO;
        case ReadError::Unsupported:
            return GCA_ERROR_NOT_AN_ARCHIVE;
        default:
            return GCA_ERROR_DAMAGED;
    }
}

gca_error Guard(std::string* message, const std::function<gca_error()>& body) {
    // The order of the handlers matters: std::bad_alloc derives from std::exception and would be
    // reported as GCA_ERROR_IO if that handler came first.
    try {
        return body();
    } catch (const std::bad_alloc&) {
        if (message) *message = "out of memory";
        return GCA_ERROR_NO_MEMORY;
    } catch (const ReadFailure& e) {
        if (message) *message = e.message.empty() ? ReadErrorName(e.error) : e.message;
        return e.error == ReadError::Io ? GCA_ERROR_IO : GCA_ERROR_DAMAGED;
    } catch (const DamagedBlock& block) {
        if (message) *message = block.reason.empty() ? "damaged member data" : block.reason;
        // A checksum failure arrives as a DamagedBlock too and is told apart by its reason.
        return block.reason == RandomAccessReader::kCrcMismatch ? GCA_ERROR_CRC_MISMATCH
                                                                : GCA_ERROR_DAMAGED;
    } catch (const GflException&) {
        if (message) *message = "damaged archive";
        return GCA_ERROR_DAMAGED;
    } catch (const std::exception& e) {
        if (message) *message = e.what();
        return GCA_ERROR_IO;
    } catch (...) {
        // Reached by thrown values that are not a std::exception, which carry no text to pass on.
        if (message) *message = "unexpected failure";
        return GCA_ERROR_IO;
    }
}

}  // namespace duv::capi
