#include "stream/ArchiveMemberLoader.h"

namespace duv {
namespace {
// Constant-initialised: valid before any static constructor runs.
ArchiveMemberLoader registeredLoader = nullptr;
}  // namespace

void SetArchiveMemberLoader(ArchiveMemberLoader loader) {
    registeredLoader = loader;
}
ArchiveMemberLoader GetArchiveMemberLoader() {
    return registeredLoader;
}

}  // namespace duv
