/*
 * Builds each message as one string, the longer overloads joining their parts with ": ", and
 * writes it with a single call.
 */
#include "tool/Diagnostics.h"

#include <cstdio>

#include "tool/ProgressBar.h"

namespace duv {
namespace {

ProgressBar* activeBar = nullptr;

}  // namespace

void SetActiveProgressBar(ProgressBar* bar) {
    activeBar = bar;
}

void PrintError(const std::string& line) {
    if (activeBar) activeBar->Clear();
    // Keeps earlier standard output ahead of the message when both streams share a terminal.
    std::fflush(stdout);
    std::string text = "gca: " + line + "\n";
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

void PrintError(const std::string& archive, const std::string& line) {
    PrintError(archive + ": " + line);
}

void PrintError(const std::string& archive, const std::string& member, const std::string& line) {
    PrintError(archive + ": " + member + ": " + line);
}

}  // namespace duv
