#pragma once
// The byte-stream interface through which all archive input and member output
// pass. Raw transfers report short counts and never throw; the typed
// operations are built on one raw transfer each, little-endian.
#include <cstdint>

#include "stream/ByteString.h"

namespace duv {

class Stream {
  public:
    virtual ~Stream() = default;

    virtual int32_t Eof();
    virtual uint32_t Read(void* destination, uint32_t count) = 0;
    virtual uint32_t Write(const void* source, uint32_t count) = 0;
    virtual int32_t Seek(uint64_t position) = 0;  // absolute; 1 on success
    virtual int64_t Tell() = 0;

    // A typed read that gets fewer bytes than its width returns 0.
    virtual uint8_t ReadByte();
    virtual uint32_t WriteByte(uint8_t value);
    virtual uint16_t ReadWord();
    virtual uint32_t WriteWord(uint16_t value);
    virtual uint32_t ReadDword();
    virtual uint32_t WriteDword(uint32_t value);
    virtual int32_t ReadInt();
    virtual uint32_t WriteInt(int32_t value);
    virtual int32_t ReadLong();
    virtual uint32_t WriteLong(int32_t value);
    virtual ByteString ReadString();  // 32-bit length prefix
    virtual void WriteString(ByteString s);
    virtual ByteString ReadShortString();  // 16-bit length prefix
    virtual void WriteShortString(ByteString s);

  protected:
    int32_t endFlag = 1;
};

}  // namespace duv
