#pragma once
// A stream over a caller-owned buffer. It never allocates, grows or frees the
// buffer and never writes past it. The range decoder reads its input through
// the non-virtual NextByte/SkipByte so the innermost loop makes no virtual call.
#include <cstdint>

#include "stream/Stream.h"

namespace duv {

class MemoryStream : public Stream {
  public:
    MemoryStream() = default;
    ~MemoryStream() override { Detach(); }
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;

    int32_t Attach(void* buffer, uint32_t length);  // length at most 0x7FFFFFFF
    int32_t Attach(const void* buffer, uint32_t length) {
        return Attach(const_cast<void*>(buffer), length);  // read-only users never Write
    }
    void Detach();

    uint8_t NextByte() {
        if (cursor < start + length) return *cursor++;
        endFlag = 1;
        return 0;
    }
    void SkipByte() {
        if (cursor < start + length)
            ++cursor;
        else
            endFlag = 1;
    }

    uint32_t Read(void* destination, uint32_t count) override;
    uint32_t Write(const void* source, uint32_t count) override;
    int32_t Seek(uint64_t position) override;
    int64_t Tell() override;

    // The next count bytes of the buffer, for a caller that fills them in
    // place, taken as Write would take them: the cursor moves past them and
    // the end flag is set as Write sets it. Null, with nothing moved, when
    // fewer than count bytes are left, where Write would be short.
    uint8_t* ClaimForWrite(uint32_t count) {
        const auto position = static_cast<uint32_t>(cursor - start);
        if (count > length - position) return nullptr;
        uint8_t* claimed = cursor;
        cursor += count;
        if (position + count >= length) endFlag = 1;
        return claimed;
    }

    // For a reader that keeps its own copy of the cursor while it reads byte
    // by byte (the range decoder, whose copy stays in a register): where the
    // next byte is, the reader's cursor given back, and the end flag, which
    // the reader sets when it asks for a byte past the end.
    const uint8_t* Cursor() const { return cursor; }
    void ReturnCursor(const uint8_t* at) { cursor = start + (at - start); }
    void MarkEnd() { endFlag = 1; }
    bool EndReached() const { return endFlag != 0; }

    uint32_t Length() const { return length; }
    const uint8_t* Start() const { return start; }

  private:
    uint32_t length = 0;
    uint8_t* start = nullptr;
    uint8_t* cursor = nullptr;
};

}  // namespace duv
