#pragma once
// Whole reads and writes at a file offset, for the files the tools write
// (AtomicFile, SpoolFile): the system may move fewer bytes than asked, and an
// interrupted call is tried again, so each of these loops until all are done.
#include <cstddef>
#include <cstdint>

#include "output/OutputError.h"

namespace duv {

#ifdef _WIN32
using FileHandle = void*;  // a HANDLE
#else
using FileHandle = int;  // a descriptor
#endif

// Stops with EINTR when an interrupt asked the run to end.
bool WriteAllAt(FileHandle file, uint64_t offset, const uint8_t* data, size_t count,
                OutputError* error);

// A file that ends before count bytes fails with EIO and shortText.
bool ReadAllAt(FileHandle file, uint64_t offset, void* data, size_t count, const char* shortText,
               OutputError* error);

}  // namespace duv
