#pragma once
// The writer's one exception: a member or option the format cannot hold (a
// name too long, a member too large for the variant, an unreadable source
// file, a bad block size, ...). GcaWriter::Write turns it into its message.
#include <stdexcept>

namespace duv {

class WriterError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace duv
