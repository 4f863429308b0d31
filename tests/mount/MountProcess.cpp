/*
 * Starts the mount program as a child process, waits until the kernel lists its mount point, and
 * later unmounts and reaps it. Start records the child's pid and the file taking its standard
 * error, which the other methods rely on. While pid is positive the child is still to be reaped;
 * once waitpid has returned it, pid becomes -1 and status keeps the decoded result, so later waits
 * answer from there. The destructor cleans up whatever a test left mounted or running.
 */
#include "MountProcess.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/GcaProgram.h"

namespace duv::testing {
namespace fs = std::filesystem;

// The fifth field of a mountinfo line is the mount point, with symlinks already resolved, so the
// path is made canonical before comparing.
bool IsMountPoint(const fs::path& path) {
    std::error_code ec;
    const fs::path canonical = fs::weakly_canonical(path, ec);
    std::ifstream in("/proc/self/mountinfo");
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point;
        fields >> id >> parent >> device >> root >> point;
        if (point == canonical.string()) return true;
    }
    return false;
}

namespace {

pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
            const fs::path& errorFile) {
    // Everything the child needs is made before fork: after it, in a process
    // with threads, the child may only call what is async-signal-safe.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> env;
    for (char** e = environ; *e != nullptr; ++e) env.push_back(*e);
    for (const std::string& e : environment) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
    const std::string errorPath = errorFile.empty() ? "/dev/null" : errorFile.string();
    pid_t child = fork();
    // A failed fork also returns here, as -1.
    if (child != 0) return child;
    // The child: no terminal, no input, standard error to the file.
    int in = open("/dev/null", O_RDONLY);
    int err = open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in >= 0) dup2(in, 0);
    if (err >= 0) dup2(err, 2);
    // A session of its own keeps the terminal's Ctrl-C from reaching the child.
    setsid();
    execve(args[0], args.data(), env.data());
    // Reached when execve fails. _exit skips the exit handlers and stdio buffers copied from the
    // parent; 127 is the shell's code for a command not found.
    _exit(127);
}

// Follows the shell's convention: exit code 3 gives 3, death by SIGKILL (9) gives 137.
int Decode(int raw) {
    if (WIFEXITED(raw)) return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
    return -1;
}

}  // namespace

int RunProgram(const std::vector<std::string>& argv) {
    pid_t child = Spawn(argv, {}, {});
    int raw = 0;
    if (child < 0 || waitpid(child, &raw, 0) != child) return -1;
    return Decode(raw);
}

bool MountProcess::Start(const fs::path& archive, const fs::path& point,
                         const std::vector<std::string>& arguments, const fs::path& scratch,
                         const std::vector<std::string>& environment, std::string* error) {
    mountpoint = point;
    // Process id and object address keep apart the files of mounts that share a scratch folder.
    errorFile = scratch / ("mount-stderr-" + std::to_string(getpid()) + "-" +
                           std::to_string(reinterpret_cast<uintptr_t>(this)) + ".txt");
    std::vector<std::string> argv = {GcaProgram().string(), "mount", archive.string(),
                                     point.string(), "-f"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    pid = Spawn(argv, environment, errorFile);
    // A bound no loaded machine comes near; the usual wait is a few milliseconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < deadline) {
        if (IsMountPoint(point)) return true;
        int raw = 0;
        // A child that ends before mounting stops the wait at once, and its standard error becomes
        // the error text.
        if (waitpid(pid, &raw, WNOHANG) == pid) {
            status = Decode(raw);
            pid = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (error != nullptr) {
        *error = Stderr();
        // A positive pid here means the child is still running; it is left for the destructor to
        // end.
        if (pid > 0) *error += "(the mount did not appear within a minute)";
    }
    return false;
}

void MountProcess::Signal(int signal) const {
    // The guard matters: kill with pid -1 would signal every process the user may signal.
    if (pid > 0) kill(pid, signal);
}

int MountProcess::Wait() {
    const int ended = WaitFor(60);
    if (ended == -1) ADD_FAILURE() << "gca mount did not end within a minute";
    return ended;
}

// Returns -1 on timeout and leaves pid set, so the wait can be repeated.
int MountProcess::WaitFor(double timeoutSeconds) {
    if (pid <= 0) return status;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    while (std::chrono::steady_clock::now() < deadline) {
        int raw = 0;
        if (waitpid(pid, &raw, WNOHANG) == pid) {
            status = Decode(raw);
            pid = -1;
            return status;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

bool MountProcess::Unmount() {
    return RunProgram({"/usr/bin/fusermount3", "-u", mountpoint.string()}) == 0;
}

std::string MountProcess::Stderr() const {
    std::ifstream in(errorFile);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

MountProcess::~MountProcess() {
    // A busy mount refuses the plain unmount; -z detaches it at once and finishes when its last
    // user is gone.
    if (!mountpoint.empty() && IsMountPoint(mountpoint) && !Unmount())
        RunProgram({"/usr/bin/fusermount3", "-u", "-z", mountpoint.string()});
    if (pid > 0 && WaitFor(60) < 0) {
        kill(pid, SIGKILL);
        // Reaps the killed child, which would otherwise stay a zombie.
        WaitFor(60);
    }
    std::error_code ec;
    if (!errorFile.empty()) fs::remove(errorFile, ec);
}

}  // namespace duv::testing
