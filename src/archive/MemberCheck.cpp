/*
 * Collects the CRC-32 of a member's bytes piece by piece and gives a verdict once the pieces form
 * one run from 0 to the member's size. Add looks up the member with Follow, narrows the range with
 * Uncovered, computes the CRC-32 unlocked, then locks again and lets Insert merge the piece. The
 * map of members and the use list change together under the one lock, since each member holds its
 * own position in that list.
 */
#include "archive/MemberCheck.h"

#include <algorithm>
#include <iterator>

namespace duv {

MemberCheck::Verdict MemberCheck::Add(int32_t entry, uint64_t size, uint32_t expected,
                                      uint64_t offset, const uint8_t* bytes, uint64_t n) {
    std::unique_lock<std::mutex> guard(lock);
    if (failed.count(entry) != 0) return Verdict::Mismatch;
    // An empty member has nothing to check: its CRC-32 field is not
    // compared, as the sequential reader does not compare it.
    if (size == 0) return Verdict::Sound;
    if (offset >= size || n == 0) return Verdict::Open;
    uint64_t from = offset, to = std::min(size, offset + n);
    if (!Uncovered(Follow(entry), &from, &to)) return Verdict::Open;
    guard.unlock();

    uint32_t value = 0;
    for (uint64_t at = from; at < to;) {
        // Steps of at most 1 GiB keep the length within 32 bits; value carries the CRC-32 from one
        // step to the next.
        const uint32_t step = uint32_t(std::min<uint64_t>(to - at, 1u << 30));
        value = crc32.Update(bytes + (at - offset), step, value);
        at += step;
    }

    // The member is looked up anew below, because another thread may have evicted or finished it
    // while the lock was free.
    guard.lock();
    if (failed.count(entry) != 0) return Verdict::Mismatch;
    // Another thread may have added an overlapping piece meanwhile.
    Member& member = Follow(entry);
    uint64_t left = from, right = to;
    // The CRC-32 belongs to exactly [from, to), so a range that has since shrunk cannot use it and
    // the piece is dropped.
    if (!Uncovered(member, &left, &right) || left != from || right != to) return Verdict::Open;
    Insert(member, from, to, value);
    const auto first = member.pieces.begin();
    if (member.pieces.size() != 1 || first->first != 0 || first->second.end != size)
        return Verdict::Open;
    const bool sound = first->second.crc == expected;
    // Must precede the erase from members, which destroys the iterator held in member.
    uses.erase(member.use);
    members.erase(entry);
    if (sound) return Verdict::Sound;
    if (failed.size() < kFailuresKept) failed.insert(entry);
    return Verdict::Mismatch;
}

bool MemberCheck::Failed(int32_t entry) {
    std::lock_guard<std::mutex> guard(lock);
    return failed.count(entry) != 0;
}

bool MemberCheck::Uncovered(const Member& member, uint64_t* from, uint64_t* to) const {
    // With pieces [0,100) and [300,400), a request for [50,350) is trimmed to [100,300).
    const auto& pieces = member.pieces;
    // Trim what the pieces at either end already cover.
    auto after = pieces.upper_bound(*from);
    if (after != pieces.begin() && std::prev(after)->second.end > *from)
        *from = std::prev(after)->second.end;
    auto last = pieces.lower_bound(*to);
    if (last != pieces.begin() && std::prev(last)->second.end >= *to &&
        std::prev(last)->first < *to)
        *to = std::prev(last)->first;
    if (*from >= *to) return false;
    // A piece inside what is left: the range is not one gap.
    const auto inside = pieces.lower_bound(*from);
    if (inside != pieces.end() && inside->first < *to) return false;
    if (pieces.size() < kPiecesPerMember) return true;
    // Full: only a piece that joins a neighbour keeps the count.
    const bool joinsNext = inside != pieces.end() && inside->first == *to;
    const bool joinsPrevious = inside != pieces.begin() && std::prev(inside)->second.end == *from;
    return joinsNext || joinsPrevious;
}

void MemberCheck::Insert(Member& member, uint64_t from, uint64_t to, uint32_t crc) {
    auto& pieces = member.pieces;
    auto at = pieces.emplace(from, Piece{to, crc}).first;
    if (at != pieces.begin()) {
        auto previous = std::prev(at);
        if (previous->second.end == from) {
            // Combine needs the length of the right-hand piece to append its CRC-32 without
            // rereading bytes.
            previous->second.crc = crc32.Combine(previous->second.crc, 0, crc, to - from);
            previous->second.end = to;
            pieces.erase(at);
            at = previous;
        }
    }
    // A piece that fills a gap merges on both sides, so three pieces become one.
    auto next = std::next(at);
    if (next != pieces.end() && next->first == at->second.end) {
        at->second.crc =
            crc32.Combine(at->second.crc, 0, next->second.crc, next->second.end - next->first);
        at->second.end = next->second.end;
        pieces.erase(next);
    }
}

MemberCheck::Member& MemberCheck::Follow(int32_t entry) {
    auto found = members.find(entry);
    if (found != members.end()) {
        uses.splice(uses.begin(), uses, found->second.use);
        return found->second;
    }
    // Eviction discards the pieces gathered so far; that member starts again from nothing.
    while (members.size() >= kMembersTracked) {
        members.erase(uses.back());
        uses.pop_back();
    }
    uses.push_front(entry);
    Member& member = members[entry];
    member.use = uses.begin();
    return member;
}

}  // namespace duv
