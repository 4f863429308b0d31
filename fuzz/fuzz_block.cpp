// Fuzz target: arbitrary bytes as blocks of member data. The first input byte
// chooses the path the rest takes (a coded block may ask for a megabyte of
// decoding, so each input takes one path only):
//   bit 1 clear: a sequence of blocks read through the reader's ReadBlock and
//     then skipped with SkipBlock, from a memory stream, as a compressed entry
//     table is read; bit 0 set: the reads are deciphered;
//   bit 1 set: one block held in a full block buffer, decoded by
//     BlockDecoder::DecodeBlock directly.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "archive/GcaArchive.h"
#include "codec/BlockDecoder.h"
#include "codec/BlockFormat.h"
#include "codec/BlockWorkspace.h"
#include "fuzz/FuzzReader.h"
#include "stream/GflException.h"
#include "stream/MemoryStream.h"

namespace {

using duv::GflException;

constexpr int kMaxBlocks = 8;

// The decoder's buffers for the direct DecodeBlock, made once.
struct DirectWorkspace {
    std::unique_ptr<uint8_t[]> block{new uint8_t[duv::kBlockBufferSize]()};
    std::unique_ptr<uint8_t[]> output{new uint8_t[duv::kOutputBufferSize]};
    duv::BlockWorkspace workspace;
    size_t used = 0;  // bytes of `block` the last input wrote
};

template <typename Step>
void UntilFailure(Step step) {
    try {
        for (int i = 0; i < kMaxBlocks; ++i) {
            if (!step()) break;
        }
    } catch (const GflException& e) {
        duv::CheckExceptionCode(e.code);
    }
}

void ThroughReader(const uint8_t* bytes, size_t size, bool decrypt) {
    // Made once (see fuzz_archive.cpp on the LZP table that carries over).
    static duv::GcaArchive* reader = [] {
        auto* r = new duv::GcaArchive;
        r->AllocateBuffers();
        return r;
    }();
    static std::unique_ptr<uint8_t[]> destination(new uint8_t[duv::kOutputBufferSize]);
    duv::MemoryStream source;
    source.Attach(bytes, uint32_t(size));
    auto key = duv::ByteString(duv::kFuzzPassphrase);
    if (decrypt) reader->StartDecrypting(key);
    UntilFailure([&] {
        reader->ReadBlock(destination.get(), source);
        return source.Tell() < int64_t(size);
    });
    source.Seek(0);
    if (decrypt) reader->StartDecrypting(key);
    UntilFailure([&] {
        reader->SkipBlock(source);
        return source.Tell() < int64_t(size);
    });
    reader->StopDecrypting();
}

void Direct(const uint8_t* bytes, size_t size) {
    static DirectWorkspace* w = new DirectWorkspace;
    size = std::min<size_t>(size, duv::kBlockBufferSize);
    std::memset(w->block.get(), 0, w->used);
    std::memcpy(w->block.get(), bytes, size);
    w->used = size;
    w->workspace.ResetLzpTable();
    duv::BlockDecoder decoder = w->workspace.Decoder();
    try {
        decoder.DecodeBlock(w->output.get(), w->block.get());
    } catch (const GflException& e) {
        duv::CheckExceptionCode(e.code);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    if ((data[0] & 2) == 0) {
        ThroughReader(data + 1, size - 1, (data[0] & 1) != 0);
    } else {
        Direct(data + 1, size - 1);
    }
    return 0;
}
