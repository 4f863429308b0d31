#pragma once
// What an interrupted run must undo, in a form a signal handler can use.
//
// Every temporary file registers itself here while it exists. A first
// interrupt only requests a stop: writes then fail (StopRequested) and the
// normal error paths remove their temporaries. A second interrupt, or any
// handler that must end the process at once, calls RemoveAllNow, which
// unlinks every registered temporary with async-signal-safe calls only (a
// fixed table, unlinkat on the folder's descriptor; DeleteFileW on Windows,
// where console handlers run on a thread of their own).
#include <filesystem>

namespace duv {

class SafeFolder;

namespace cleanup {

// Registers the temporary name in folder; returns its slot, or -1 when the
// table is full (the file is then still removed on every ordinary path).
int Register(const SafeFolder& folder, const std::filesystem::path::string_type& name);
void Unregister(int slot);

// Async-signal-safe.
void RequestStop();
bool StopRequested();
void RemoveAllNow();

}  // namespace cleanup
}  // namespace duv
