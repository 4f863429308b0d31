/* Fault injection for the tool's end-to-end tests, loaded into gca with
 * LD_PRELOAD. It wraps the calls the output layer writes files with (pwrite,
 * write to regular files), the calls that put files in place (renameat,
 * linkat and their path forms) and fread, the call source files are read with,
 * so that full disks, failing renames and failing reads can be tested without
 * filling a disk, and so that a run can be held at a known point while a test
 * sends it signals.
 *
 *   FAULT_WRITE_NTH=N      the N-th write and every later one fail (a full disk)
 *   FAULT_ERRNO=NAME       the error they fail with: ENOSPC (default), EDQUOT,
 *                          EROFS, EIO, EPERM, EACCES, EXDEV or a number
 *   FAULT_RENAME_ERRNO=NAME  every renameat/rename/renameat2 fails so
 *   FAULT_RENAME2_ERRNO=NAME every renameat2 fails so first (EINVAL: a file
 *                          system without RENAME_NOREPLACE)
 *   FAULT_LINK_ERRNO=NAME    every linkat/link fails so
 *   FAULT_READ_NTH=N       the N-th fread fails (FAULT_ERRNO, error flag set)
 *   FAULT_DELAY_WRITE_NTH=N  the N-th write first creates FAULT_READY_FILE, then
 *                          waits FAULT_DELAY_MS (default 60000) milliseconds,
 *                          ended early by a signal unless FAULT_DELAY_IGNORE_SIGNALS
 *                          is set; when the wait runs out it creates
 *                          FAULT_READY_FILE.done
 *   FAULT_RELEASE_FILE=P   the held write (or open) waits until P exists instead,
 *                          FAULT_DELAY_MS still bounding the wait
 *   FAULT_WRITE_DELAY_US=U every write first waits U microseconds
 *   FAULT_DELAY_OPEN=TEXT  the first open of a path holding TEXT is held as the
 *                          delayed write is (before the file is opened), so a
 *                          run can be interrupted while it reads a file back
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static long EnvNumber(const char* name) {
    const char* text = getenv(name);
    return text ? atol(text) : 0;
}

static int ErrnoNamed(const char* variable, int fallback) {
    const char* text = getenv(variable);
    if (!text || !*text) return fallback;
    if (strcmp(text, "ENOSPC") == 0) return ENOSPC;
    if (strcmp(text, "EDQUOT") == 0) return EDQUOT;
    if (strcmp(text, "EROFS") == 0) return EROFS;
    if (strcmp(text, "EIO") == 0) return EIO;
    if (strcmp(text, "EPERM") == 0) return EPERM;
    if (strcmp(text, "EACCES") == 0) return EACCES;
    if (strcmp(text, "EXDEV") == 0) return EXDEV;
    return atoi(text);
}

static void Touch(const char* path) {
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) close(fd);
}

static double Now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

/* The signals a test sends a held run. They are blocked from before the
 * ready file appears until the wait has begun, and ppoll unblocks them and
 * waits in one step: a signal the test sends the moment it sees the file is
 * then taken inside the wait (which it ends) and never just before it (which
 * would leave the wait to run its full length). */
static sigset_t HeldSignals(void) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGQUIT);
    return set;
}

static void Hold(void) {
    const char* ready = getenv("FAULT_READY_FILE");
    long ms = EnvNumber("FAULT_DELAY_MS");
    if (ms <= 0) ms = 60000; /* a bound no loaded machine comes near */
    const int ignoreSignals = getenv("FAULT_DELAY_IGNORE_SIGNALS") != NULL;
    const sigset_t held = HeldSignals();
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &held, &before);
    if (ready) Touch(ready);
    const double end = Now() + ms / 1000.0;
    const char* release = getenv("FAULT_RELEASE_FILE");
    if (release && *release) {
        pthread_sigmask(SIG_SETMASK, &before, NULL);
        while (access(release, F_OK) != 0 && Now() < end) {
            struct timespec pause = {0, 5 * 1000 * 1000};
            nanosleep(&pause, NULL);
        }
        return;
    }
    int interrupted = 0;
    for (double left; !interrupted && (left = end - Now()) > 0;) {
        struct timespec pause = {(time_t)left, (long)((left - (time_t)left) * 1e9)};
        if (ppoll(NULL, 0, &pause, &before) != 0 && errno == EINTR && !ignoreSignals)
            interrupted = 1;
    }
    pthread_sigmask(SIG_SETMASK, &before, NULL);
    if (interrupted) return;
    if (ready) {
        char done[4096];
        snprintf(done, sizeof done, "%s.done", ready);
        Touch(done);
    }
}

/* 0: go on; -1 with errno set: fail this write. */
static int BeforeWrite(void) {
    static long writes = 0;
    ++writes;
    const long delay = EnvNumber("FAULT_WRITE_DELAY_US");
    if (delay > 0) usleep((useconds_t)delay);
    if (writes == EnvNumber("FAULT_DELAY_WRITE_NTH")) Hold();
    const long nth = EnvNumber("FAULT_WRITE_NTH");
    if (nth > 0 && writes >= nth) {
        errno = ErrnoNamed("FAULT_ERRNO", ENOSPC);
        return -1;
    }
    return 0;
}

static int IsRegularFile(int fd) {
    struct stat info;
    return fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

#define REAL(name)                        \
    static __typeof__(name)* real_##name; \
    if (!real_##name) real_##name = (__typeof__(name)*)dlsym(RTLD_NEXT, #name)

ssize_t pwrite(int fd, const void* data, size_t count, off_t offset) {
    REAL(pwrite);
    if (BeforeWrite() != 0) return -1;
    return real_pwrite(fd, data, count, offset);
}

ssize_t pwrite64(int fd, const void* data, size_t count, off64_t offset) {
    REAL(pwrite64);
    if (BeforeWrite() != 0) return -1;
    return real_pwrite64(fd, data, count, offset);
}

ssize_t write(int fd, const void* data, size_t count) {
    REAL(write);
    if (IsRegularFile(fd) && BeforeWrite() != 0) return -1;
    return real_write(fd, data, count);
}

static int RenameFault(void) {
    const int code = ErrnoNamed("FAULT_RENAME_ERRNO", 0);
    if (code) errno = code;
    return code;
}

static int LinkFault(void) {
    const int code = ErrnoNamed("FAULT_LINK_ERRNO", 0);
    if (code) errno = code;
    return code;
}

int renameat(int from, const char* a, int to, const char* b) {
    REAL(renameat);
    return RenameFault() ? -1 : real_renameat(from, a, to, b);
}

int rename(const char* a, const char* b) {
    REAL(rename);
    return RenameFault() ? -1 : real_rename(a, b);
}

int renameat2(int from, const char* a, int to, const char* b, unsigned int flags) {
    REAL(renameat2);
    const int code = ErrnoNamed("FAULT_RENAME2_ERRNO", 0);
    if (code) {
        errno = code;
        return -1;
    }
    return RenameFault() ? -1 : real_renameat2(from, a, to, b, flags);
}

int linkat(int from, const char* a, int to, const char* b, int flags) {
    REAL(linkat);
    return LinkFault() ? -1 : real_linkat(from, a, to, b, flags);
}

int link(const char* a, const char* b) {
    REAL(link);
    return LinkFault() ? -1 : real_link(a, b);
}

size_t fread(void* data, size_t size, size_t count, FILE* file) {
    REAL(fread);
    static long reads = 0;
    if (++reads == EnvNumber("FAULT_READ_NTH")) {
        errno = ErrnoNamed("FAULT_ERRNO", EIO);
        file->_flags |= _IO_ERR_SEEN; /* what a failed read leaves: ferror() is true */
        return 0;
    }
    return real_fread(data, size, count, file);
}

/* The mode is there only when the flags create a file. */
static mode_t ModeArgument(int flags, va_list arguments) {
    return (flags & (O_CREAT | O_TMPFILE)) ? (mode_t)va_arg(arguments, int) : 0;
}

static void BeforeOpen(const char* path) {
    static int held = 0;
    const char* text = getenv("FAULT_DELAY_OPEN");
    if (held || !text || !*text || !strstr(path, text)) return;
    held = 1;
    Hold();
}

int open(const char* path, int flags, ...) {
    REAL(open);
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeArgument(flags, arguments);
    va_end(arguments);
    BeforeOpen(path);
    return real_open(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    REAL(open64);
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeArgument(flags, arguments);
    va_end(arguments);
    BeforeOpen(path);
    return real_open64(path, flags, mode);
}
