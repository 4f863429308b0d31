#pragma once
// The bytes of one member, read in pieces from its vector, from a range of a
// spool, or from its source file (the whole file or a range of it), so a large file never has to be
// in memory at once. For a packed member they are its packed bytes, read from the archive that
// holds them.
//
// A source file must be a regular file, and no more is read than the size it
// had when it was opened: a whole file that reports a size it does not hold
// (such as /proc/self/pagemap, which reads on without end) or that grows or
// shrinks while it is read is stored as far as that size and the bytes went,
// with a warning that it changed. A range has a length the file must hold;
// one that ends early is an error. Something else under the name (a FIFO, a
// device) is refused; it is opened without blocking, so a FIFO never waits
// for a writer.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "writer/GcaWriter.h"

namespace duv {

class MemberSource {
  public:
    // Throws WriterError when the file cannot be opened or is not a regular file.
    MemberSource(const WriterMember& member, const WarningFn& warning = nullptr);
    ~MemberSource();
    MemberSource(const MemberSource&) = delete;
    MemberSource& operator=(const MemberSource&) = delete;

    // Fills up to count bytes; fewer only at the end of the member. Throws
    // WriterError when the file cannot be read.
    size_t Read(uint8_t* destination, size_t count);

    // Bytes still to read as far as the size taken at the start tells (a
    // file may still grow or shrink as it is read).
    uint64_t Left() const;

    // The member's size as far as it can be told before reading (0 for a file
    // whose size is unknown); only used for progress totals.
    static uint64_t ExpectedSize(const WriterMember& member);

  private:
    void Open(const std::string& path, uint64_t offset, uint64_t length);
    size_t ReadSpool(uint8_t* destination, size_t count);
    void Changed();

    const WriterMember& member;
    WarningFn warning;
    std::FILE* file = nullptr;
    std::string path;
    bool whole = false;    // the whole file (its size may change) or a range of it
    size_t offset = 0;     // read position in member.data
    uint64_t left = 0;     // bytes of the file (or spool range) still to read
    uint64_t spoolAt = 0;  // the next byte of the spool
    bool warned = false;
};

}  // namespace duv
