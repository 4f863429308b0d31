#ifndef _WIN32
#include "platform/HandleTable.h"

#include <mutex>
#include <unordered_map>

namespace duv {
namespace {

struct Table {
    std::mutex mutex;
    std::unordered_map<HANDLE, std::shared_ptr<KernelObject>> objects;
};

// Never destroyed: static objects of other modules may close their handles
// during exit, after this module's statics are gone.
Table& TheTable() {
    static Table* table = new Table;
    return *table;
}

}  // namespace

HANDLE HandleTable::Insert(std::shared_ptr<KernelObject> object) {
    HANDLE handle = object.get();
    Table& table = TheTable();
    std::lock_guard<std::mutex> hold(table.mutex);
    table.objects.emplace(handle, std::move(object));
    return handle;
}

std::shared_ptr<KernelObject> HandleTable::Lookup(HANDLE handle) {
    Table& table = TheTable();
    std::lock_guard<std::mutex> hold(table.mutex);
    const auto found = table.objects.find(handle);
    return found == table.objects.end() ? nullptr : found->second;
}

bool HandleTable::Erase(HANDLE handle) {
    std::shared_ptr<KernelObject> object;  // released after the lock
    Table& table = TheTable();
    std::lock_guard<std::mutex> hold(table.mutex);
    const auto found = table.objects.find(handle);
    if (found == table.objects.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    object = std::move(found->second);
    table.objects.erase(found);
    return true;
}

}  // namespace duv
#endif
