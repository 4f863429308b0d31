#pragma once
// What random access needs to know of an archive's member data: where each
// member's bytes lie in a unit of blocks (a coded member's own block
// sequence, or the one sequence of a solid archive), where each block of a
// unit starts in its decoded bytes, and how to decode one block.
//
// Every operation may be called from several threads at once.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace duv {

// A block that cannot be decoded (short, broken, or a member whose bytes
// fail their check).
struct DamagedBlock {
    uint64_t unit;
    uint64_t ordinal;
    std::string reason;  // a few words for messages ("" when nothing more is known)
};

class MemberBlockSource {
  public:
    struct Span {
        uint64_t unit;   // the unit that holds the member's bytes
        uint64_t start;  // decoded offset of its first byte in the unit
        uint64_t size;
    };

    virtual ~MemberBlockSource() = default;

    virtual int32_t MemberCount() const = 0;
    // Throws DamagedBlock when the unit's layout cannot be read.
    virtual Span MemberSpan(int32_t entry) = 0;
    // Decoded start of every block of the unit, then its end: block k holds
    // [starts[k], starts[k+1]). Throws DamagedBlock when it cannot be read.
    virtual std::shared_ptr<const std::vector<uint64_t>> BlockStarts(uint64_t unit) = 0;
    // The decoded bytes of one block; throws DamagedBlock.
    virtual std::vector<uint8_t> DecodeBlock(uint64_t unit, uint64_t ordinal) = 0;
    // Members whose bytes need no decoding may be read in place: true, and
    // up to n bytes copied (fewer at the member's end). Throws DamagedBlock.
    virtual bool ReadDirect(int32_t, uint64_t, void*, uint64_t, uint64_t*) { return false; }
    // The CRC-32 the member's bytes must have: true and *crc when the
    // archive records one.
    virtual bool ExpectedCrc(int32_t, uint32_t*) { return false; }
};

}  // namespace duv
