#pragma once
// How the C library's allocator serves the coding threads in the gca tool:
// the writer's encoder threads, and the decoder threads of test and extract.
//
// Every encoder or decoder thread takes tables and buffers of a few MiB from
// an arena of its own, and the thread that reads an archive takes a buffer
// for each block it reads ahead. With the allocator's default padding each
// arena grows by little more than the request, one system call (mprotect,
// brk) at a time, and every such call takes the process's address-space lock
// for writing while the other threads page in their own fresh buffers under
// it: on 15 threads, creating the text folder's archive spent more time
// waiting for that lock than the calling thread spent working, and testing
// the binaries folder's archive the reading thread waited for it a third of
// the time, so the long blocks at the archive's end started late. Growing
// the arenas by 32 MiB at a time leaves a handful of such calls. The padding
// is address space, not memory: pages are only taken when touched.
namespace duv {

class AllocatorSettings {
  public:
    // Before the first worker thread starts; does nothing where the C library
    // has no such setting.
    static void ForParallelCoding();
};

}  // namespace duv
