/*
 * Worker threads read one byte from upcoming blocks through the shared reader, which leaves those
 * blocks decoded in its cache. Ahead turns a member position into block jobs under the lock, and
 * Work takes them off the queue in order. A block's key stays in pending from queueing until its
 * read ends, so repeated hints for overlapping ranges do not queue it twice.
 */
#include "browse/BlockPrefetch.h"

#include <algorithm>

namespace duv {

BlockPrefetch::BlockPrefetch(RandomAccessReader& reader, unsigned threadCount, unsigned depth)
    : reader(reader), depth(depth) {
    threads.Start(threadCount, [this](unsigned) { Work(); });
}

BlockPrefetch::~BlockPrefetch() {
    {
        std::lock_guard<std::mutex> hold(lock);
        stopping = true;
        queue.clear();
    }
    wake.notify_all();
    // Join must finish before any member is destroyed, since a worker may still be reading a block
    // and will take the lock afterwards.
    threads.Join();
}

void BlockPrefetch::Ahead(int32_t entry, uint64_t offset) {
    MemberBlockSource& source = reader.Source();
    try {
        const MemberBlockSource::Span span = source.MemberSpan(entry);
        if (offset >= span.size) return;
        const auto starts = source.BlockStarts(span.unit);
        const uint64_t at = span.start + offset;
        // upper_bound finds the first start beyond the position, so the block before it holds the
        // byte: with starts 0, 100, 200 and position 150 it gives index 2, hence block 1.
        const uint64_t ordinal =
            uint64_t(std::upper_bound(starts->begin(), starts->end(), at) - starts->begin()) - 1;
        const uint64_t blocks = starts->size() - 1;
        std::lock_guard<std::mutex> hold(lock);
        for (uint64_t k = ordinal + 1; k <= ordinal + depth && k < blocks; ++k) {
            const uint64_t first = (*starts)[k];
            if (first >= span.start + span.size) break;  // the member ends before it
            if (queue.size() >= kQueueLimit) break;
            if (pending.count({span.unit, k}) != 0 || reader.Cache().Contains({span.unit, k}))
                continue;
            pending.insert({span.unit, k});
            // This cannot wrap below zero: block k starts after the position asked for, which
            // itself is not before span.start.
            queue.push_back({entry, span.unit, k, first - span.start});
        }
    } catch (const DamagedBlock&) {
        return;  // the read that needs the layout reports it
    }
    wake.notify_all();
}

void BlockPrefetch::Work() {
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> hold(lock);
            wake.wait(hold, [&] { return stopping || !queue.empty(); });
            if (stopping) return;
            job = queue.front();
            queue.pop_front();
        }
        try {
            // One byte of the block is enough to have it decoded and kept.
            uint8_t byte;
            reader.Read(job.entry, job.offset, &byte, 1);
        } catch (...) {
            // Damage is the business of the read that needs the block.
        }
        std::lock_guard<std::mutex> hold(lock);
        pending.erase({job.unit, job.ordinal});
    }
}

}  // namespace duv
