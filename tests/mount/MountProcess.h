#pragma once
// Runs "gca mount ... -f" as a child process against the kernel's FUSE
// module, waits until the mount is there, and makes sure it is gone again:
// the destructor unmounts (lazily when it must) and reaps the child even when
// a test failed half way.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace duv::testing {

// Whether path is a mount point now (from /proc/self/mountinfo).
bool IsMountPoint(const std::filesystem::path& path);

class MountProcess {
  public:
    MountProcess() = default;
    ~MountProcess();
    MountProcess(const MountProcess&) = delete;
    MountProcess& operator=(const MountProcess&) = delete;

    // gca mount ARCHIVE MOUNTPOINT -f ARGUMENTS..., with environment additions
    // NAME=VALUE. True once the mount point is mounted; false (and the
    // child's standard error in *error) when the child ended first or the
    // mount did not appear within a minute.
    bool Start(const std::filesystem::path& archive, const std::filesystem::path& mountpoint,
               const std::vector<std::string>& arguments, const std::filesystem::path& scratch,
               const std::vector<std::string>& environment = {}, std::string* error = nullptr);

    pid_t Pid() const { return pid; }
    void Signal(int signal) const;
    // The exit status once the child ends (128 + signal when killed); -1,
    // reported as a failure of its own, when it has not ended within a minute.
    int Wait();
    // fusermount3 -u; true when it succeeded.
    bool Unmount();
    std::string Stderr() const;

  private:
    // Wait, -1 without a word after timeoutSeconds.
    int WaitFor(double timeoutSeconds);

    pid_t pid = -1;
    int status = -1;
    std::filesystem::path mountpoint;
    std::filesystem::path errorFile;
};

// Runs a program with arguments (no shell); its exit status.
int RunProgram(const std::vector<std::string>& argv);

}  // namespace duv::testing
