#include "output/TemporaryName.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>

namespace duv {

// The generator is seeded once per process: an extraction makes one
// temporary per member.
NativeName RandomTemporaryName() {
    static std::mutex lock;
    static std::mt19937_64 generator = [] {
        std::random_device device;
        const uint64_t clock =
            uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
        return std::mt19937_64((uint64_t(device()) << 32 ^ device()) ^ clock);
    }();
    uint64_t value;
    {
        std::lock_guard<std::mutex> hold(lock);
        value = generator();
    }
    char text[32];
    std::snprintf(text, sizeof text, ".gca-%016llx.tmp", static_cast<unsigned long long>(value));
    return NativeName(text, text + std::strlen(text));
}

}  // namespace duv
