#pragma once
// Runs the built gca program the way a user does, in a fresh temporary
// folder, and collects its exit status and output.
#include <filesystem>
#include <map>
#include <string>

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

// "path" with its UTF-8 form in double quotes.
std::string Quote(const std::filesystem::path& path);

// Every file below root, by '/'-separated relative UTF-8 path, with its bytes.
std::map<std::string, std::string> ReadTree(const std::filesystem::path& root);

void WriteFile(const std::filesystem::path& path, const std::string& bytes);
std::string ReadFile(const std::filesystem::path& path);

}  // namespace duv::testing
