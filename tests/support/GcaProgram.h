#pragma once
// Runs the built gca program the way a user does, in a fresh temporary
// folder, and collects its exit status and output.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace duv::testing {

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

// The program under test: $GCA_TOOL, else gca next to the test's working
// folder (the build folder, where ctest runs the tests).
std::filesystem::path GcaProgram();

// Runs gca with arguments (already quoted where needed) with no terminal and
// no standard input, or with the file input as standard input.
RunResult RunGca(const std::string& arguments, const std::filesystem::path& scratch,
                 const std::filesystem::path& input = {});

#ifndef _WIN32
// Starts program (no shell between) with arguments and extra environment
// entries ("NAME=value"), no terminal, no standard input, its output going to
// files in scratch; returns its process id.
int StartProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                 const std::vector<std::string>& environment, const std::filesystem::path& scratch);
// Waits for it: status is the exit status, or 1000 + the signal that ended it.
RunResult WaitProgram(int pid, const std::filesystem::path& scratch);
// Waits until the program announces that it has reached a point (the fault
// shim creates the file then). Empty once it has; otherwise why not: the
// program ended first (it is left to WaitProgram), or a minute went by, a
// bound no loaded machine comes near.
std::string WaitForAnnouncement(int pid, const std::filesystem::path& file);
#endif

// "path" with its UTF-8 form in double quotes.
std::string Quote(const std::filesystem::path& path);

// Every file below root, by '/'-separated relative UTF-8 path, with its bytes.
std::map<std::string, std::string> ReadTree(const std::filesystem::path& root);

void WriteFile(const std::filesystem::path& path, const std::string& bytes);
std::string ReadFile(const std::filesystem::path& path);

// A program's output as lines, without their ends ("\n" or "\r\n").
std::vector<std::string> Lines(const std::string& text);

}  // namespace duv::testing
