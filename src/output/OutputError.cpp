/*
 * Fills in the optional error on behalf of failing functions and tells write errors that end a run
 * from those that concern one file.
 */
#include "output/OutputError.h"

#include <cerrno>
#include <system_error>

namespace duv {

bool Failed(OutputError* error, int code) {
    return Failed(error, code, std::generic_category().message(code));
}

bool Failed(OutputError* error, int code, std::string text) {
    if (error) {
        error->code = code;
        error->text = std::move(text);
    }
    return false;
}

bool IsFatalWriteError(int code) {
    switch (code) {
        case ENOSPC:
        case EROFS:
        case EIO:
#ifdef EDQUOT
        // Defined only on some systems, hence the guard.
        case EDQUOT:
#endif
            return true;
        default:
            return false;
    }
}

}  // namespace duv
