#pragma once
// The archive container format, shared by the reader and the writer.
//
// Forwarding header "GCAX" (16 bytes): magic, reserved word (0), 64-bit offset
// of the real header; member data then start at offset 16.
// Fixed header "GCA0"/"GCA1" (16 bytes): magic, header flags, entry count,
// header size (fixed header + header block). "GCA3": a 32-byte header of its
// own. All integers little-endian.
#include <cstdint>

namespace duv {

constexpr uint32_t kMagicForward = 0x58414347;     // "GCAX"
constexpr uint32_t kMagicOrdinary = 0x30414347;    // "GCA0"
constexpr uint32_t kMagicSolid = 0x31414347;       // "GCA1"
constexpr uint32_t kMagicGca3 = 0x33414347;        // "GCA3"
constexpr uint32_t kMagicPrefixMask = 0x00FFFFFF;  // "GCA" in the low three bytes
constexpr uint32_t kMagicPrefix = 0x00414347;

constexpr uint32_t kFixedHeaderBytes = 16;
constexpr uint32_t kForwardHeaderBytes = 16;
constexpr uint32_t kGca3HeaderBytes = 32;
constexpr uint32_t kEntryRecordBytes = 32;
constexpr uint32_t kForwardedDataStart = 16;

// Header flags of "GCA0"/"GCA1".
constexpr uint32_t kHeaderCompressed = 0x1;
constexpr uint32_t kHeaderChecksummed = 0x2;
constexpr uint32_t kHeaderEnciphered = 0x4;
// Trailing words of the header block: check word at end - 8, CRC-32 at end - 4.
constexpr uint32_t kCheckWordFromEnd = 8;
constexpr uint32_t kHeaderCrcFromEnd = 4;

// Entry flags of "GCA0"/"GCA1" records (OR-ed into archive-wide flags).
constexpr uint32_t kEntryCompressed = 0x1;
constexpr uint32_t kEntryChecksummed = 0x2;
constexpr uint32_t kEntryEncrypted = 0x4;

// Header flags of "GCA3".
constexpr uint32_t kGca3HeaderCompressed = 0x1;
constexpr uint32_t kGca3HeaderEnciphered = 0x2;
constexpr uint32_t kGca3DataCompressed = 0x10;
constexpr uint32_t kGca3DataEncrypted = 0x20;
constexpr uint32_t kGca3Solid = 0x100;
// "GCA3" header fields: check word at 16, CRC-32 at 20, entry count at 24;
// enciphering starts at byte 16.
constexpr uint32_t kGca3CheckWordOffset = 16;
constexpr uint32_t kGca3CrcOffset = 20;
constexpr uint32_t kGca3CountOffset = 24;
constexpr uint32_t kGca3CipherStart = 16;

// Name area: one-byte length when the byte after it is 0x20 or more,
// otherwise a 16-bit length (at most 0x1FFF). "GCA3" names always use 16 bits.
constexpr uint8_t kShortNameMinNextByte = 0x20;
constexpr uint32_t kMaxOneByteNameLength = 255;
constexpr uint32_t kMaxTwoByteNameLength = 0x1FFF;

// Key strings of the cipher.
constexpr char kDefaultPassphrase[] = "ZorbaPlinthMuxery";
constexpr char kHeaderKeySuffix[] = "Bodkin";

// Message codes sent to the reader's message handler.
constexpr uint32_t kMsgBadHeaderForm = 0x0C800400;
constexpr uint32_t kMsgNeedPassphrase = 0x04240400;
constexpr uint32_t kMsgWrongPassphrase = 0x0C240400;
constexpr uint32_t kMsgHeaderCrc = 0x0C200400;
constexpr uint32_t kMsgBuildSolidIndex = 0x08840400;
constexpr uint32_t kMsgExtractBegin = 0x040A0800;
constexpr uint32_t kMsgMemberTooLarge = 0x0C880800;
constexpr uint32_t kMsgExtractEnd = 0x040B0800;
constexpr uint32_t kMsgMemberCrc = 0x0C200800;

}  // namespace duv
