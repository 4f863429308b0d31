#pragma once
// The bytes of one member, read in pieces from its vector or from its source
// file, so a large file never has to be in memory at once.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "writer/GcaWriter.h"

namespace duv {

class MemberSource {
public:
    explicit MemberSource(const WriterMember& member);  // throws WriterError
    ~MemberSource();
    MemberSource(const MemberSource&) = delete;
    MemberSource& operator=(const MemberSource&) = delete;

    // Fills up to count bytes; fewer only at the end of the member. Throws
    // WriterError when the file cannot be read.
    size_t Read(uint8_t* destination, size_t count);

    // The member's size as far as it can be told before reading (0 for a file
    // whose size is unknown); only used for progress totals.
    static uint64_t ExpectedSize(const WriterMember& member);

private:
    const WriterMember& member;
    std::FILE* file = nullptr;
    size_t offset = 0;  // read position in member.data
};

}  // namespace duv
