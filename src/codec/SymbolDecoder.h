#pragma once
// First stage of a coded block: the range-coded symbol stream, through
// move-to-front and run lengths, gives the last column of the Burrows-Wheeler
// transform.
//
// Each symbol is an 8-bit bit tree; with run lengths on, a length code
// follows it and the byte is written run + 1 times (a run of 2^31 or more,
// negative as a signed 32-bit value, writes nothing). With move-to-front on
// the symbol is a rank into a table of the 256 byte values, offset by one when
// run lengths are on (so 255 means rank 0). Context models are indexed by the
// byte before the current symbol.
#include <cstdint>

#include "codec/DecoderModels.h"
#include "codec/ProgressCounter.h"
#include "stream/MemoryStream.h"

namespace duv {

class SymbolDecoder {
  public:
    SymbolDecoder(DecoderModels& models, ProgressCounter& progress)
        : models(models), progress(progress) {}

    // Writes exactly n bytes to out, and to counts[c] (256 words) how many of
    // them are c; throws ReadFailure(Corrupt) when a run would carry the output
    // past n, or the parameter word asks for a mixing weight above 4.
    void Decode(uint8_t* out, MemoryStream& coded, uint32_t n, uint32_t parameterWord,
                uint32_t* counts);

  private:
    DecoderModels& models;
    ProgressCounter& progress;
};

}  // namespace duv
