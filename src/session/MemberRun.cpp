#include "session/MemberRun.h"

#include <atomic>
#include <optional>

#include "archive/ExtractionEngine.h"
#include "output/CleanupRegistry.h"
#include "session/MemberSink.h"
#include "stream/ReadFailure.h"

namespace duv {
namespace {

// The engine's deliveries for one member at a time, through the session's own
// MemberSink (which takes no byte past the member's size), with the outcome
// concluded as for the sequential reader (ConcludeMember).
class TaskSink : public ExtractionSink {
  public:
    TaskSink(ArchiveSession& session, MemberTask& task) : session(session), task(task) {}

    size_t begun = 0;  // members the engine has begun

    void Begin(uint32_t member) override {
        ++begun;
        Stream* destination = nullptr;
        taking = !task.Stopped() && task.Begin(int32_t(member), &destination);
        if (task.Stopped()) stop = true;
        size = session.Reader().GetEntryInfo(int32_t(member)).size;
        sink.emplace(destination, size);
    }
    void Write(uint32_t, const uint8_t* bytes, size_t count) override {
        if (!taking) return;
        if (sink->Write(bytes, uint32_t(count)) < count) {
            throw ReadFailure(ReadError::ShortWrite, "the destination took fewer bytes");
        }
        if (session.Progress()) session.Progress()(sink->Taken(), size);
    }
    void End(uint32_t member, const ReadResult& result) override {
        if (!taking) return;
        std::string detail;
        const MemberOutcome outcome =
            ConcludeMember(result, *sink, size, session.Reader().IsEncrypted() != 0, &detail);
        task.End(int32_t(member), outcome, detail);
        if (task.Stopped()) stop = true;
    }

    std::atomic<bool> stop{false};

  private:
    ArchiveSession& session;
    MemberTask& task;
    bool taking = false;
    uint64_t size = 0;
    std::optional<MemberSink> sink;
};

// A process's interrupt requests a stop through the cleanup registry.
bool Interrupted() {
    return cleanup::StopRequested();
}

void RunSequentially(ArchiveSession& session, const std::vector<int32_t>& members,
                     MemberTask& task) {
    for (int32_t i : members) {
        if (task.Stopped()) break;
        Stream* destination = nullptr;
        if (!task.Begin(i, &destination)) continue;
        std::string detail;
        const MemberOutcome outcome = session.Extract(i, destination, &detail);
        task.End(i, outcome, detail);
    }
}

}  // namespace

unsigned DefaultThreadCount() {
    return ExtractionEngine::DefaultThreads();
}

void RunMembers(ArchiveSession& session, const std::vector<int32_t>& members, unsigned threads,
                MemberTask& task) {
    if (threads == 0) threads = DefaultThreadCount();
    GcaArchive& reader = session.Reader();
    std::vector<uint32_t> list(members.begin(), members.end());
    if (!ExtractionEngine::Gains(*reader.Snapshot(), list, threads)) {
        return RunSequentially(session, members, task);
    }
    ExtractionEngine engine(reader.Source(), reader.Snapshot(), reader.SolidIndex());
    TaskSink sink(session, task);
    EngineOptions options;
    options.threads = threads;
    options.interrupted = &Interrupted;
    options.cancel = &sink.stop;
    options.lzpTable = reader.LzpTable();
    const ReadResult run = engine.Run(list, sink, options);
    // A run that could not go on (no memory for its threads) leaves the
    // members it did not begin to the sequential reader.
    if (!run.Ok() && run.error != ReadError::Cancelled && sink.begun < members.size()) {
        RunSequentially(session, {members.begin() + sink.begun, members.end()}, task);
    }
}

}  // namespace duv
