#pragma once
// The archive stream cipher: a key string seeds an MT19937 state; every key
// word costs eight generator outputs and yields four key bytes, least
// significant first. Encryption and decryption are the same XOR. The cipher
// is copyable at any point so decryption can resume mid-stream.
#include <cstdint>

#include "crypto/MersenneTwister.h"
#include "stream/ByteString.h"

namespace duv {

class GcaCipher {
  public:
    GcaCipher();
    virtual ~GcaCipher() = default;
    GcaCipher(const GcaCipher&) = default;
    GcaCipher& operator=(const GcaCipher&) = default;

    virtual void SetKey(ByteString key);
    virtual void SeedArray(const uint32_t* words, int32_t count);
    virtual void Seed(uint32_t value);
    virtual void Reset();
    virtual void Encrypt(void* bytes, int32_t length);
    virtual void Decrypt(void* bytes, int32_t length);

    uint8_t NextKeyByte();

    // Selects the vector forms of the generator's refill and of the key-word
    // loop (on where the processor has them) or the plain ones; tests compare
    // the two. Copies carry the choice along with the generator.
    void SetUseSimd(int32_t flag) { generator.SetUseSimd(flag); }
    int32_t UsesSimd() const { return generator.UsesSimd(); }

  private:
    uint32_t NextKeyWord();  // draws eight generator outputs

    uint32_t counter = 0;
    uint32_t keyWord = 0;
    MersenneTwister generator;
};

}  // namespace duv
