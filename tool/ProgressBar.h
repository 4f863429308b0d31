#pragma once
// A one-line progress bar on standard error for work that takes more than a
// moment: it appears only after the first half second, redraws at most ten
// times a second, and erases itself before any message and at the end. It
// draws nothing unless enabled (the tool enables it only when standard error
// is a terminal and -q is not given).
#include <chrono>
#include <cstdint>
#include <string>

#include "text/Utf8.h"

namespace duv {

class ProgressBar {
  public:
    explicit ProgressBar(bool enabled);
    ~ProgressBar() { Clear(); }
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    // The text after the bar, normally the member being worked on.
    void SetLabel(const CodePoints& label);
    void Update(uint64_t done, uint64_t total);
    // Erases the bar (it comes back with the next Update).
    void Clear();

  private:
    void Draw(uint64_t done, uint64_t total);

    using Clock = std::chrono::steady_clock;
    bool enabled;
    bool shown = false;
    Clock::time_point start;
    Clock::time_point lastDraw;
    CodePoints label;
};

// Terminal columns a code point takes (2 for East Asian wide characters).
int DisplayWidth(char32_t c);

}  // namespace duv
