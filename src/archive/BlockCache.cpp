/*
 * Serves decoded blocks from a map and runs the caller's decoder for a missing one outside the
 * lock, so other keys stay reachable meanwhile. A slot with a null block marks a decode in
 * progress, and callers wanting that key sleep until it ends. Finished blocks pass through Keep,
 * which evicts from the old end of the use list to respect the capacity.
 */
#include "archive/BlockCache.h"

#include <algorithm>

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
        ++stats.waiting;
        // A waiter that wakes to find the slot gone, after a failure or a block that did not fit,
        // decodes it itself.
        decoded.wait(guard);
        --stats.waiting;
    }
    slots.emplace(key, Slot{nullptr, uses.end()});
    ++stats.decodes;
    ++decoding;
    guard.unlock();

    DecodedBlock block;
    try {
        block = std::make_shared<const std::vector<uint8_t>>(decode());
    } catch (...) {
        guard.lock();
        --decoding;
        ++stats.failures;
        slots.erase(key);
        decoded.notify_all();
        throw;
    }
    guard.lock();
    // Must precede Keep, or this block would be charged twice: as a pending decode and by its own
    // size.
    --decoding;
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
    // Also true during a decode, when Peek returns null.
    return slots.count(key) != 0;
}

BlockCacheStats BlockCache::Stats() {
    std::lock_guard<std::mutex> guard(lock);
    return stats;
}

void BlockCache::Touch(Slot& slot) {
    // Splicing relinks the node, so slot.use stays valid.
    uses.splice(uses.begin(), uses, slot.use);
}

void BlockCache::ForgetReleased() {
    for (auto it = held.begin(); it != held.end();) {
        if (it->first.expired()) {
            stats.heldBytes -= it->second;
            it = held.erase(it);
        } else {
            ++it;
        }
    }
}

void BlockCache::Keep(const BlockKey& key, DecodedBlock block) {
    const uint64_t size = block->size() + kBlockOverhead;
    largestBlock = std::max(largestBlock, size);
    // Make room from the least recently used end. A victim that a caller
    // still holds goes on counting until it is let go. A block that does not
    // fit beside what must stay is handed out but not kept.
    ForgetReleased();
    // With capacity 1000 and two kept blocks counting 400 each, a third of 400 evicts the oldest;
    // if a caller still holds that one, the sum stays 800 and the second goes too.
    while (!uses.empty() && Committed() + size > capacity) {
        auto victim = slots.find(uses.back());
        const uint64_t victimSize = victim->second.block->size() + kBlockOverhead;
        stats.bytes -= victimSize;
        if (victim->second.block.use_count() > 1) {
            held.emplace_back(victim->second.block, victimSize);
            stats.heldBytes += victimSize;
        }
        --stats.blocks;
        ++stats.evictions;
        slots.erase(victim);
        uses.pop_back();
    }
    if (Committed() + size > capacity) {
        // Drops Get's null placeholder, which would leave later callers waiting forever.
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
