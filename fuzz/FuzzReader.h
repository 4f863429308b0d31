#pragma once
// Drives the archive reader over one file the way a host does: open, list
// every name and size, extract the members. The reader's clean failures (a
// result of 0, GflException code 5 or 6) end a step quietly; anything else
// (a crash, another exception, an out-of-range code) reaches the fuzzer.
// Random access (the mount's and Python's open()) reads the first members too.
#include <cstdint>
#include <memory>
#include <vector>

#include "stream/ByteSource.h"
#include "stream/ByteString.h"

namespace duv {

// The passphrase the seed archives are enciphered with.
constexpr char kFuzzPassphrase[] = "fuzz passphrase";

// Members extracted per archive: the first ones and the last ones of a long
// table, so a huge table of tiny members does not slow every input down.
constexpr uint32_t kFuzzMembersFromStart = 48;
constexpr uint32_t kFuzzMembersFromEnd = 16;
// Members also read through random access, from the first on.
constexpr uint32_t kFuzzRandomAccessMembers = 4;
// A member larger than this is extracted into a sink that refuses the bytes
// beyond it (a short write), instead of into a buffer of its claimed size.
constexpr uint64_t kFuzzBufferLimit = 4u << 20;

class GcaArchive;

struct ReaderPass {
    bool answerZero;  // install a message handler that answers 0 to everything
    bool usePassphrase;
    ByteString passphrase;
};

// Opens source in reader (which keeps whatever work buffers it has), lists and
// extracts; then reads the first members through random access, in order
// and from a seek into the middle. The archive is closed again at the end, the
// buffers stay.
void ExerciseArchive(GcaArchive& reader, std::shared_ptr<const ByteSource> source,
                     const ReaderPass& pass);

// Aborts unless code is one the reader may throw.
void CheckExceptionCode(uint32_t code);

// Member index in full from the sequential reader into *out, or false when it
// fails or is larger than limit: the bytes a random-access reader of the same
// member may fail to give but must never differ from.
bool SequentialBytes(GcaArchive& reader, uint32_t index, uint64_t limit, std::vector<uint8_t>* out);

// The reader the random-access targets open every input in, made once: work
// buffers allocated, every message answered with 0, the seeds' passphrase.
GcaArchive& RandomAccessReference();

// Aborts unless a read of length bytes of member index from offset at, which
// gave got bytes into piece, gave what expected (the whole member from the
// sequential reader) holds there: all of it up to the member's end, the same bytes.
void CheckPiece(uint32_t index, uint64_t at, uint64_t length, uint64_t got, const uint8_t* piece,
                const std::vector<uint8_t>& expected);

}  // namespace duv
