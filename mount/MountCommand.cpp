#define FUSE_USE_VERSION 312
#include "mount/MountCommand.h"

#include <fuse3/fuse.h>
#include <fuse3/fuse_lowlevel.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <memory>

#include "archive/ArchiveBlockSource.h"
#include "archive/BlockCache.h"
#include "archive/GcaArchive.h"
#include "archive/RandomAccessReader.h"
#include "archive/Readahead.h"
#include "mount/MountFileSystem.h"
#include "mount/MountTree.h"
#include "platform/ThreadGroup.h"
#include "session/ArchiveSession.h"
#include "session/ExitStatus.h"
#include "text/ByteSize.h"
#include "text/NativePath.h"

namespace duv {
namespace fs = std::filesystem;
namespace {

constexpr uint64_t kDefaultCacheBytes = 64ull << 20;
// Readahead threads by default: the processors there are, up to this many.
constexpr unsigned kDefaultThreads = 8;
constexpr unsigned kMostThreads = 64;
// Blocks decoded at once besides the readahead's: each decoder needs a
// workspace of up to about 7.3 MiB (made when first needed, grown to the
// largest block it decoded), so a few serve any number of FUSE threads.
constexpr unsigned kReadWorkspaces = 2;

// One message for the program to show: the parts joined by ": ".
void Report(const MountOptions& options, std::initializer_list<std::string> parts) {
    if (!options.report) return;
    std::string line;
    for (const std::string& part : parts) line += (line.empty() ? "" : ": ") + part;
    options.report(line);
}

// The FUSE options given with -o, less our own.
bool SplitOptions(const std::vector<std::string>& lists, uint64_t* cacheBytes, unsigned* threads,
                  std::string* fuseOptions, std::string* error) {
    for (const std::string& list : lists) {
        size_t from = 0;
        while (from <= list.size()) {
            size_t comma = std::min(list.find(',', from), list.size());
            std::string option = list.substr(from, comma - from);
            from = comma + 1;
            if (option.empty()) continue;
            if (option.rfind("cache=", 0) == 0) {
                if (ParseByteSize(option.substr(6), cacheBytes) != ByteSizeError::None) {
                    *error = "-o " + option + ": not a size (use e.g. 64M)";
                    return false;
                }
                continue;
            }
            if (option.rfind("threads=", 0) == 0) {
                const std::string count = option.substr(8);
                if (count.empty() || count.size() > 2 ||
                    count.find_first_not_of("0123456789") != std::string::npos ||
                    std::stoul(count) < 1 || std::stoul(count) > kMostThreads) {
                    *error = "-o " + option + ": not a thread count from 1 to " +
                             std::to_string(kMostThreads);
                    return false;
                }
                *threads = unsigned(std::stoul(count));
                continue;
            }
            if (option == "rw") {
                *error = "-o rw: the archive is mounted read-only";
                return false;
            }
            *fuseOptions += "," + option;
        }
    }
    return true;
}

// A foreground mount ends on these signals like fuse's own handlers end it,
// and the exit status then tells which one came.
fuse_session* activeSession = nullptr;
volatile std::sig_atomic_t endingSignal = 0;

void OnEndingSignal(int signal) {
    endingSignal = signal;
    if (activeSession != nullptr) fuse_session_exit(activeSession);
}

void CatchEndingSignals(fuse_session* session) {
    activeSession = session;
    struct sigaction action {};
    action.sa_handler = OnEndingSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

}  // namespace

int RunMount(const MountOptions& options) {
    // Decoded blocks (up to 1 MiB each) come and go with the cache: a fixed
    // mmap threshold gives each its own mapping, returned to the system when
    // it is evicted, so the resident memory follows the cache's contents
    // rather than the heap's high-water mark; few arenas for the same reason.
    mallopt(M_MMAP_THRESHOLD, 256 << 10);
    mallopt(M_ARENA_MAX, 2);
    uint64_t cacheBytes = kDefaultCacheBytes;
    unsigned threads = std::min(ThreadGroup::Available(), kDefaultThreads);
    std::string fuseOptions;
    std::string error;
    if (!SplitOptions(options.options, &cacheBytes, &threads, &fuseOptions, &error)) {
        Report(options, {error});
        return kExitUsage;
    }

    // The daemon leaves the current folder: the archive is named absolutely.
    std::error_code ec;
    const fs::path path = fs::absolute(PathFromArgument(options.archive), ec);
    const std::string shown = ShowPath(PathFromArgument(options.archive));
    // The files' times are the archive's; what else the file must be (no
    // folder, no device) the opening below checks.
    struct stat archiveStat {};
    if (ec || ::stat(path.c_str(), &archiveStat) != 0) {
        Report(options, {shown, "no such file"});
        return kExitUsage;
    }

    // Opened as every subcommand that decodes members opens an archive: a
    // passphrase is asked for when the header or the member data are
    // enciphered; the snapshot taken below keeps the key.
    const NoPassphrase none;
    const PassphrasePolicy& passphrases = options.passphrases ? *options.passphrases : none;
    auto listing = std::make_unique<ArchiveSession>(path, passphrases);
    if (!listing->Open(true, &error)) {
        Report(options, {shown, error});
        return kExitUsage;
    }
    GcaArchive& archive = listing->Reader();
    MountTree tree(archive, options.names);
    for (const MountRefusal& refusal : tree.Refusals())
        Report(options, {shown, refusal.shown, refusal.reason});
    if (tree.RefusalCount() > tree.Refusals().size())
        Report(options,
               {shown, "and " + std::to_string(tree.RefusalCount() - tree.Refusals().size()) +
                           " more members left out"});
    // The decoding threads share the opened archive's file and its snapshot;
    // the sequential reader that made them is no longer needed.
    if (archive.Snapshot() == nullptr || archive.Source() == nullptr) {
        Report(options, {shown, "cannot be read"});
        return kExitUsage;
    }
    ArchiveBlockSource source(archive.Source(), archive.Snapshot(), threads + kReadWorkspaces);
    listing.reset();
#ifdef __GLIBC__
    // What building the tree and the reader's tables took goes back to the
    // system, not only to the heap: a mount lives long.
    malloc_trim(0);
#endif
    BlockCache cache(cacheBytes);
    RandomAccessReader reader(source, cache);
    reader.SetDamageHandler([&](int32_t entry, const DamagedBlock& block) {
        const std::string where = block.ordinal == UINT64_MAX
                                      ? std::string("its block headers")
                                      : "block " + std::to_string(block.ordinal);
        const std::string why = block.reason.empty() ? "" : ", " + block.reason;
        const std::string text = "damaged data (" + where + why + "); reads that need it fail";
        // A mount in the background has no standard error: the system log.
        if (options.foreground)
            Report(options, {shown, tree.ShownPathOf(entry), text});
        else
            syslog(LOG_ERR, "%s: %s: %s", shown.c_str(), tree.ShownPathOf(entry).c_str(),
                   text.c_str());
    });
    MountFileSystem::Attributes attributes{getuid(), getgid(), archiveStat.st_mtim};
    MountFileSystem fileSystem(tree, reader, attributes);

    // FUSE splits option lists at commas; a backslash keeps one in the name.
    std::string fsname;
    for (char c : path.string()) {
        if (c == ',' || c == '\\') fsname += '\\';
        fsname += c;
    }
    std::string optionList =
        "ro,default_permissions,fsname=" + fsname + ",subtype=gca" + fuseOptions;
    std::vector<std::string> argumentText = {"gca", "-o", optionList};
    std::vector<char*> argv;
    for (std::string& a : argumentText) argv.push_back(a.data());
    fuse_args args = FUSE_ARGS_INIT(int(argv.size()), argv.data());
    fuse* handle =
        fuse_new(&args, &MountFileSystem::Operations(), sizeof(fuse_operations), &fileSystem);
    fuse_opt_free_args(&args);
    if (handle == nullptr) {
        Report(options, {shown, "the FUSE options are not valid"});
        return kExitUsage;
    }
    const std::string mountpoint = fs::absolute(PathFromArgument(options.mountpoint), ec).string();
    if (fuse_mount(handle, mountpoint.c_str()) != 0) {
        fuse_destroy(handle);
        Report(options, {ShowPath(PathFromArgument(options.mountpoint)), "cannot mount here"});
        return kExitUsage;
    }
    fuse_session* session = fuse_get_session(handle);
    // Threads start only after this: a daemon is a forked copy of one thread.
    if (fuse_daemonize(options.foreground ? 1 : 0) != 0) {
        fuse_unmount(handle);
        fuse_destroy(handle);
        return kExitUsage;
    }
    int status = kExitOk;
    {
        // Started after the daemon forked, stopped before the mount's
        // objects go; its threads block the asynchronous signals.
        ReadaheadWorker readahead(threads);
        reader.SetReadahead(&readahead);
        if (fuse_set_signal_handlers(session) != 0) status = kExitUsage;
        CatchEndingSignals(session);
        fuse_loop_config* loop = fuse_loop_cfg_create();
        fuse_loop_cfg_set_max_threads(loop, 8);
        if (status == kExitOk && fuse_loop_mt(handle, loop) != 0) status = kExitMemberFailed;
        fuse_loop_cfg_destroy(loop);
        fuse_remove_signal_handlers(session);
        activeSession = nullptr;
        fuse_unmount(handle);
        reader.SetReadahead(nullptr);  // no read is running any more
    }
    fuse_destroy(handle);
    if (options.foreground && options.verbose)
        std::fprintf(stderr, "gca: %s: unmounted (%s)\n", shown.c_str(),
                     fileSystem.StatsLine().c_str());
    if (endingSignal != 0) return 128 + endingSignal;
    return status;
}

}  // namespace duv
