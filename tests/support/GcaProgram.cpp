/*
 * Launches a program for the tests in two ways and gathers what it printed. RunGca goes through a
 * shell and blocks until the end, taking standard output from a pipe and standard error from a
 * file. On POSIX systems a program can also be spawned directly, watched while it runs and
 * collected later by its process id. Both ways use fixed file names in the scratch folder, so runs
 * that overlap in time need a folder each.
 */
#include "support/GcaProgram.h"

#include <fcntl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;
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
    // A bare "gca" would make the shell search PATH; the absolute path pins the one in the current
    // folder.
    return fs::absolute("gca");
#endif
}

std::string Quote(const fs::path& path) {
    return "\"" + Utf8(path) + "\"";
}

RunResult RunGca(const std::string& arguments, const fs::path& scratch, const fs::path& input) {
    fs::path errFile = scratch / "stderr.txt";
    RunResult result;
#ifdef _WIN32
    // cmd.exe drops the outermost quotes of a command line that starts with one.
    std::string command = "\"" + Quote(GcaProgram()) + " " + arguments + " <" +
                          (input.empty() ? std::string("NUL") : Quote(input)) + " 2>" +
                          Quote(errFile) + "\"";
    // The first call only measures. Length -1 counts the terminating null too, so n includes it
    // and the wide string ends properly.
    int n = MultiByteToWideChar(CP_UTF8, 0, command.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, command.c_str(), -1, wide.data(), n);
    FILE* pipe = _wpopen(wide.c_str(), L"rb");
#else
    // setsid: no controlling terminal, so a passphrase prompt cannot wait for one.
    std::string prefix = fs::exists("/usr/bin/setsid") ? "/usr/bin/setsid -w " : "";
    // With -w, setsid waits and passes on the program's exit status even when it has to fork.
    std::string command = prefix + Quote(GcaProgram()) + " " + arguments + " <" +
                          (input.empty() ? std::string("/dev/null") : Quote(input)) + " 2>" +
                          Quote(errFile);
    FILE* pipe = popen(command.c_str(), "r");
#endif
    // The status stays -1 and both texts stay empty when no shell could be started.
    if (!pipe) return result;
    char buffer[4096];
    // The pipe is drained before it is closed, so a program with much output is not cut off;
    // appending by count keeps null bytes.
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, got);
#ifdef _WIN32
    result.status = _pclose(pipe);
#else
    int status = pclose(pipe);
    // A wait status packs exit code and signal together, so the code has to be unpacked; -1 stands
    // for an end without an exit code.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    // Only now has the command ended, so its error file is complete.
    result.err = ReadFile(errFile);
    return result;
}

#ifndef _WIN32
int StartProgram(const fs::path& program, const std::vector<std::string>& arguments,
                 const std::vector<std::string>& environment, const fs::path& scratch) {
    std::vector<std::string> args{program.string()};
    args.insert(args.end(), arguments.begin(), arguments.end());
    // These pointers lead into the strings of args, which must not change until the spawn is done;
    // the same holds for envp and env.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.insert(env.end(), environment.begin(), environment.end());
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    const std::string out = (scratch / "stdout.txt").string();
    const std::string err = (scratch / "stderr.txt").string();
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    // Truncating drops the output of an earlier run in the same folder.
    posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);  // no terminal to prompt on
    pid_t pid = -1;
    // posix_spawn returns an error number and does not search PATH. On failure the id becomes -1,
    // which WaitProgram takes as nothing to wait for.
    if (posix_spawn(&pid, argv[0], &files, &attributes, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    return pid;
}

RunResult WaitProgram(int pid, const fs::path& scratch) {
    RunResult result;
    int status = 0;
    // The test for a positive id matters: waitpid(-1) would collect any child of the test process.
    if (pid > 0 && waitpid(pid, &status, 0) == pid) {
        // Signal 9 gives 1009, which cannot be mistaken for an exit status, as those end at 255.
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    }
    result.out = ReadFile(scratch / "stdout.txt");
    result.err = ReadFile(scratch / "stderr.txt");
    return result;
}

std::string WaitForAnnouncement(int pid, const fs::path& file) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    for (;;) {
        // Looking for the file before the process means that a program which announced itself and
        // ended during the last pause still counts as having got there.
        if (fs::exists(file)) return {};
        // Zeroed so that si_pid does not match by chance: with WNOHANG, waitid also returns 0
        // while the program is still running.
        siginfo_t info{};
        // WNOWAIT: an ended program stays a zombie for WaitProgram to collect.
        if (waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
            info.si_pid == pid) {
            return "the program ended before it got there";
        }
        if (std::chrono::steady_clock::now() > deadline)
            return "it did not get there within a minute";
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}
#endif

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
    // The temporary stream closes at the end of this statement, so the bytes are written out
    // before the function returns.
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadFile(const fs::path& path) {
    // A file that cannot be opened reads as an empty string, not as an error.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A final line end adds no empty line: "a\r\nb\n" gives "a" and "b".
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

}  // namespace duv::testing
