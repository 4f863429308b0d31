/*
 * Turns the thread group's stored error into an exception.
 */
#include "writer/WorkerThreads.h"

#include <exception>

namespace duv {

void WorkerThreads::Join() {
    group.Join();
    // Taken after the join, when no body can still throw.
    if (std::exception_ptr first = group.TakeError()) std::rethrow_exception(first);
}

unsigned WorkerThreads::Available() {
    return ThreadGroup::Available();
}

}  // namespace duv
