#pragma once
// A byte buffer that grows to the largest size asked of it, up to a limit,
// and is left uninitialised: for work buffers whose every use writes the
// bytes it reads, so a reader of small blocks never allocates (or, under a
// memory checker, maps and poisons) room for the largest one. Growing loses
// the bytes held, except those a caller asks to keep.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "stream/ReadFailure.h"

namespace duv {

class GrowingBuffer {
  public:
    explicit GrowingBuffer(size_t limit) : limit(limit) {}

    // Room for bytes (at most the limit; more is a corrupt block): twice the
    // room held at a time, so a run of growing sizes allocates a few times.
    uint8_t* Room(size_t bytes) {
        Require(bytes <= limit, ReadError::Corrupt, "a block is larger than the buffer");
        if (bytes > room || data == nullptr) {
            const size_t grown = Grown(bytes);
            data.reset();
            room = 0;
            data.reset(new uint8_t[grown]);
            room = grown;
        }
        return data.get();
    }
    // The same, the first keep bytes held (keep at most the room held) kept
    // where they are.
    uint8_t* Room(size_t bytes, size_t keep) {
        if (keep == 0 || bytes <= room) return Room(bytes);
        Require(bytes <= limit, ReadError::Corrupt, "a block is larger than the buffer");
        const size_t grown = Grown(bytes);
        std::unique_ptr<uint8_t[]> larger(new uint8_t[grown]);
        std::copy(data.get(), data.get() + std::min(keep, room), larger.get());
        data = std::move(larger);
        room = grown;
        return data.get();
    }
    // The bytes held, as the last Room left them (never null).
    uint8_t* Data() { return Room(0); }
    // The bytes held (null before the first Room) and how many.
    const uint8_t* Held() const { return data.get(); }
    size_t Capacity() const { return room; }
    // The room held once Room(bytes) has been asked for.
    size_t CapacityFor(size_t bytes) const {
        return bytes > room || data == nullptr ? Grown(bytes) : room;
    }
    void Release() {
        data.reset();
        room = 0;
    }

  private:
    size_t Grown(size_t bytes) const {
        return std::max<size_t>(std::min(std::max(bytes, 2 * room), limit), 1);
    }

    size_t limit;
    size_t room = 0;
    std::unique_ptr<uint8_t[]> data;
};

}  // namespace duv
