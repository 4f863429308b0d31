#pragma once
// gca browse: serves a local web page that shows the archive (folders,
// thumbnails, previews of images, sound and text, downloads) until it is
// interrupted.
#include "browse/BrowseOptions.h"

namespace duv {

// Returns the exit status: 0 after Ctrl-C, SIGTERM or SIGHUP ended it, 2
// when the archive cannot be opened or the address cannot be bound.
int RunBrowse(const BrowseOptions& options);

}  // namespace duv
