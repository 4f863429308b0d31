/*
 * Starts gca through the system shell and turns the run into a RunResult: a pipe carries standard
 * output, a file in the scratch folder carries standard error, and closing the pipe yields the
 * exit status. The file helpers work in binary mode, so tests compare exact bytes.
 */
#include "GcaProgram.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#endif

namespace duv::testing {
namespace fs = std::filesystem;

std::string Utf8(const fs::path& path) {
    std::u8string s = path.u8string();
    return std::string(s.begin(), s.end());
}

fs::path GcaProgram() {
    if (const char* given = std::getenv("GCA_TOOL")) return fs::path(given);
#ifdef _WIN32
    return fs::absolute("gca.exe");
#else
    return fs::absolute("gca");
#endif
}

std::string Quote(const fs::path& path) {
    return "\"" + Utf8(path) + "\"";
}

RunResult RunGca(const std::string& arguments, const fs::path& scratch, const fs::path& input) {
    // A pipe from popen carries one stream, so standard error goes to a file that the next run
    // with the same scratch folder overwrites.
    fs::path errFile = scratch / "stderr.txt";
    RunResult result;
#ifdef _WIN32
    // cmd.exe drops the outermost quotes of a command line that starts with one.
    std::string command = "\"" + Quote(GcaProgram()) + " " + arguments + " <" +
                          (input.empty() ? std::string("NUL") : Quote(input)) + " 2>" +
                          Quote(errFile) + "\"";
    // The length -1 makes the count include the terminating NUL.
    int n = MultiByteToWideChar(CP_UTF8, 0, command.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, command.c_str(), -1, wide.data(), n);
    FILE* pipe = _wpopen(wide.c_str(), L"rb");
#else
    // setsid: no controlling terminal, so a passphrase prompt cannot wait for one.
    std::string prefix = fs::exists("/usr/bin/setsid") ? "/usr/bin/setsid -w " : "";
    std::string command = prefix + Quote(GcaProgram()) + " " + arguments + " <" +
                          (input.empty() ? std::string("/dev/null") : Quote(input)) + " 2>" +
                          Quote(errFile);
    FILE* pipe = popen(command.c_str(), "r");
#endif
    // The status keeps its default of -1 here, which no exit code of a POSIX run equals.
    if (!pipe) return result;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, got);
#ifdef _WIN32
    result.status = _pclose(pipe);
#else
    int status = pclose(pipe);
    // On Linux, exit code 2 arrives as the wait status 512 and is unpacked to 2.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    // Read only after the close has waited for the command, when its messages are complete.
    result.err = ReadFile(errFile);
    return result;
}

std::map<std::string, std::string> ReadTree(const fs::path& root) {
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        // Folders are skipped, so an empty one leaves no trace in the map.
        if (!entry.is_regular_file()) continue;
        std::u8string name = fs::relative(entry.path(), root).generic_u8string();
        tree[std::string(name.begin(), name.end())] = ReadFile(entry.path());
    }
    return tree;
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace duv::testing
