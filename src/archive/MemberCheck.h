#pragma once
// The CRC-32 check of members read at random: the format checks whole
// members, not blocks, so the reader keeps the CRC-32 of each piece of a
// member it has handed out (or decoded in full), joins neighbouring pieces
// with the combine operator, and once one piece covers the member compares
// it with the entry's. The pieces may come in any order (the kernel's
// readahead runs several reads of one file at once): a member whose every
// byte has been read is checked, whether its blocks were its own or shared
// with other members of a solid archive.
//
// Bounded: a member keeps at most kPiecesPerMember pieces (a piece that
// would need one more, and touches none, is not kept; reads at scattered
// offsets then go unchecked until their gaps fill), and at most
// kMembersTracked members are followed at once, the least recently read
// forgotten first. Members found sound are forgotten too, those that fail
// are remembered (up to kFailuresKept, of which there are rarely any).
//
// Thread-safe; the CRC-32 of a piece is computed outside the lock.
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "crypto/Crc32.h"

namespace duv {

class MemberCheck {
  public:
    static constexpr size_t kPiecesPerMember = 64;
    static constexpr size_t kMembersTracked = 256;
    static constexpr size_t kFailuresKept = 1u << 16;

    enum class Verdict { Open, Sound, Mismatch };

    // Bytes [offset, offset + n) of member entry (size bytes, whose CRC-32
    // should be expected) are bytes. Mismatch when they complete the member
    // and it fails, or when it failed before.
    Verdict Add(int32_t entry, uint64_t size, uint32_t expected, uint64_t offset,
                const uint8_t* bytes, uint64_t n);
    // Whether the member failed its check.
    bool Failed(int32_t entry);

  private:
    struct Piece {
        uint64_t end;
        uint32_t crc;
    };
    struct Member {
        std::map<uint64_t, Piece> pieces;  // by start; disjoint, never adjacent
        std::list<int32_t>::iterator use;
    };

    // The part of [*from, *to) that no piece covers and could be kept, with
    // the lock held; false when there is none.
    bool Uncovered(const Member& member, uint64_t* from, uint64_t* to) const;
    // Inserts the piece and joins it with its neighbours, with the lock held.
    void Insert(Member& member, uint64_t from, uint64_t to, uint32_t crc);
    Member& Follow(int32_t entry);

    Crc32 crc32;  // its tables only: Update keeps no state
    std::mutex lock;
    std::unordered_map<int32_t, Member> members;
    std::list<int32_t> uses;  // most recent first
    std::unordered_set<int32_t> failed;
};

}  // namespace duv
