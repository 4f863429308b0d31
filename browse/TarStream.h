#pragma once
// A folder of the archive as a tar stream (POSIX ustar; a pax header before
// a file whose name is longer than 100 bytes or not ASCII, or whose size
// needs more than 11 octal digits), made piece by piece as the server sends
// it: the files' bytes come from the random-access reader, so the stream
// never holds more than one piece.
#include <cstdint>
#include <string>
#include <vector>

#include "archive/RandomAccessReader.h"

namespace duv {

class TarStream {
  public:
    struct Item {
        std::string path;  // the name in the tar file ('/' between folders)
        int32_t entry;     // the member
        uint64_t size;
    };

    static constexpr uint64_t kPiece = 256u << 10;

    TarStream(std::vector<Item> items, RandomAccessReader& reader, int64_t mtime)
        : items(std::move(items)), reader(reader), mtime(mtime) {}

    // Appends the next piece (at most kPiece bytes of a file, or headers) to
    // out; false once the stream has ended. Throws DamagedBlock.
    bool Next(std::string& out);

    // The ustar header block of one file (typeflag '0'), or of a pax
    // extended header ('x') of that size.
    static std::string Header(const std::string& name, uint64_t size, int64_t mtime, char type);
    // The pax records a file needs ("" when the ustar header holds it all).
    static std::string PaxRecords(const std::string& name, uint64_t size);

  private:
    std::vector<Item> items;
    RandomAccessReader& reader;
    int64_t mtime;
    RandomAccessReader::Cursor cursor;
    size_t item = 0;
    uint64_t offset = 0;  // in the current item's bytes
    bool headerDone = false;
    bool ended = false;
};

}  // namespace duv
