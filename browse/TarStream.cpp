/*
 * Builds a tar archive in pieces from a list of members. Next is called until it returns false,
 * and item, offset and headerDone remember between calls where it stopped: headers first, then the
 * bytes in pieces, then zeros up to the next block. Two zero blocks follow the last item. A
 * DamagedBlock leaves the stream unfinished.
 */
#include "browse/TarStream.h"

#include <cstdio>
#include <cstring>

namespace duv {
namespace {

constexpr size_t kBlock = 512;
constexpr uint64_t kOctalSizeLimit = 077777777777ull;  // 11 octal digits

void Octal(char* field, size_t width, uint64_t value) {
    // width - 1 digits and a NUL
    std::snprintf(field, width, "%0*llo", int(width - 1), (unsigned long long)value);
}

std::string PaxRecord(const std::string& key, const std::string& value) {
    // "LEN key=value\n", where LEN counts the whole record, its own digits too.
    const size_t body = key.size() + value.size() + 3;
    // The digits count themselves, so the length is searched upwards. "path" with a value of 92
    // bytes has a body of 99: 100 and 101 do not fit, 102 does (3 + 99).
    size_t length = body + 1;
    while (std::to_string(length).size() + body != length) ++length;
    return std::to_string(length) + " " + key + "=" + value + "\n";
}

void PadToBlock(std::string& out, uint64_t size) {
    // The outer remainder turns a full block of padding into none: 512 bytes get 0, 513 get 511.
    out.append(size_t((kBlock - size % kBlock) % kBlock), '\0');
}

}  // namespace

std::string TarStream::Header(const std::string& name, uint64_t size, int64_t mtime, char type) {
    char block[kBlock] = {};
    std::memcpy(block, name.data(), std::min<size_t>(name.size(), 100));
    Octal(block + 100, 8, 0644);
    Octal(block + 108, 8, 0);
    Octal(block + 116, 8, 0);
    // A size too large for the field is written as 0; PaxRecords then carries the real one.
    Octal(block + 124, 12, size > kOctalSizeLimit ? 0 : size);
    Octal(block + 136, 12, uint64_t(mtime < 0 ? 0 : mtime) & kOctalSizeLimit);
    block[156] = type;
    std::memcpy(block + 257, "ustar", 6);
    std::memcpy(block + 263, "00", 2);
    // The checksum is taken with its own field read as eight spaces.
    std::memset(block + 148, ' ', 8);
    unsigned sum = 0;
    for (unsigned char c : block) sum += c;
    std::snprintf(block + 148, 8, "%06o", sum);
    block[155] = ' ';
    return std::string(block, kBlock);
}

std::string TarStream::PaxRecords(const std::string& name, uint64_t size) {
    bool ascii = true;
    for (unsigned char c : name) ascii = ascii && c < 0x80;
    std::string records;
    if (!ascii || name.size() > 100) records += PaxRecord("path", name);
    if (size > kOctalSizeLimit) records += PaxRecord("size", std::to_string(size));
    return records;
}

bool TarStream::Next(std::string& out) {
    if (ended) return false;
    if (item == items.size()) {
        out.append(2 * kBlock, '\0');  // the end of the archive
        ended = true;
        return true;
    }
    const Item& file = items[item];
    if (!headerDone) {
        const std::string pax = PaxRecords(file.path, file.size);
        if (!pax.empty()) {
            out += Header("PaxHeader", pax.size(), mtime, 'x');
            out += pax;
            PadToBlock(out, pax.size());
        }
        out += Header(file.path, file.size, mtime, '0');
        headerDone = true;
        // An empty file has no bytes to wait for, so this call goes on and moves to the next item.
        if (file.size != 0) return true;
    }
    if (offset < file.size) {
        const uint64_t n = std::min<uint64_t>(kPiece, file.size - offset);
        const size_t at = out.size();
        out.resize(at + n);
        const uint64_t got = reader.Read(file.entry, offset, out.data() + at, n, &cursor);
        // The header has already promised file.size bytes, so a short read cannot be passed over.
        if (got != n) throw DamagedBlock{0, 0, "the member is shorter than its entry says"};
        offset += n;
        if (offset < file.size) return true;
    }
    PadToBlock(out, file.size);
    ++item;
    offset = 0;
    headerDone = false;
    return true;
}

}  // namespace duv
