#pragma once
// The bytes of one member, read in pieces from its vector or from its source
// file (the whole file or a range of it), so a large file never has to be in
// memory at once. For a packed member they are its packed bytes, read from
// the archive that holds them.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "writer/GcaWriter.h"

namespace duv {

class MemberSource {
  public:
    explicit MemberSource(const WriterMember& member);  // throws WriterError
    ~MemberSource();
    MemberSource(const MemberSource&) = delete;
    MemberSource& operator=(const MemberSource&) = delete;

    // Fills up to count bytes; fewer only at the end of the member. Throws
    // WriterError when the file cannot be read or a range of it ends early.
    size_t Read(uint8_t* destination, size_t count);

    // The member's size as far as it can be told before reading (0 for a file
    // whose size is unknown); only used for progress totals.
    static uint64_t ExpectedSize(const WriterMember& member);

  private:
    void Open(const std::string& path, uint64_t offset, uint64_t length);

    const WriterMember& member;
    std::FILE* file = nullptr;
    std::string path;
    uint64_t left = UINT64_MAX;  // bytes still to come from the file (UINT64_MAX: to its end)
    size_t offset = 0;           // read position in member.data
};

}  // namespace duv
