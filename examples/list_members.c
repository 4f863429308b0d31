/* list_members: lists a GCA archive's members and prints the first one.
 *
 *   cc list_members.c $(pkg-config --cflags --libs gca) -o list_members
 *   ./list_members ARCHIVE [PASSPHRASE]
 */
#include <gca/gca.h>
#include <stdio.h>
#include <stdlib.h>

/* Exit status is 2 for a missing argument and 1 when opening the archive, or opening or reading
   member 0, fails. */
int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s ARCHIVE [PASSPHRASE]\n", argv[0]);
        return 2;
    }
    gca_archive* archive = NULL;
    gca_error error = gca_open_path(argv[1], argc > 2 ? argv[2] : NULL, GCA_NAMES_CP932, &archive);
    if (error != GCA_OK) {
        fprintf(stderr, "%s: %s\n", argv[1], gca_strerror(error));
        return 1;
    }
    for (size_t i = 0; i < gca_count(archive); ++i) {
        gca_entry entry;
        gca_entry_at(archive, i, &entry);
        printf("%10llu  %08X  %s\n", (unsigned long long)entry.size, (unsigned)entry.crc32,
               entry.name);
    }
    if (gca_count(archive) > 0) {
        gca_stream* stream = NULL;
        char buffer[4096];
        size_t got = 0;
        error = gca_stream_open(archive, 0, &stream);
        /* A failed open skips the loop with its error kept. Otherwise GCA_OK with got at 0 marks
           the end: if reads fill the buffer, 5000 bytes arrive as 4096, 904, then 0. */
        while (error == GCA_OK &&
               (error = gca_stream_read(stream, buffer, sizeof buffer, &got)) == GCA_OK && got > 0)
            fwrite(buffer, 1, got, stdout);
        /* Reached after a failed open too, so stream may still be NULL here. */
        gca_stream_close(stream);
        if (error != GCA_OK) fprintf(stderr, "%s: %s\n", argv[1], gca_strerror(error));
    }
    gca_close(archive);
    /* For an empty archive, error still holds GCA_OK from gca_open_path, giving 0. */
    return error == GCA_OK ? 0 : 1;
}
