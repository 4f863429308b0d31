/*
 * Draws a percentage, a bar and a label over one line of standard error by starting each drawing
 * with "\r". Update decides by the clock whether Draw runs. The shown flag records whether a bar
 * is on the line, so Clear can be called repeatedly, also from the destructor, and writes only
 * when there is something to erase.
 */
#include "tool/ProgressBar.h"

#include <cstdio>

#include "text/TextEscape.h"
#include "tool/Terminal.h"

namespace duv {
namespace {

constexpr auto kFirstDelay = std::chrono::milliseconds(500);
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr int kBarCells = 24;

}  // namespace

int DisplayWidth(char32_t c) {
    bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
                (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
                (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
    return wide ? 2 : 1;
}

ProgressBar::ProgressBar(bool enabled) : enabled(enabled), start(Clock::now()) {}

void ProgressBar::SetLabel(const CodePoints& text) {
    label = text;
}

void ProgressBar::Update(uint64_t done, uint64_t total) {
    if (!enabled) return;
    Clock::time_point now = Clock::now();
    if (now - start < kFirstDelay) return;
    // After Clear shown is false, so the next Update draws at once without waiting out the
    // interval.
    if (shown && now - lastDraw < kRedrawInterval) return;
    lastDraw = now;
    Draw(done, total);
}

void ProgressBar::Draw(uint64_t done, uint64_t total) {
    int percent = total ? static_cast<int>(done >= total ? 100 : done * 100 / total) : 0;
    // Rounded down: 50% fills 12 of the 24 cells and 99% fills 23, so the bar is full only at
    // 100%.
    int filled = percent * kBarCells / 100;
    std::string line = "\r";
    char head[16];
    std::snprintf(head, sizeof head, "%3d%% [", percent);
    line += head;
    line.append(static_cast<size_t>(filled), '#');
    line.append(static_cast<size_t>(kBarCells - filled), '-');
    line += "] ";

    // The label, escaped, cut to the room left on the line.
    int room = TerminalColumns() - 1 - (7 + kBarCells + 2);
    std::string shownLabel;
    int used = 0;
    for (char32_t c : label) {
        std::string piece = EscapeForTerminal(std::u32string_view(&c, 1));
        int width = piece[0] == '\\' ? static_cast<int>(piece.size()) : DisplayWidth(c);
        // Stops before a character that would not fit whole. On a narrow terminal room can be
        // negative, and then no label is shown.
        if (used + width > room) break;
        shownLabel += piece;
        used += width;
    }
    line += shownLabel;
    // The spaces cover what a longer label left behind from the previous drawing.
    if (room > used) line.append(static_cast<size_t>(room - used), ' ');
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    shown = true;
}

void ProgressBar::Clear() {
    if (!shown) return;
    std::string blank = "\r";
    blank.append(static_cast<size_t>(TerminalColumns() - 1), ' ');
    blank += "\r";
    std::fputs(blank.c_str(), stderr);
    std::fflush(stderr);
    shown = false;
}

}  // namespace duv
