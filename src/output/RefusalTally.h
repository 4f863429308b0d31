#pragma once
// Refusals of member names, of which only the first few are shown: an archive
// may hold millions of members that are refused the same way (7.8 million
// empty names fit in an 11 KB archive), and a line for each would bury
// everything else on the screen. The rest are counted for one closing line.
#include <cstddef>

namespace duv {

class RefusalTally {
  public:
    // As many as a screen shows beside the rest of a run's report.
    static constexpr size_t kShown = 20;

    // Counts one; true when it is among the first kShown, to be shown.
    bool Add() { return ++count <= kShown; }
    size_t Count() const { return count; }
    // The ones counted but not shown.
    size_t Hidden() const { return count > kShown ? count - kShown : 0; }

  private:
    size_t count = 0;
};

}  // namespace duv
