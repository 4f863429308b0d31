#pragma once
// First stage of the decoder, run backwards: codes the last column of the
// transform as symbols under the adaptive models that the parameter word of a
// block selects (fields in codec/BlockFormat.h). Symbols are bytes or their
// move-to-front ranks; with run lengths each symbol codes a maximal run of
// one byte and is followed by the run length minus one, and a rank r is sent
// as (r - 1) mod 256, since a new run never repeats the byte at the front.
// The context of a symbol and of its run length is the byte before it.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace duv {

class SymbolEncoder {
  public:
    SymbolEncoder();

    // Appends the symbol stream of data[0..n) under parameterWord (mix weights
    // 0..4) to out. Returns false when a decision cannot be coded (a shift of
    // 0 can drive a model to certainty); out then holds garbage past its old size.
    // With giveUpAt, it stops and returns false as soon as out is sure to
    // reach giveUpAt bytes (its last byte is not 0, which the end of the
    // stream could drop): a caller that only wants a smaller stream than one
    // it has need not finish a larger one.
    bool Encode(const uint8_t* data, uint32_t n, uint32_t parameterWord, std::vector<uint8_t>& out,
                size_t giveUpAt = SIZE_MAX);

  private:
    // Word: BlockParameters, or a type whose constants are a word's fields.
    template <typename Word>
    bool EncodeUnder(const Word& p, const uint8_t* data, uint32_t n, std::vector<uint8_t>& out,
                     size_t giveUpAt);

    struct Models {
        uint16_t symbol[256];  // probabilities (writer/RangeEncoder.h)
        uint16_t length[32];
        uint16_t symbolContext[256][256];
        uint16_t lengthContext[256][32];
    };
    std::vector<Models> models;  // one element, on the heap
    // The context rows of the models are set to their start value when a
    // block first uses them, not all at the start of every block: a small
    // block meets few previous bytes. A row is fresh when its stamp is the
    // block's.
    uint32_t rowStamp[256] = {};
    uint32_t blockStamp = 0;
};

}  // namespace duv
