#include "stream/Stream.h"

#include <memory>

#include "stream/LittleEndian.h"

namespace duv {
namespace {

// Little-endian value of the first width bytes.
template <class T>
T Decode(const uint8_t* bytes) {
    static_assert(sizeof(T) <= 4);
    if constexpr (sizeof(T) == 1) return static_cast<T>(bytes[0]);
    if constexpr (sizeof(T) == 2) return static_cast<T>(LittleEndian::Load16(bytes));
    return static_cast<T>(LittleEndian::Load32(bytes));
}

template <class T>
void Encode(T value, uint8_t* bytes) {
    static_assert(sizeof(T) <= 4);
    if constexpr (sizeof(T) == 1) bytes[0] = static_cast<uint8_t>(value);
    if constexpr (sizeof(T) == 2) LittleEndian::Store16(bytes, static_cast<uint16_t>(value));
    if constexpr (sizeof(T) == 4) LittleEndian::Store32(bytes, static_cast<uint32_t>(value));
}

// One Read of the value's width; 0 when fewer bytes arrive.
template <class T>
T ReadValue(Stream& stream) {
    uint8_t bytes[sizeof(T)];
    if (stream.Read(bytes, sizeof(T)) != sizeof(T)) return 0;
    return Decode<T>(bytes);
}

template <class T>
uint32_t WriteValue(Stream& stream, T value) {
    uint8_t bytes[sizeof(T)];
    Encode(value, bytes);
    return stream.Write(bytes, sizeof(T));
}

// A string of exactly length bytes from the stream, or the empty string when
// fewer arrive. The work buffer is left uninitialised (a hostile length must
// not make us touch gigabytes) and is freed on every path.
ByteString ReadBytes(Stream& stream, uint32_t length) {
    const auto buffer = std::make_unique_for_overwrite<char[]>(length);
    if (stream.Read(buffer.get(), length) != length) return ByteString();
    return ByteString(buffer.get(), length);
}

}  // namespace

int32_t Stream::Eof() {
    return endFlag;
}

uint8_t Stream::ReadByte() {
    return ReadValue<uint8_t>(*this);
}
uint32_t Stream::WriteByte(uint8_t value) {
    return WriteValue(*this, value);
}
uint16_t Stream::ReadWord() {
    return ReadValue<uint16_t>(*this);
}
uint32_t Stream::WriteWord(uint16_t value) {
    return WriteValue(*this, value);
}
uint32_t Stream::ReadDword() {
    return ReadValue<uint32_t>(*this);
}
uint32_t Stream::WriteDword(uint32_t value) {
    return WriteValue(*this, value);
}
int32_t Stream::ReadInt() {
    return ReadValue<int32_t>(*this);
}
uint32_t Stream::WriteInt(int32_t value) {
    return WriteValue(*this, value);
}
int32_t Stream::ReadLong() {
    return ReadValue<int32_t>(*this);
}
uint32_t Stream::WriteLong(int32_t value) {
    return WriteValue(*this, value);
}

ByteString Stream::ReadString() {
    uint8_t prefix[4];
    if (Read(prefix, sizeof prefix) != sizeof prefix) return ByteString();
    return ReadBytes(*this, Decode<uint32_t>(prefix));
}

ByteString Stream::ReadShortString() {
    uint8_t prefix[2];
    if (Read(prefix, sizeof prefix) != sizeof prefix) return ByteString();
    return ReadBytes(*this, Decode<uint16_t>(prefix));
}

// The prefix holds the length modulo 2^32 and exactly that many bytes follow,
// so the prefix always describes what was written.
void Stream::WriteString(ByteString s) {
    const auto length = static_cast<uint32_t>(s.size());
    WriteDword(length);
    Write(s.data(), length);
}

void Stream::WriteShortString(ByteString s) {
    const auto length = static_cast<uint16_t>(s.size());
    WriteWord(length);
    Write(s.data(), length);
}

}  // namespace duv
