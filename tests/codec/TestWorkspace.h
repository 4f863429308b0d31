#pragma once
// The reader's decoder buffers, allocated as the reader allocates them, with a
// BlockDecoder over them that records every progress report.
#include <cstdint>
#include <memory>
#include <vector>

#include "codec/BlockDecoder.h"
#include "codec/BlockFormat.h"

namespace duv::test {

struct TestWorkspace {
    std::vector<uint8_t> bwt = std::vector<uint8_t>(kMaxBwtLength);
    std::vector<uint8_t> literal = std::vector<uint8_t>(kMaxBwtLength);
    std::vector<uint32_t> transform = std::vector<uint32_t>(kTransformWords);
    std::vector<int32_t> lzp = std::vector<int32_t>(kLzpTableBytes / 4);
    std::unique_ptr<DecoderModels> models = std::make_unique<DecoderModels>();
    std::vector<uint64_t> reports;
    BlockDecoder decoder{Buffers(), &Record, this};

    TestWorkspace() { ClearLzpTable(lzp.data()); }

    DecoderWorkspace Buffers() {
        return {bwt.data(), literal.data(), transform.data(), lzp.data(), models.get()};
    }

    // Decodes a block held in a buffer of the reader's block-buffer size.
    std::vector<uint8_t> Decode(const std::vector<uint8_t>& block, uint32_t* result = nullptr) {
        std::vector<uint8_t> buffer(kBlockBufferSize);
        std::copy(block.begin(), block.end(), buffer.begin());
        std::vector<uint8_t> out(kOutputBufferSize);
        reports.clear();
        uint32_t size = decoder.DecodeBlock(out.data(), buffer.data());
        if (result != nullptr) *result = size;
        out.resize(size);
        return out;
    }

    static void Record(void* context, uint64_t value) {
        static_cast<TestWorkspace*>(context)->reports.push_back(value);
    }
};

}  // namespace duv::test
