#pragma once
// A block workspace as the reader has one, with a BlockDecoder over it that records every progress
// report.
#include <cstdint>
#include <memory>
#include <vector>

#include "codec/BlockDecoder.h"
#include "codec/BlockFormat.h"
#include "codec/BlockWorkspace.h"

namespace duv::test {

struct TestWorkspace {
    BlockWorkspace workspace;
    std::vector<uint64_t> reports;
    BlockDecoder decoder = workspace.Decoder(&Record, this);

    uint8_t* BwtBuffer() { return workspace.BwtBuffer(); }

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
