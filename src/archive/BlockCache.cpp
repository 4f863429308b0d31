#include "archive/BlockCache.h"

namespace duv {

DecodedBlock BlockCache::Get(const BlockKey& key, const Decoder& decode) {
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
        auto found = slots.find(key);
        if (found == slots.end()) break;
        if (found->second.block) {
            ++stats.hits;
            Touch(found->second);
            return found->second.block;
        }
        // Another thread decodes it: wait, then look again (it may have failed).
        decoded.wait(guard);
    }
    slots.emplace(key, Slot{nullptr, uses.end()});
    ++stats.decodes;
    guard.unlock();

    DecodedBlock block;
    try {
        block = std::make_shared<const std::vector<uint8_t>>(decode());
    } catch (...) {
        guard.lock();
        ++stats.failures;
        slots.erase(key);
        decoded.notify_all();
        throw;
    }
    guard.lock();
    Keep(key, block);
    decoded.notify_all();
    return block;
}

DecodedBlock BlockCache::Peek(const BlockKey& key) {
    std::lock_guard<std::mutex> guard(lock);
    auto found = slots.find(key);
    if (found == slots.end() || !found->second.block) return nullptr;
    ++stats.hits;
    Touch(found->second);
    return found->second.block;
}

bool BlockCache::Contains(const BlockKey& key) {
    std::lock_guard<std::mutex> guard(lock);
    return slots.count(key) != 0;
}

BlockCacheStats BlockCache::Stats() {
    std::lock_guard<std::mutex> guard(lock);
    return stats;
}

void BlockCache::Touch(Slot& slot) {
    uses.splice(uses.begin(), uses, slot.use);
}

void BlockCache::Keep(const BlockKey& key, DecodedBlock block) {
    const uint64_t size = block->size();
    // Make room from the least recently used end. A block larger than the
    // whole cache is handed out but not kept.
    while (!uses.empty() && stats.bytes + size > capacity) {
        auto victim = slots.find(uses.back());
        stats.bytes -= victim->second.block->size();
        --stats.blocks;
        ++stats.evictions;
        slots.erase(victim);
        uses.pop_back();
    }
    if (size > capacity) {
        slots.erase(key);
        return;
    }
    uses.push_front(key);
    Slot& slot = slots[key];
    slot.block = std::move(block);
    slot.use = uses.begin();
    stats.bytes += size;
    ++stats.blocks;
}

}  // namespace duv
