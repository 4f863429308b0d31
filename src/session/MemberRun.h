#pragma once
// Runs a command's members through the archive: on the calling thread with
// the sequential reader (one thread), or through the library's extraction
// engine on several. Either way the task sees the same calls in the same
// order with the same outcomes, all on the calling thread: Begin before a
// member (its destination, or none to decode and check only), End after it.
//
// A member whose Begin declines it is passed over. With the engine it is
// still decoded (its bytes are dropped): the members after it see the reader
// state the engine planned for, which gives the same bytes for every archive
// whose blocks stand on their own (every archive this project writes).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "session/ArchiveSession.h"
#include "stream/Stream.h"

namespace duv {

class MemberTask {
  public:
    virtual ~MemberTask() = default;
    // false: pass the member over; *destination null: decode and check only.
    virtual bool Begin(int32_t index, Stream** destination) = 0;
    virtual void End(int32_t index, MemberOutcome outcome, const std::string& detail) = 0;
    // Checked before every member: true ends the run (an interrupt, a full disk).
    virtual bool Stopped() const { return false; }
};

// A task of two functions, for commands whose steps fit in lambdas.
class FunctionTask : public MemberTask {
  public:
    using BeginFn = std::function<bool(int32_t, Stream**)>;
    using EndFn = std::function<void(int32_t, MemberOutcome, const std::string&)>;
    FunctionTask(BeginFn begin, EndFn end) : begin(std::move(begin)), end(std::move(end)) {}
    bool Begin(int32_t index, Stream** destination) override { return begin(index, destination); }
    void End(int32_t index, MemberOutcome outcome, const std::string& detail) override {
        end(index, outcome, detail);
    }

  private:
    BeginFn begin;
    EndFn end;
};

// threads 0: the cores this process may use.
void RunMembers(ArchiveSession& session, const std::vector<int32_t>& members, unsigned threads,
                MemberTask& task);

// The thread count a command runs with when the user names none.
unsigned DefaultThreadCount();

}  // namespace duv
