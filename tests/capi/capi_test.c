/* The C API from C: archives of every variant are created, opened from a
 * path, a file descriptor and callbacks, listed, read whole, through seeks
 * and on several threads, extracted to a folder, edited, and damaged. The
 * reference for the bytes is the data the test made and a CRC-32 of its own.
 *
 *   capi_test SCRATCH_FOLDER
 */
#define _XOPEN_SOURCE 700
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <gca/gca.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* Counts failed checks for the exit code. It has no lock, so only the main thread may use the
   macros that raise it. */
static int failures = 0;

/* A failed check is printed and counted but does not stop the test, so code that needs the checked
   result has to test it again itself, as the callers do with a NULL archive. */
#define CHECK(condition)                                                                         \
    do {                                                                                         \
        if (!(condition)) {                                                                      \
            fprintf(stderr, "%s:%d: %s failed (%s)\n", __FILE__, __LINE__, #condition, context); \
            ++failures;                                                                          \
        }                                                                                        \
    } while (0)

/* Stores the result first, so the call runs once even though its code is both tested and printed. */
#define CHECK_OK(call)                                                                           \
    do {                                                                                         \
        gca_error e_ = (call);                                                                   \
        if (e_ != GCA_OK) {                                                                      \
            fprintf(stderr, "%s:%d: %s: %s (%s)\n", __FILE__, __LINE__, #call, gca_strerror(e_), \
                    context);                                                                    \
            ++failures;                                                                          \
        }                                                                                        \
    } while (0)

/* Names the part of the test now running, for the failure messages. Each Check function that
   starts a new part sets it. */
static const char* context = "";
/* Set once by main before the first call of Path, which puts it in front of each name. */
static char scratch[1024];

/* The usual reflected CRC-32, worked bit by bit without a table. For no bytes the loop is skipped
   and the inverted start value is 0, which is what the empty member must list. */
static uint32_t Crc32(const unsigned char* bytes, size_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= bytes[i];
        /* 0 - (crc & 1) is all ones when the lowest bit is set and 0 otherwise, so the polynomial
           is mixed in only for a set bit, without a branch. */
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

/* Text that compresses like real resources, from a seed. */
static unsigned char* MakeData(size_t size, unsigned seed) {
    /* Asks for at least one byte, so an empty member also has a real pointer to compare against
       and free. */
    unsigned char* data = malloc(size ? size : 1);
    unsigned state = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        /* Letters a to g with a newline as every 61st byte, at 60, 121 and so on. The letter comes
           from the upper bits of the state because the low bits of such a generator repeat after
           short periods. */
        data[i] = (i % 61 == 60) ? '\n' : (unsigned char)('a' + ((state >> 16) % 7));
    }
    return data;
}

/* Hands out eight static buffers in turn, so a result stays valid through the next seven calls and
   is overwritten by the eighth. Callers need not free it, but must not call this from several
   threads. */
static char* Path(const char* name) {
    static char paths[8][2048];
    static int next = 0;
    char* path = paths[next++ % 8];
    snprintf(path, sizeof paths[0], "%s/%s", scratch, name);
    return path;
}

enum { kMembers = 4 };
/* The order matters: index 1 is the big member that the stream and damage checks pick by number,
   index 2 is the empty one, and index 3 has a name outside ASCII, in UTF-8. */
static const char* kNames[kMembers] = {"a.txt", "sub/big.bin", "empty.bin",
                                       "\xE6\x97\xA5\xE6\x9C\xAC/\xE8\xA1\xA8.txt"};
static const size_t kSizes[kMembers] = {6, 300000, 0, 5000};
/* Filled by main before the first check and freed after the last. Nothing writes to it in between,
   so the reader threads share it without a lock. */
static unsigned char* data[kMembers];

/* Expects the members in exactly the order of the arrays, and checks gca_find as the reverse of
   gca_entry_at. The arrays must hold at least expected elements. */
static void CheckListing(gca_archive* archive, size_t expected, const char* const* names,
                         unsigned char* const* bytes, const size_t* sizes) {
    CHECK(gca_count(archive) == expected);
    /* Bounded by both counts, so a wrong gca_count is reported above without reading past the
       expected arrays. */
    for (size_t i = 0; i < gca_count(archive) && i < expected; ++i) {
        gca_entry entry;
        CHECK_OK(gca_entry_at(archive, i, &entry));
        CHECK(strcmp(entry.name, names[i]) == 0);
        CHECK(entry.size == sizes[i]);
        CHECK(entry.crc32 == Crc32(bytes[i], sizes[i]));
        /* No archive here has an index 99, so a lookup that succeeds without writing its result is
           noticed. */
        size_t found = 99;
        CHECK_OK(gca_find(archive, names[i], &found));
        CHECK(found == i);
    }
    gca_entry entry;
    /* The index one past the last member has to be refused. */
    CHECK(gca_entry_at(archive, expected, &entry) == GCA_ERROR_INVALID_ARGUMENT);
}

static void CheckWhole(gca_archive* archive) {
    for (size_t i = 0; i < kMembers; ++i) {
        /* The extra byte only keeps malloc from being asked for 0 bytes. The call below is told
           the exact size, which must be enough. */
        unsigned char* out = malloc(kSizes[i] + 1);
        CHECK_OK(gca_extract_to_buffer(archive, i, out, kSizes[i]));
        CHECK(memcmp(out, data[i], kSizes[i]) == 0);
        /* Skipped for the empty member, where size - 1 would wrap around to the largest size_t. */
        if (kSizes[i] > 0)
            CHECK(gca_extract_to_buffer(archive, i, out, kSizes[i] - 1) ==
                  GCA_ERROR_BUFFER_TOO_SMALL);
        free(out);
    }
}

/* Works on the big member alone, as it is the only one long enough for reads of 20000 bytes from
   distant places. */
static void CheckStream(gca_archive* archive) {
    gca_stream* stream = NULL;
    CHECK_OK(gca_stream_open(archive, 1, &stream));
    if (!stream) return;
    /* The seeks go forward, close to the end, back, and last to the end itself at 300000, where
       the read has to succeed with 0 bytes. */
    const uint64_t offsets[] = {0, 123456, 299990, 65536, 1, 300000};
    unsigned char buffer[20000];
    for (size_t k = 0; k < sizeof offsets / sizeof offsets[0]; ++k) {
        uint64_t at = 0;
        CHECK_OK(gca_stream_seek(stream, (int64_t)offsets[k], 0, &at));
        CHECK(at == offsets[k]);
        size_t got = 0;
        CHECK_OK(gca_stream_read(stream, buffer, sizeof buffer, &got));
        /* One read must fill the buffer or reach the end of the member: at 123456 it gives 20000
           bytes, at 299990 only 10. */
        const size_t expect =
            kSizes[1] - offsets[k] < sizeof buffer ? kSizes[1] - offsets[k] : sizeof buffer;
        CHECK(got == expect);
        CHECK(memcmp(buffer, data[1] + offsets[k], got) == 0);
    }
    uint64_t at = 0;
    /* Whence 2 counts from the end, so -10 lands on 299990. Whence 0 counts from the start, where
       a negative offset is an error. */
    CHECK_OK(gca_stream_seek(stream, -10, 2, &at));
    CHECK(at == kSizes[1] - 10);
    CHECK(gca_stream_seek(stream, -1, 0, NULL) == GCA_ERROR_INVALID_ARGUMENT);
    /* Read through to the end: the CRC-32 is checked. */
    CHECK_OK(gca_stream_seek(stream, 0, 0, NULL));
    size_t total = 0, got = 0;
    do {
        /* 7777 does not divide the size: 38 full reads make 295526 bytes, the next gives the last
           4474, and one more returns 0 and ends the loop. */
        CHECK_OK(gca_stream_read(stream, buffer, 7777, &got));
        total += got;
    } while (got > 0);
    CHECK(total == kSizes[1]);
    gca_stream_close(stream);
}

/* Each member's bytes, gathered from the callbacks. */
struct Gathered {
    /* Buffers grown by Gather and freed by whoever declared the struct. The struct must start
       zeroed, since realloc on NULL acts as malloc. */
    unsigned char* bytes[kMembers];
    size_t size[kMembers];
    gca_error result[kMembers];
    /* Raised without a lock, so with several threads the test relies on the library not running
       two Done calls at once. */
    int done;
    size_t stopAfter; /* stop after this many calls (0: never) */
    size_t calls;
};

/* A return of 0 asks for more data, and 1 stops the extraction. Pieces of a member are appended as
   they come, so they must arrive in order within that member. */
static int Gather(void* user, size_t index, const void* bytes, size_t size) {
    struct Gathered* g = user;
    /* The calls are counted only when a limit is set. The return comes before any copying, so with
       a limit of 1 nothing is ever allocated. */
    if (g->stopAfter && ++g->calls >= g->stopAfter) return 1;
    if (index >= kMembers) return 1;
    g->bytes[index] = realloc(g->bytes[index], g->size[index] + size + 1);
    memcpy(g->bytes[index] + g->size[index], bytes, size);
    g->size[index] += size;
    return 0;
}

static void Done(void* user, size_t index, gca_error result) {
    struct Gathered* g = user;
    /* An index out of range is not stored but still counted, so a stray call shows up as a wrong
       number in done. */
    if (index < kMembers) g->result[index] = result;
    ++g->done;
}

static void CheckCallbacks(gca_archive* archive) {
    /* Runs with one thread and then with three, and the result has to be the same. */
    for (unsigned threads = 1; threads <= 3; threads += 2) {
        struct Gathered g;
        memset(&g, 0, sizeof g);
        /* A NULL list of indices with count 0 stands for all members, as the check of done below
           confirms. */
        CHECK_OK(gca_extract_to_callback(archive, NULL, 0, threads, Gather, Done, &g));
        CHECK(g.done == kMembers);
        for (size_t i = 0; i < kMembers; ++i) {
            CHECK(g.result[i] == GCA_OK);
            CHECK(g.size[i] == kSizes[i]);
            /* The size is tested first because bytes may still be NULL for the empty member. */
            CHECK(kSizes[i] == 0 || memcmp(g.bytes[i], data[i], kSizes[i]) == 0);
            free(g.bytes[i]);
        }
    }
    struct Gathered g;
    memset(&g, 0, sizeof g);
    /* The first piece already asks to stop, which must surface as GCA_ERROR_STOPPED. There is
       nothing to free afterwards. */
    g.stopAfter = 1;
    const size_t big = 1;
    CHECK(gca_extract_to_callback(archive, &big, 1, 1, Gather, Done, &g) == GCA_ERROR_STOPPED);
}

/* Returns a buffer the caller frees, or NULL if the file can't be opened. In that case size is not
   written, so callers set it to 0 beforehand. */
static unsigned char* ReadWholeFile(const char* path, size_t* size) {
    FILE* f = fopen(path, "rb");
    if (!f) return NULL;
    unsigned char* bytes = NULL;
    *size = 0;
    unsigned char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) {
        bytes = realloc(bytes, *size + n);
        memcpy(bytes + *size, buffer, n);
        *size += n;
    }
    fclose(f);
    /* An empty file never reaches realloc, so it gets a one-byte buffer here to keep it apart from
       a file that is missing. */
    return bytes ? bytes : malloc(1);
}

static void CheckFolder(gca_archive* archive, const char* folder) {
    /* The folder does not exist yet, nor do the subfolders in the member names, so the extraction
       has to make them. */
    CHECK_OK(gca_extract_to_folder(archive, NULL, 0, folder, 2, 0, NULL, NULL));
    for (size_t i = 0; i < kMembers; ++i) {
        char path[8192];
        snprintf(path, sizeof path, "%s/%s", folder, kNames[i]);
        size_t size = 0;
        unsigned char* bytes = ReadWholeFile(path, &size);
        CHECK(bytes != NULL);
        CHECK(size == kSizes[i]);
        CHECK(bytes && memcmp(bytes, data[i], size) == 0);
        free(bytes);
    }
    /* A second time without overwrite: every file stands. */
    CHECK(gca_extract_to_folder(archive, NULL, 0, folder, 1, 0, NULL, NULL) == GCA_ERROR_EXISTS);
    /* The argument after the thread count allows overwriting: with 0 the call above was refused,
       with 1 the same files may be replaced. */
    CHECK_OK(gca_extract_to_folder(archive, NULL, 0, folder, 1, 1, NULL, NULL));
}

/* Reads through a FILE, for gca_open_io. */
static int64_t FileRead(void* user, void* buffer, size_t size) {
    /* fread returns a short count both at the end and on an error, so ferror decides: -1 for an
       error, otherwise the count, which is 0 at the end. */
    size_t n = fread(buffer, 1, size, (FILE*)user);
    return ferror((FILE*)user) ? -1 : (int64_t)n;
}
static int64_t FileSeek(void* user, int64_t offset, int whence) {
    /* Only whence 2 is mapped to the end; any other value counts from the start. The new position
       is returned, as the size of the file can be learned that way. */
    if (fseek((FILE*)user, (long)offset, whence == 2 ? SEEK_END : SEEK_SET) != 0) return -1;
    return ftell((FILE*)user);
}

struct Variant {
    const char* what;
    gca_variant variant;
    int level, solid, encrypt;
};

/* Creates one archive and opens it three ways: by path, by descriptor and through callbacks. The
   number n names its files, and v0.gca has to stay in place because CheckDamage reads it later. */
static void CheckVariant(const struct Variant* v, int n) {
    context = v->what;
    gca_new_member members[kMembers];
    for (size_t i = 0; i < kMembers; ++i) {
        members[i].name = kNames[i];
        members[i].data = data[i];
        members[i].size = kSizes[i];
        /* The members come from memory, so no source file is named. */
        members[i].path = NULL;
    }
    gca_create_options options;
    gca_create_options_init(&options);
    options.variant = v->variant;
    options.level = v->level;
    options.solid = v->solid;
    options.encrypt = v->encrypt;
    /* The passphrase has a letter outside ASCII, so the key depends on the encoding given at
       opening. That is what the CP932 case below tests. */
    options.passphrase = v->encrypt ? "k\xC3\xA4y 42" : NULL;
    options.names = GCA_NAMES_UTF8;
    options.threads = 2;
    char name[64];
    snprintf(name, sizeof name, "v%d.gca", n);
    const char* archivePath = Path(name);
    CHECK_OK(gca_create(archivePath, members, kMembers, &options));

    gca_archive* archive = NULL;
    const char* key = options.passphrase;
    if (v->encrypt) {
        /* A failed opening must leave archive NULL, both here and for the wrong passphrase, so
           there is nothing to close. */
        CHECK(gca_open_path(archivePath, NULL, GCA_NAMES_UTF8, &archive) ==
              GCA_ERROR_PASSPHRASE_REQUIRED);
        CHECK(archive == NULL);
        CHECK(gca_open_path(archivePath, "wrong", GCA_NAMES_UTF8, &archive) ==
              GCA_ERROR_WRONG_PASSPHRASE);
        /* Shift-JIS cannot key 'ä'. */
        CHECK(gca_open_path(archivePath, key, GCA_NAMES_CP932, &archive) ==
              GCA_ERROR_INVALID_ARGUMENT);
    }
    CHECK_OK(gca_open_path(archivePath, key, GCA_NAMES_UTF8, &archive));
    if (!archive) return;
    CheckListing(archive, kMembers, kNames, data, kSizes);
    CheckWhole(archive);
    CheckStream(archive);
    CheckCallbacks(archive);
    /* The buffer can be reused because Path already copied the archive's name into one of its own. */
    snprintf(name, sizeof name, "out%d", n);
    CheckFolder(archive, Path(name));
    gca_close(archive);

    /* The test opens this descriptor and closes it itself, after gca_close, since the archive
       reads through it until then. */
    int fd = open(archivePath, O_RDONLY);
    CHECK(fd >= 0);
    CHECK_OK(gca_open_fd(fd, key, GCA_NAMES_UTF8, &archive));
    if (archive) {
        CheckListing(archive, kMembers, kNames, data, kSizes);
        CheckStream(archive);
        /* Edits need a path. */
        CHECK(gca_delete(archive, NULL, 0) == GCA_ERROR_UNSUPPORTED);
        gca_close(archive);
    }
    close(fd);

    FILE* file = fopen(archivePath, "rb");
    /* The FILE is handed back to FileRead and FileSeek as their user pointer, so it must stay open
       until the archive is closed. */
    gca_io io = {file, FileRead, FileSeek};
    CHECK_OK(gca_open_io(&io, key, GCA_NAMES_UTF8, &archive));
    if (archive) {
        CheckListing(archive, kMembers, kNames, data, kSizes);
        CheckWhole(archive);
        CheckCallbacks(archive);
        gca_close(archive);
    }
    fclose(file);
}

/* Goes through add, rename and delete on one open archive, checking the listing after the changes,
   then opens the file anew. The names are plain ASCII, so reading them as CP932 changes nothing. */
static void CheckEdits(void) {
    context = "edits";
    gca_new_member members[2] = {{"one.txt", "first", 5, NULL}, {"two.txt", "second", 6, NULL}};
    gca_create_options options;
    gca_create_options_init(&options);
    const char* archivePath = Path("edit.gca");
    CHECK_OK(gca_create(archivePath, members, 2, &options));
    gca_archive* archive = NULL;
    CHECK_OK(gca_open_path(archivePath, NULL, GCA_NAMES_CP932, &archive));
    if (!archive) return;

    gca_new_member added = {"dir/three.txt", "third!", 6, NULL};
    CHECK_OK(gca_add(archive, &added, 1, 0));
    {
        const char* names[] = {"one.txt", "two.txt", "dir/three.txt"};
        /* The casts only fit the parameter type; CheckListing reads these literals and never
           writes to them. */
        unsigned char* bytes[] = {(unsigned char*)"first", (unsigned char*)"second",
                                  (unsigned char*)"third!"};
        const size_t sizes[] = {5, 6, 6};
        CheckListing(archive, 3, names, bytes, sizes);
    }
    CHECK_OK(gca_rename(archive, 0, "renamed.txt"));
    /* A name that climbs out of the folder is refused, and the listing below shows that the
       earlier rename still stands. */
    CHECK(gca_rename(archive, 0, "../escape.txt") == GCA_ERROR_UNSAFE_NAME);
    /* Index 1 is two.txt. Once it is gone, dir/three.txt moves from index 2 to 1, which is where
       the extraction below looks for it. */
    const size_t gone = 1;
    CHECK_OK(gca_delete(archive, &gone, 1));
    {
        const char* names[] = {"renamed.txt", "dir/three.txt"};
        unsigned char* bytes[] = {(unsigned char*)"first", (unsigned char*)"third!"};
        const size_t sizes[] = {5, 6};
        CheckListing(archive, 2, names, bytes, sizes);
        /* Two bytes more than the member needs: a buffer that is too large is accepted, and only
           the first 6 bytes are compared. */
        char out[8];
        CHECK_OK(gca_extract_to_buffer(archive, 1, out, sizeof out));
        CHECK(memcmp(out, "third!", 6) == 0);
    }
    gca_close(archive);
    /* The edited archive is what a new opening sees. */
    CHECK_OK(gca_open_path(archivePath, NULL, GCA_NAMES_CP932, &archive));
    CHECK(gca_count(archive) == 2);
    gca_close(archive);
}

static void WriteBytes(const char* path, const unsigned char* bytes, size_t size) {
    FILE* f = fopen(path, "wb");
    if (!f) return;
    fwrite(bytes, 1, size, f);
    fclose(f);
}

/* Needs v0.gca, the plain archive of the first variant, so it must run after the variants. The
   damage is done to copies, and the original file is left alone. */
static void CheckDamage(void) {
    context = "damage";
    const char* archivePath = Path("v0.gca");
    size_t size = 0;
    unsigned char* bytes = ReadWholeFile(archivePath, &size);
    /* With more than 1000 bytes, the 64 bytes changed at a third of the size lie inside the file,
       and each cut below really shortens it. */
    CHECK(bytes != NULL && size > 1000);
    if (!bytes) return;

    /* Bytes in the middle of the data: the listing stands, the big member fails. */
    unsigned char* damaged = malloc(size);
    memcpy(damaged, bytes, size);
    /* XOR with a value other than 0 changes every byte it touches, whatever was there, so the
       damage is certain. */
    for (size_t i = size / 3; i < size / 3 + 64; ++i) damaged[i] ^= 0x5A;
    WriteBytes(Path("damaged.gca"), damaged, size);
    gca_archive* archive = NULL;
    gca_error opened = gca_open_path(Path("damaged.gca"), NULL, GCA_NAMES_UTF8, &archive);
    /* Both outcomes are allowed: the archive opens and the big member fails, or the opening itself
       reports the damage. */
    if (opened == GCA_OK) {
        unsigned char* out = malloc(kSizes[1]);
        gca_error e = gca_extract_to_buffer(archive, 1, out, kSizes[1]);
        /* Broken data may stop the decoder, or decode to wrong bytes that only the CRC-32 shows,
           so either code is right. */
        CHECK(e == GCA_ERROR_DAMAGED || e == GCA_ERROR_CRC_MISMATCH);
        CHECK(strlen(gca_strerror(e)) > 0);
        struct Gathered g;
        memset(&g, 0, sizeof g);
        e = gca_extract_to_callback(archive, NULL, 0, 3, Gather, Done, &g);
        CHECK(e == GCA_ERROR_DAMAGED || e == GCA_ERROR_CRC_MISMATCH);
        /* One bad member must not spoil the others: the small first member still comes out whole
           while the call as a whole reports the failure. */
        CHECK(g.result[0] == GCA_OK);
        for (size_t i = 0; i < kMembers; ++i) free(g.bytes[i]);
        gca_stream* stream = NULL;
        if (gca_stream_open(archive, 1, &stream) == GCA_OK) {
            size_t got = 0, total = 0;
            gca_error r;
            /* Stops at an error or at the end. Reaching the end with GCA_OK would mean the damage
               went unnoticed, which the check after the loop catches. */
            while ((r = gca_stream_read(stream, out, 65536, &got)) == GCA_OK && got > 0)
                total += got;
            CHECK(r != GCA_OK);
            gca_stream_close(stream);
        }
        free(out);
        gca_close(archive);
    } else {
        CHECK(opened == GCA_ERROR_DAMAGED);
    }

    /* Cut short, and not an archive at all: open fails cleanly (or members do). */
    const size_t cuts[] = {size / 2, 40, 10, 0};
    for (size_t k = 0; k < sizeof cuts / sizeof cuts[0]; ++k) {
        WriteBytes(Path("cut.gca"), bytes, cuts[k]);
        /* Cleared for each cut, so the NULL check below can't be misled by the pointer of an
           archive closed in an earlier round. */
        archive = NULL;
        gca_error e = gca_open_path(Path("cut.gca"), NULL, GCA_NAMES_UTF8, &archive);
        if (e == GCA_OK) {
            struct Gathered g;
            memset(&g, 0, sizeof g);
            /* If the listing could still be read, at least one member must fail, because part of
               the file is gone. */
            CHECK(gca_extract_to_callback(archive, NULL, 0, 1, Gather, Done, &g) != GCA_OK);
            for (size_t i = 0; i < kMembers; ++i) free(g.bytes[i]);
            gca_close(archive);
        } else {
            CHECK(archive == NULL);
            /* A shortened file is a fault of the data and not of the caller, so the code must not
               blame the arguments. */
            CHECK(e != GCA_ERROR_INVALID_ARGUMENT);
        }
    }
    WriteBytes(Path("text.gca"), (const unsigned char*)"plain text, no archive\n", 23);
    CHECK(gca_open_path(Path("text.gca"), NULL, GCA_NAMES_UTF8, &archive) != GCA_OK);
    CHECK(gca_open_path(Path("missing.gca"), NULL, GCA_NAMES_UTF8, &archive) != GCA_OK);
    free(damaged);
    free(bytes);
}

static void CheckArguments(void) {
    context = "arguments";
    gca_archive* archive = NULL;
    CHECK(gca_open_path(NULL, NULL, GCA_NAMES_CP932, &archive) == GCA_ERROR_INVALID_ARGUMENT);
    CHECK(gca_open_path("x", NULL, (gca_names)7, &archive) == GCA_ERROR_INVALID_ARGUMENT);
    CHECK(gca_count(NULL) == 0);
    gca_close(NULL);
    gca_stream_close(NULL);
    /* Assumes the codes run without gaps up to GCA_ERROR_STOPPED. A code added after that one
       would not be covered. */
    for (int e = GCA_OK; e <= GCA_ERROR_STOPPED; ++e) CHECK(gca_strerror((gca_error)e)[0] != 0);
    gca_new_member bad = {"../out.txt", "x", 1, NULL};
    gca_create_options options;
    gca_create_options_init(&options);
    CHECK(gca_create(Path("bad.gca"), &bad, 1, &options) == GCA_ERROR_UNSAFE_NAME);
    /* The name is still unsafe here, yet the level is the error expected, so the options have to
       be judged before the members. */
    options.level = 10;
    CHECK(gca_create(Path("bad.gca"), &bad, 1, &options) == GCA_ERROR_INVALID_ARGUMENT);
    /* Has to be changed together with the library's version. */
    CHECK(strcmp(gca_version(), "1.0.0") == 0);
}

/* Distinct archives on distinct threads at once: each thread opens the
 * archive itself (names decoded, members read through streams and on the
 * engine's threads), as the header allows. */
static void* ReadOnThread(void* path) {
    gca_archive* archive = NULL;
    /* Collects failures and is returned as the thread's result, with NULL meaning success. CHECK
       is not used here because the failure count is shared without a lock. */
    intptr_t bad = 0;
    if (gca_open_path(path, NULL, GCA_NAMES_CP932, &archive) != GCA_OK) return (void*)1;
    for (int round = 0; round < 3; ++round) {
        for (size_t i = 0; i < kMembers; ++i) {
            unsigned char* out = malloc(kSizes[i] + 1);
            bad |= gca_extract_to_buffer(archive, i, out, kSizes[i]) != GCA_OK;
            bad |= memcmp(out, data[i], kSizes[i]) != 0;
            free(out);
            size_t found = 0;
            gca_entry entry;
            bad |= gca_entry_at(archive, i, &entry) != GCA_OK;
            /* Looks up the name the archive itself gave, so the check holds however the name was
               decoded. */
            bad |= gca_find(archive, entry.name, &found) != GCA_OK || found != i;
        }
    }
    gca_close(archive);
    return (void*)bad;
}

static void CheckThreads(void) {
    context = "threads";
    gca_new_member members[kMembers];
    for (size_t i = 0; i < kMembers; ++i) {
        members[i].name = kNames[i];
        members[i].data = data[i];
        members[i].size = kSizes[i];
        members[i].path = NULL;
    }
    gca_create_options options;
    gca_create_options_init(&options);
    /* All four threads get this one static buffer. It stays unchanged because nothing calls Path
       again until they are joined. */
    char* path = Path("threads.gca");
    CHECK_OK(gca_create(path, members, kMembers, &options));
    pthread_t threads[4];
    /* All threads are started before the first is joined, so that their work can overlap. */
    for (int t = 0; t < 4; ++t) CHECK(pthread_create(&threads[t], NULL, ReadOnThread, path) == 0);
    for (int t = 0; t < 4; ++t) {
        void* bad = NULL;
        pthread_join(threads[t], &bad);
        CHECK(bad == NULL);
    }
}

static int RemoveEntry(const char* path, const struct stat* status, int kind, struct FTW* walk) {
    (void)status;
    (void)kind;
    (void)walk;
    /* remove deletes files as well as empty folders. Its result is ignored and 0 returned, so the
       walk goes on to the remaining entries. */
    remove(path);
    return 0;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: capi_test SCRATCH_FOLDER\n");
        return 2;
    }
    /* A folder of this run's own below the one given, removed at the end. */
    mkdir(argv[1], 0700);
    /* The process id keeps runs that share the given folder apart. This mkdir has to succeed,
       whereas the one before may fail because the folder is already there. */
    snprintf(scratch, sizeof scratch, "%s/run-%ld", argv[1], (long)getpid());
    if (mkdir(scratch, 0700) != 0) {
        fprintf(stderr, "capi_test: cannot make %s: %s\n", scratch, strerror(errno));
        return 2;
    }
    for (size_t i = 0; i < kMembers; ++i) data[i] = MakeData(kSizes[i], (unsigned)i + 1);
    /* Copies 6 bytes without the terminating NUL, which is exactly the size of the first member. */
    memcpy(data[0], "hello\n", 6);
    /* The position in this table becomes the number in the file name. The first entry must stay
       without a passphrase, as CheckDamage opens v0.gca with none. */
    const struct Variant variants[] = {
        {"GCA0", GCA_VARIANT_GCA0, 6, 0, 0},
        {"GCA0 stored", GCA_VARIANT_GCA0, 0, 0, 0},
        {"GCA1", GCA_VARIANT_GCA1, 9, 0, 0},
        {"GCA3", GCA_VARIANT_GCA3, 1, 0, 0},
        {"GCA3 solid", GCA_VARIANT_GCA3, 6, 1, 0},
        {"GCA0 enciphered", GCA_VARIANT_GCA0, 6, 0, 1},
        {"GCA3 solid enciphered", GCA_VARIANT_GCA3, 6, 1, 1},
    };
    for (int n = 0; n < (int)(sizeof variants / sizeof variants[0]); ++n)
        CheckVariant(&variants[n], n);
    CheckEdits();
    CheckThreads();
    CheckDamage();
    CheckArguments();
    for (size_t i = 0; i < kMembers; ++i) free(data[i]);
    /* FTW_DEPTH visits the contents before their folder, which is then empty and can be removed.
       FTW_PHYS keeps the walk from following symbolic links out of the scratch folder. */
    nftw(scratch, RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    if (failures) fprintf(stderr, "%d checks failed\n", failures);
    return failures ? 1 : 0;
}
