/*
 * Ties the block source, cache, reader and readahead worker of one archive together, and takes
 * them apart in an order that lets the worker finish.
 */
#include "python/RandomAccessArchive.h"

#include <Python.h>

namespace duv::python {

// With 4 readahead threads the block source gets 4 + 2 = 6 workspaces, so direct reads are not
// left without one.
RandomAccessArchive::RandomAccessArchive(std::shared_ptr<const ByteSource> source,
                                         std::shared_ptr<const ArchiveIndex> archive,
                                         unsigned readaheadThreads)
    : blocks(std::move(source), std::move(archive), readaheadThreads + kReadWorkspaces),
      cache(kCacheBytes),
      reader(blocks, cache),
      readahead(std::make_unique<ReadaheadWorker>(readaheadThreads)) {
    reader.SetReadahead(readahead.get());
}

RandomAccessArchive::~RandomAccessArchive() {
    // No read runs: this was the last reference.
    reader.SetReadahead(nullptr);
    // PyEval_SaveThread may be called only by a thread that holds the interpreter lock; without
    // it, or without an interpreter, the worker is joined directly.
    if (Py_IsInitialized() && PyGILState_Check()) {
        PyThreadState* saved = PyEval_SaveThread();
        readahead.reset();
        PyEval_RestoreThread(saved);
    } else {
        readahead.reset();
    }
}

}  // namespace duv::python
