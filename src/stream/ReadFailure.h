#pragma once
// The exception that carries a ReadError. It is a GflException whose code
// follows from the error (ToGflCode), so every boundary that catches the older
// exception also catches this one with the code it expects.
#include <string>
#include <utility>

#include "stream/GflException.h"
#include "stream/ReadError.h"

namespace duv {

class ReadFailure : public GflException {
  public:
    explicit ReadFailure(ReadError error, std::string message = std::string())
        : GflException(ToGflCode(error)), error(error), message(std::move(message)) {}

    ReadResult Result() const { return ReadResult{error, message}; }

    ReadError error;
    std::string message;
};

// One line per check: throws ReadFailure(error, message) unless condition.
inline void Require(bool condition, ReadError error, const char* message) {
    if (!condition) throw ReadFailure(error, message);
}

}  // namespace duv
