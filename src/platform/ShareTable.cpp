#ifndef _WIN32
#include "platform/ShareTable.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace duv {
namespace {

struct OpenEntry {
    uint64_t ticket;
    DWORD access;
    DWORD share;
};

struct Table {
    std::mutex mutex;
    std::map<std::pair<uint64_t, uint64_t>, std::vector<OpenEntry>> files;
    uint64_t lastTicket = 0;
};

Table& TheTable() {
    static Table* table = new Table;  // outlives every static file object
    return *table;
}

// True when an open with access may exist next to one that allows share.
bool Allows(DWORD share, DWORD access) {
    if ((access & GENERIC_READ) && !(share & FILE_SHARE_READ)) return false;
    if ((access & GENERIC_WRITE) && !(share & FILE_SHARE_WRITE)) return false;
    return true;
}

// An open without read or write access (attributes only) takes no part in
// sharing: it neither restricts other opens nor is restricted by them.
bool TakesPart(DWORD access) {
    return (access & (GENERIC_READ | GENERIC_WRITE)) != 0;
}

bool Compatible(const OpenEntry& open, DWORD access, DWORD share) {
    if (!TakesPart(open.access) || !TakesPart(access)) return true;
    return Allows(open.share, access) && Allows(share, open.access);
}

}  // namespace

uint64_t ShareTable::Acquire(FileIdentity file, DWORD access, DWORD share) {
    Table& table = TheTable();
    std::lock_guard<std::mutex> hold(table.mutex);
    std::vector<OpenEntry>& opens = table.files[{file.device, file.inode}];
    const bool fits = std::all_of(opens.begin(), opens.end(), [&](const OpenEntry& open) {
        return Compatible(open, access, share);
    });
    if (!fits) {
        if (opens.empty()) table.files.erase({file.device, file.inode});
        return 0;
    }
    opens.push_back({++table.lastTicket, access, share});
    return table.lastTicket;
}

void ShareTable::Release(FileIdentity file, uint64_t ticket) {
    Table& table = TheTable();
    std::lock_guard<std::mutex> hold(table.mutex);
    const auto found = table.files.find({file.device, file.inode});
    if (found == table.files.end()) return;
    std::erase_if(found->second, [&](const OpenEntry& open) { return open.ticket == ticket; });
    if (found->second.empty()) table.files.erase(found);
}

}  // namespace duv
#endif
