/*
 * gca.h: reading, extracting, creating and editing GCA archives from C.
 *
 * Link with -lgca (pkg-config --cflags --libs gca). Every function returns a
 * gca_error; GCA_OK is 0, and gca_strerror() names every other value. No
 * function throws, aborts or writes to the standard streams. Archives are
 * hostile input: a malformed one gets an error, never a crash.
 *
 * Handles are opaque. A gca_archive may be used by one thread at a time;
 * distinct archives and member streams of distinct archives may be used by
 * distinct threads at once. Extraction itself may run on several threads
 * (the threads argument); the callbacks are then still called on the calling
 * thread, in member order.
 *
 * Names: an archive stores each member's name as 8-bit text, normally
 * Shift-JIS with '\' between folders. The library shows them as UTF-8 with
 * '/' between folders, decoded by the names encoding given at open
 * (gca_names); the stored bytes are available as they are.
 *
 * Passphrases are UTF-8 text (NULL: none). The key is that text in the
 * names encoding, as gca and the Python module make it: Shift-JIS for
 * GCA_NAMES_CP932, UTF-8 for GCA_NAMES_UTF8, the bytes given for
 * GCA_NAMES_RAW.
 */
#ifndef GCA_H
#define GCA_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__) && !defined(_WIN32)
#define GCA_API __attribute__((visibility("default")))
#else
#define GCA_API
#endif

#define GCA_VERSION_MAJOR 1
#define GCA_VERSION_MINOR 0
#define GCA_VERSION_PATCH 0

/* The library's version as "MAJOR.MINOR.PATCH". */
GCA_API const char* gca_version(void);

/* ----- Errors ----- */

typedef enum gca_error {
    GCA_OK = 0,
    GCA_ERROR_INVALID_ARGUMENT,    /* a null handle or pointer, an index out of range */
    GCA_ERROR_IO,                  /* the file or the callbacks could not be read or written */
    GCA_ERROR_NOT_AN_ARCHIVE,      /* no GCA header */
    GCA_ERROR_DAMAGED,             /* the archive or a member's data are damaged */
    GCA_ERROR_PASSPHRASE_REQUIRED, /* enciphered, and no passphrase was given */
    GCA_ERROR_WRONG_PASSPHRASE,    /* the passphrase given does not open it */
    GCA_ERROR_CRC_MISMATCH,        /* a member decoded, but not to its CRC-32 */
    GCA_ERROR_NO_MEMORY,
    GCA_ERROR_NOT_FOUND,        /* no member of that name */
    GCA_ERROR_UNSAFE_NAME,      /* a name that would leave the folder, or cannot be stored */
    GCA_ERROR_EXISTS,           /* a file stands there (extraction without overwrite) */
    GCA_ERROR_BUFFER_TOO_SMALL, /* the member is larger than the buffer */
    GCA_ERROR_UNSUPPORTED,      /* an edit of an archive not opened from a path, ... */
    GCA_ERROR_STOPPED,          /* a callback asked to stop */
    GCA_ERROR_INT_ = 0x7FFFFFFF /* not a value: gca_strerror() takes any int */
} gca_error;

/* A sentence for the error, in English; never NULL. */
GCA_API const char* gca_strerror(gca_error error);

/* ----- Opening ----- */

typedef struct gca_archive gca_archive;

typedef enum gca_names {
    GCA_NAMES_CP932 = 0, /* Shift-JIS as Windows defines it (the default of the format) */
    GCA_NAMES_UTF8 = 1,
    GCA_NAMES_RAW = 2,          /* no conversion: bytes of 0x80 and above are shown as \xNN */
    GCA_NAMES_INT_ = 0x7FFFFFFF /* not a value: any int passed is checked, not assumed */
} gca_names;

/* Opens the archive at path (UTF-8 on every system). On success *archive is
 * a handle for gca_close(); on failure it is NULL. */
GCA_API gca_error gca_open_path(const char* path, const char* passphrase, gca_names names,
                                gca_archive** archive);

/* Opens the archive in the open file fd, which must stay open until
 * gca_close(). The library reads it with positioned reads; fd's offset is
 * not used. Not on Windows. */
GCA_API gca_error gca_open_fd(int fd, const char* passphrase, gca_names names,
                              gca_archive** archive);

/* An archive the program reads itself. read copies up to size bytes at the
 * current position into buffer and returns the number copied (0 at the end)
 * or -1 on failure; seek sets the position (whence 0: from the start, 2: from
 * the end) and returns it, or -1. The library serializes its calls, keeps
 * user until gca_close(), and closes nothing. */
typedef struct gca_io {
    void* user;
    int64_t (*read)(void* user, void* buffer, size_t size);
    int64_t (*seek)(void* user, int64_t offset, int whence);
} gca_io;

GCA_API gca_error gca_open_io(const gca_io* io, const char* passphrase, gca_names names,
                              gca_archive** archive);

/* Closes the archive; its entries' strings and its streams must not be used
 * after. NULL is ignored. */
GCA_API void gca_close(gca_archive* archive);

/* A sentence on the last failure of a call on this archive ("" when none). */
GCA_API const char* gca_message(const gca_archive* archive);

/* ----- Entries ----- */

typedef struct gca_entry {
    const char* stored_name; /* the name's bytes as stored (not NUL-free in a hostile archive) */
    size_t stored_name_size;
    const char* name;     /* decoded: UTF-8, '/' between folders, NUL-terminated */
    uint64_t size;        /* bytes of the member */
    uint64_t packed_size; /* bytes it takes in the archive (0 in a solid archive) */
    uint32_t crc32;       /* the CRC-32 the archive records for its bytes */
    int encrypted;        /* whether its data are enciphered */
} gca_entry;

/* The number of members. */
GCA_API size_t gca_count(const gca_archive* archive);

/* The member at index. The strings stay valid until gca_close() or an edit. */
GCA_API gca_error gca_entry_at(gca_archive* archive, size_t index, gca_entry* entry);

/* The index of the first member whose decoded name is name. */
GCA_API gca_error gca_find(gca_archive* archive, const char* name, size_t* index);

/* ----- Reading a member ----- */

typedef struct gca_stream gca_stream;

/* A seekable stream over one member's bytes; any number may be open. A
 * member read to its end is checked against its CRC-32: the read that
 * completes a mismatch fails with GCA_ERROR_CRC_MISMATCH. */
GCA_API gca_error gca_stream_open(gca_archive* archive, size_t index, gca_stream** stream);

/* Reads up to size bytes into buffer; *got is the number read, 0 at the end. */
GCA_API gca_error gca_stream_read(gca_stream* stream, void* buffer, size_t size, size_t* got);

/* Sets the position (whence 0: from the start, 1: from the current
 * position, 2: from the end); *position (may be NULL) gets the new one. */
GCA_API gca_error gca_stream_seek(gca_stream* stream, int64_t offset, int whence,
                                  uint64_t* position);

GCA_API void gca_stream_close(gca_stream* stream);

/* ----- Extraction ----- */

/* The member's bytes into buffer, which must hold its size. */
GCA_API gca_error gca_extract_to_buffer(gca_archive* archive, size_t index, void* buffer,
                                        size_t size);

/* Called for each piece of a member's bytes, in order; a nonzero return
 * stops the extraction (GCA_ERROR_STOPPED). */
typedef int (*gca_write_fn)(void* user, size_t index, const void* bytes, size_t size);
/* Called once a member is done, with its result. */
typedef void (*gca_done_fn)(void* user, size_t index, gca_error result);

/* Decodes the members (indices; NULL: all of them, count ignored) on
 * threads threads (0: as many as the process may use), handing their bytes
 * to write and their results to done (may be NULL). Returns GCA_OK when
 * every member decoded to its CRC-32, else the first failure. */
GCA_API gca_error gca_extract_to_callback(gca_archive* archive, const size_t* indices, size_t count,
                                          unsigned threads, gca_write_fn write, gca_done_fn done,
                                          void* user);

/* Extracts the members into folder (UTF-8; made when missing) as gca extract
 * does: names that would leave the folder are refused (GCA_ERROR_UNSAFE_NAME
 * for that member), a name ending in '/' without bytes is a folder, files
 * appear whole or not at all, links in the folder are never followed, and
 * an existing file is replaced only with overwrite. Of two members that land
 * on one file (one stored name twice, or names the member-name rule makes
 * equal) the later is written as the first "NAME (k).EXT", k = 2, 3, ...,
 * that no member of the archive is placed at: the archive's names decide it,
 * whatever indices select, so a member's path is the one gca extract gives. */
GCA_API gca_error gca_extract_to_folder(gca_archive* archive, const size_t* indices, size_t count,
                                        const char* folder, unsigned threads, int overwrite,
                                        gca_done_fn done, void* user);

/* ----- Creating ----- */

typedef enum gca_variant {
    GCA_VARIANT_GCA0 = 0,         /* members coded each on their own */
    GCA_VARIANT_GCA1 = 1,         /* one solid stream */
    GCA_VARIANT_GCA3 = 2,         /* the newer header; solid or not */
    GCA_VARIANT_INT_ = 0x7FFFFFFF /* not a value: any int passed is checked, not assumed */
} gca_variant;

typedef struct gca_create_options {
    gca_variant variant;
    int level;   /* 0 (stored) to 9 (smallest); 6 by default */
    int solid;   /* GCA3 only (GCA1 is always solid, GCA0 never) */
    int encrypt; /* encipher the header and the member data with passphrase */
    const char* passphrase;
    gca_names names;     /* how names and the passphrase are stored */
    unsigned threads;    /* threads coding blocks; 0: as many as the process may use */
    uint32_t block_size; /* 0: the level's */
} gca_create_options;

/* The defaults: GCA0, level 6, not solid, not enciphered, Shift-JIS names. */
GCA_API void gca_create_options_init(gca_create_options* options);

/* A member to store: its name (UTF-8, '/' between folders) and its bytes,
 * from data and size, or from the file at path when path is not NULL. */
typedef struct gca_new_member {
    const char* name;
    const void* data;
    size_t size;
    const char* path;
} gca_new_member;

/* Writes a new archive at path (replacing what stands there, once the new
 * archive is complete). */
GCA_API gca_error gca_create(const char* path, const gca_new_member* members, size_t count,
                             const gca_create_options* options);

/* ----- Editing ----- */

/* Each edit rewrites an archive opened with gca_open_path and puts the new
 * archive in its place only once it is complete and checked; a failed edit
 * leaves the archive as it was. The handle then shows the edited archive:
 * entries and streams from before are no longer valid. level: 1 to 9 for
 * what is coded anew (0: the default). */
GCA_API gca_error gca_add(gca_archive* archive, const gca_new_member* members, size_t count,
                          int level);
GCA_API gca_error gca_delete(gca_archive* archive, const size_t* indices, size_t count);
GCA_API gca_error gca_rename(gca_archive* archive, size_t index, const char* new_name);

#ifdef __cplusplus
}
#endif

#endif /* GCA_H */
