#pragma once
// Progress of the block being decoded: a byte figure that restarts at 0 with
// each block and is handed to the reader's callback at every report point.
#include <cstdint>

namespace duv {

using BlockProgressFn = void (*)(void* context, uint64_t blockProgress);

struct ProgressCounter {
    BlockProgressFn callback = nullptr;
    void* context = nullptr;
    uint64_t value = 0;

    void Set(uint64_t v) {
        value = v;
        Report();
    }
    void Add(uint64_t v) {
        value += v;
        Report();
    }
    void Report() const {
        if (callback != nullptr) callback(context, value);
    }
};

}  // namespace duv
