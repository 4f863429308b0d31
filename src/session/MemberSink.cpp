/*
 * Passes a member's bytes on up to a fixed limit, counting those taken.
 */
#include "session/MemberSink.h"

namespace duv {

uint32_t MemberSink::Write(const void* source, uint32_t count) {
    uint64_t room = limit - taken;
    uint32_t accepted = count;
    // With limit 10 and taken 8, a count of 5 is cut to 2.
    if (count > room) {
        accepted = static_cast<uint32_t>(room);
        overflowed = true;
    }
    if (destination && accepted) accepted = destination->Write(source, accepted);
    taken += accepted;
    return accepted;
}

}  // namespace duv
