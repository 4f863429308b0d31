#pragma once
// The cipher takes a signed 32-bit length; these run it over any count in
// pieces. Encryption and decryption are the same XOR, so one helper serves the
// reader and the writer. AdvanceKeystream moves the key stream past count
// bytes that are not at hand (skipped data), as deciphering them would.
#include <cstdint>

#include "crypto/GcaCipher.h"

namespace duv {

// Largest piece handed to the cipher at once.
constexpr uint32_t kMaxCipherRun = 0x40000000;

void CipherInRuns(GcaCipher& cipher, void* bytes, uint64_t count);
void AdvanceKeystream(GcaCipher& cipher, uint64_t count);

}  // namespace duv
