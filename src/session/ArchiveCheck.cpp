#include "session/ArchiveCheck.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <numeric>
#include <system_error>
#include <thread>

#include "platform/ThreadGroup.h"
#include "session/MemberRun.h"
#include "session/PassphrasePolicy.h"

namespace duv {
namespace fs = std::filesystem;

namespace {

unsigned WorkerCount(unsigned asked, size_t members) {
    unsigned n = asked;
    if (n == 0) n = std::min(std::max(std::thread::hardware_concurrency(), 1u), kMaxCheckWorkers);
    return unsigned(std::max<size_t>(1, std::min<size_t>(n, members)));
}

}  // namespace

CheckResult CheckArchive(const fs::path& archive, const ByteString& passphrase, unsigned workers) {
    const NoPassphrase never;  // OpenWith does not ask
    CheckResult result;
    ArchiveSession first(archive, never);
    if (!first.OpenWith(passphrase, &result.openError)) return result;
    result.opened = true;

    if (first.Reader().IsSolid()) {
        // One run through the blocks in table order, as gca test makes it:
        // decoding each member from its own block would decode the bytes
        // of every block once for each member that starts in it.
        std::vector<int32_t> all(size_t(first.Count()));
        std::iota(all.begin(), all.end(), 0);
        FunctionTask task(
            [](int32_t, Stream** destination) {
                *destination = nullptr;
                return true;
            },
            [&](int32_t index, MemberOutcome outcome, const std::string& detail) {
                if (outcome == MemberOutcome::Ok) return;
                CheckFailure failure{index, first.Reader().GetEntryName(index),
                                     DescribeOutcome(outcome)};
                if (!detail.empty()) failure.text += " (" + detail + ")";
                result.failures.push_back(std::move(failure));
            });
        RunMembers(first, all, workers ? workers : DefaultThreadCount(), task);
        return result;
    }

    // Largest members first, so that no large one is left to run alone at the end.
    std::vector<int32_t> order(size_t(first.Count()));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
        return first.Reader().GetEntryInfo(a).size > first.Reader().GetEntryInfo(b).size;
    });

    std::atomic<size_t> next{0};
    std::mutex lock;
    std::exception_ptr thrown;
    auto work = [&](ArchiveSession& session) {
        try {
            for (size_t at = next++; at < order.size(); at = next++) {
                std::string detail;
                const MemberOutcome outcome = session.Extract(order[at], nullptr, &detail);
                if (outcome == MemberOutcome::Ok) continue;
                CheckFailure failure{order[at], session.Reader().GetEntryName(order[at]),
                                     DescribeOutcome(outcome)};
                if (!detail.empty()) failure.text += " (" + detail + ")";
                std::lock_guard<std::mutex> hold(lock);
                result.failures.push_back(std::move(failure));
            }
        } catch (...) {
            std::lock_guard<std::mutex> hold(lock);
            if (!thrown) thrown = std::current_exception();
            next = order.size();
        }
    };
    auto helper = [&]() {
        ArchiveSession session(archive, never);
        std::string error;
        if (session.OpenWith(passphrase, &error)) work(session);
        // A reader that cannot open leaves its share to the others.
    };

    ThreadGroup helpers;
    const unsigned count = WorkerCount(workers, order.size());
    try {
        helpers.Start(count - 1, [&](unsigned) { helper(); });
    } catch (const std::system_error&) {
        // Fewer threads than asked for: the ones running share the work.
    }
    work(first);
    helpers.Join();
    if (thrown) std::rethrow_exception(thrown);
    std::sort(result.failures.begin(), result.failures.end(),
              [](const CheckFailure& a, const CheckFailure& b) { return a.index < b.index; });
    return result;
}

}  // namespace duv
