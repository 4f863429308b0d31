#pragma once
// Decoded blocks shared by every reader of one archive, bounded in bytes and
// evicted least recently used first. A block is named by its unit (a coded
// member, or the block sequence of a solid archive) and its ordinal there.
//
// Thread-safe. When several threads want the same missing block, one decodes
// it and the others wait for that result instead of decoding it again; a
// decode that throws leaves nothing behind and the exception reaches every
// waiting caller.
//
// The bound covers all the decoded bytes the cache is answerable for, each
// block counted with kBlockOverhead bytes for its bookkeeping (archives of
// many tiny members have blocks of a few bytes): the
// blocks it keeps, blocks it evicted that a caller still holds (until the
// last holder lets go), and for every decode in progress the size of the
// largest block seen so far.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace duv {

struct BlockKey {
    uint64_t unit;
    uint64_t ordinal;
    bool operator==(const BlockKey& other) const = default;
};

using DecodedBlock = std::shared_ptr<const std::vector<uint8_t>>;

struct BlockCacheStats {
    uint64_t hits = 0;
    uint64_t decodes = 0;  // blocks decoded because they were missing
    uint64_t evictions = 0;
    uint64_t failures = 0;   // decodes that threw
    uint64_t bytes = 0;      // bytes kept now, with kBlockOverhead for each block
    uint64_t heldBytes = 0;  // evicted, still held by callers
    uint64_t blocks = 0;     // blocks kept now
    uint64_t waiting = 0;    // callers waiting now for another caller's decode
};

class BlockCache {
  public:
    using Decoder = std::function<std::vector<uint8_t>()>;

    static constexpr uint64_t kBlockOverhead = 256;

    explicit BlockCache(uint64_t capacityBytes) : capacity(capacityBytes) {}
    BlockCache(const BlockCache&) = delete;
    BlockCache& operator=(const BlockCache&) = delete;

    // The block, decoded by decode when missing (on the calling thread).
    DecodedBlock Get(const BlockKey& key, const Decoder& decode);
    // The block when it is kept now, else null; counts as a use.
    DecodedBlock Peek(const BlockKey& key);
    bool Contains(const BlockKey& key);

    BlockCacheStats Stats();
    uint64_t Capacity() const { return capacity; }

  private:
    struct KeyHash {
        size_t operator()(const BlockKey& k) const {
            return std::hash<uint64_t>()(k.unit * 0x9E3779B97F4A7C15ull ^ k.ordinal);
        }
    };
    struct Slot {
        DecodedBlock block;  // null while it is being decoded
        std::list<BlockKey>::iterator use;
    };

    void Keep(const BlockKey& key, DecodedBlock block);  // with the lock held
    void Touch(Slot& slot);
    void ForgetReleased();  // drops held blocks nobody holds any more
    uint64_t Committed() const { return stats.bytes + stats.heldBytes + decoding * largestBlock; }

    const uint64_t capacity;
    uint64_t decoding = 0;      // decodes in progress
    uint64_t largestBlock = 0;  // bytes
    std::mutex lock;
    std::condition_variable decoded;
    std::unordered_map<BlockKey, Slot, KeyHash> slots;
    std::list<BlockKey> uses;  // most recent first; only decoded blocks
    std::list<std::pair<std::weak_ptr<const std::vector<uint8_t>>, uint64_t>> held;
    BlockCacheStats stats;
};

}  // namespace duv
