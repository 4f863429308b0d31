#include "python/RandomAccessArchive.h"

#include <Python.h>

namespace duv::python {

RandomAccessArchive::RandomAccessArchive(std::shared_ptr<const ByteSource> source,
                                         std::shared_ptr<const ArchiveIndex> archive)
    : blocks(std::move(source), std::move(archive), kWorkspaces),
      cache(kCacheBytes),
      reader(blocks, cache),
      readahead(std::make_unique<ReadaheadWorker>()) {
    reader.SetReadahead(readahead.get());
}

RandomAccessArchive::~RandomAccessArchive() {
    // No read runs: this was the last reference.
    reader.SetReadahead(nullptr);
    if (Py_IsInitialized() && PyGILState_Check()) {
        PyThreadState* saved = PyEval_SaveThread();
        readahead.reset();
        PyEval_RestoreThread(saved);
    } else {
        readahead.reset();
    }
}

}  // namespace duv::python
