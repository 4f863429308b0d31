/*
 * Runs the browse command from opening the archive to shutting the server down. RunBrowse takes
 * the names, header facts and block source from an archive session, drops the session, then builds
 * the cache, reader and server on what it kept. One thread serves while the calling thread waits
 * for an ending signal. Both ways of ending, a signal from outside and a server that fails, arrive
 * at that same wait, and two flags tell them apart.
 */
#include "browse/BrowseCommand.h"

#include <pthread.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>

#include "archive/ArchiveBlockSource.h"
#include "archive/BlockCache.h"
#include "archive/GcaArchive.h"
#include "archive/RandomAccessReader.h"
#include "archive/Readahead.h"
#include "browse/BrowseCatalog.h"
#include "browse/BrowseServer.h"
#include "mount/MountTree.h"
#include "session/ArchiveSession.h"
#include "text/NativePath.h"
#include "tool/ArchiveFacts.h"
#include "tool/Commands.h"
#include "tool/Diagnostics.h"
#include "tool/PassphraseSource.h"

extern char** environ;

namespace duv {
namespace fs = std::filesystem;
namespace {

constexpr uint64_t kCacheBytes = 64ull << 20;
// Blocks decoded at once (about 7.3 MiB of workspace each): a page asks for
// many thumbnails together.
constexpr unsigned kDecodingWorkspaces = 6;
// The reader's readahead: a long transfer's window of blocks ahead, and the
// first blocks of the members after one asked for, decoded on these threads.
constexpr unsigned kReadaheadThreads = 5;

// What gca info shows, for the page's header.
nlohmann::json ArchiveInfo(GcaArchive& reader, const std::string& shown, const MountTree& tree,
                           NameEncoding names) {
    const HeaderInfo header = reader.GetHeaderInfo();
    uint64_t total = 0;
    // A negative count is taken as an empty archive, so neither the loop nor the "entries" value
    // sees it.
    const int32_t count = std::max(reader.GetEntryCount(), 0);
    // Sums every table entry, including those whose names the tree refuses, so it can exceed the
    // bytes the root folder shows.
    for (int32_t i = 0; i < count; ++i) total += reader.GetEntryInfo(i).size;
    char flags[16];
    std::snprintf(flags, sizeof flags, "0x%08x", unsigned(header.headerFlags));
    return {{"archive", ShownText(shown)},
            {"variant", VariantName(header)},
            {"solid", bool(reader.IsSolid())},
            {"compressed", bool(reader.IsCompressed())},
            {"checksummed", bool(reader.IsChecksummed())},
            {"encrypted", bool(reader.IsEncrypted())},
            {"forwarded", header.forwarded},
            {"real_header_offset", header.realHeaderOffset},
            {"header_flags", flags},
            {"header_flag_names", HeaderFlagNames(header)},
            {"archive_flag_names", ArchiveFlagNames(reader)},
            {"header_size", header.headerSize},
            {"entries", count},
            {"data_area_start", reader.GetDataAreaStart()},
            {"unpacked_size", total},
            {"files_shown", tree.FileCount()},
            {"names_left_out", tree.Refusals().size()},
            {"names", names == NameEncoding::Utf8  ? "utf-8"
                      : names == NameEncoding::Raw ? "raw"
                                                   : "cp932"}};
}

// The signals that end the server go to the one thread that waits for them:
// blocked here, before any thread starts, so every thread inherits the mask.
sigset_t EndingSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, signal);
    return set;
}

// xdg-open URL with the signals unblocked again; its exit is collected later.
pid_t OpenInBrowser(const std::string& url) {
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    // A spawned program inherits the signal mask. Without the empty one, xdg-open and what it
    // starts would run with Ctrl-C and SIGTERM blocked.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    // argv takes pointers to modifiable characters, so the words are copied into strings that live
    // until the spawn call returns.
    std::string program = "xdg-open";
    std::string argument = url;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t child = -1;
    if (posix_spawnp(&child, "xdg-open", nullptr, &attributes, argv, environ) != 0) child = -1;
    posix_spawnattr_destroy(&attributes);
    return child;
}

// Looks at the text only and resolves nothing; the answer decides just whether the warning about
// outside access is printed.
bool IsLoopback(const std::string& address) {
    return address == "localhost" || address == "::1" || address.rfind("127.", 0) == 0;
}

}  // namespace

int RunBrowse(const BrowseOptions& options) {
    const fs::path path = PathFromArgument(options.archive);
    const std::string shown = ShowPath(path);
    struct stat archiveStat {};
    // Besides catching a missing file early, this supplies the archive's modification time, which
    // the server passes on to the tar downloads.
    if (::stat(path.c_str(), &archiveStat) != 0) {
        PrintError(shown, "no such file");
        return kExitUsage;
    }
    // Opened as gca mount opens it: a passphrase is asked for when the
    // header or the member data are enciphered; the snapshot keeps the key.
    PassphraseSource passphrases(options.passphraseFile, options.names);
    auto listing = std::make_unique<ArchiveSession>(path, passphrases);
    std::string error;
    if (!listing->Open(true, &error)) {
        PrintError(shown, error);
        return kExitUsage;
    }
    GcaArchive& archive = listing->Reader();
    MountTree tree(archive, options.names);
    for (const MountRefusal& refusal : tree.Refusals())
        PrintError(shown, refusal.shown, refusal.reason);
    if (archive.Snapshot() == nullptr || archive.Source() == nullptr) {
        PrintError(shown, "cannot be read");
        return kExitUsage;
    }
    BrowseCatalog catalog(tree);
    nlohmann::json info = ArchiveInfo(archive, path.filename().string(), tree, options.names);
    ArchiveBlockSource source(archive.Source(), archive.Snapshot(), kDecodingWorkspaces);
    // The archive reference came from this session, so the tree, the info and the block source are
    // all made before it goes. Nothing below may use archive.
    listing.reset();

    const sigset_t ending = EndingSignals();
    // sigwait needs these signals blocked. One that arrives from here on stays pending until the
    // wait below picks it up, so a Ctrl-C during start-up still leads to an orderly stop once the
    // server is listening.
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);
    int status = kExitOk;
    {
        // The order of these objects matters: they are destroyed in reverse, so the server goes
        // before the reader it reads through, and the reader before the readahead threads and the
        // cache it was given.
        BlockCache cache(kCacheBytes);
        ReadaheadWorker readahead(kReadaheadThreads);
        RandomAccessReader reader(source, cache, &readahead);
        BrowseServer server(BrowseSite{catalog, reader, std::move(info), path.stem().string(),
                                       int64_t(archiveStat.st_mtime)});
        // Set before serving starts, so that the reason for a damaged block is already noted when
        // a member or check request has to explain it.
        reader.SetDamageHandler(
            [&](int32_t entry, const DamagedBlock& block) { server.NoteDamage(entry, block); });
        if (!server.Bind(options.bind, options.port)) {
            PrintError(options.bind + ":" + std::to_string(options.port), "cannot listen here");
            status = kExitUsage;
        } else {
            // An IPv6 address needs brackets in a URL, or its colons would run into the port: ::1
            // becomes [::1].
            const std::string host = options.bind.find(':') != std::string::npos
                                         ? "[" + options.bind + "]"
                                         : options.bind;
            const std::string url = "http://" + (host == "0.0.0.0" ? "127.0.0.1" : host) + ":" +
                                    std::to_string(server.Port()) + "/?token=" + server.Token();
            std::printf("gca: browsing %s at %s\n", shown.c_str(), url.c_str());
            if (!IsLoopback(options.bind))
                std::fprintf(stderr,
                             "gca: %s: listening on %s: whoever reaches it with the URL reads "
                             "the archive\n",
                             shown.c_str(), options.bind.c_str());
            std::printf("gca: press Ctrl-C to stop\n");
            // Into a pipe or file, stdout is buffered in full, and the URL would stay unseen for
            // as long as the server runs.
            std::fflush(stdout);
            // A server that ends by itself (its socket failed) wakes the
            // waiting thread as a signal would, and the run fails.
            std::atomic<bool> stopping{false}, failed{false};
            // Taken here because inside the lambda pthread_self would name the serving thread.
            const pthread_t waiting = pthread_self();
            std::thread serving([&] {
                server.Serve();
                if (!stopping.load()) {
                    failed.store(true);
                    // SIGTERM is blocked in the waiting thread, so it is not lost if it comes
                    // before sigwait is reached; it stays pending. The failed flag is set first,
                    // so it is there to be seen when the wait ends.
                    pthread_kill(waiting, SIGTERM);
                }
            });
            const pid_t browser = options.open ? OpenInBrowser(url) : -1;
            // A browser that does not start is only reported; the server goes on and the printed
            // URL still works.
            if (options.open && browser < 0) PrintError("xdg-open", "cannot be started");
            int signal = 0;
            sigwait(&ending, &signal);
            // Must come before Stop, or the serving thread could see Serve return with the flag
            // still false and report an ordinary stop as a failure.
            stopping.store(true);
            server.Stop();
            // The thread uses local variables by reference, so it has to end before they go out of
            // scope and before the result is read.
            serving.join();
            if (failed.load()) {
                PrintError(shown, "the server stopped on its own");
                status = kExitMemberFailed;
            }
            // WNOHANG collects the opener if it has already finished and does not hold up the exit
            // if it is still running.
            if (browser > 0) waitpid(browser, nullptr, WNOHANG);
            std::fprintf(stderr, "gca: %s: stopped\n", shown.c_str());
        }
    }
    pthread_sigmask(SIG_UNBLOCK, &ending, nullptr);
    return status;
}

}  // namespace duv
