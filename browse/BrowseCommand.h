#pragma once
// gca browse: serves a local web page that shows the archive (folders,
// thumbnails, previews of images, sound and text, downloads) until it is
// interrupted.
#include <string>

#include "text/NameCodec.h"

namespace duv {

struct BrowseOptions {
    std::string archive;
    std::string passphraseFile;
    NameEncoding names = NameEncoding::Cp932;
    std::string bind = "127.0.0.1";
    int port = 0;       // 0: a free port
    bool open = false;  // start the desktop's browser on the page (xdg-open)
};

// Returns the exit status: 0 after Ctrl-C, SIGTERM or SIGHUP ended it, 2
// when the archive cannot be opened or the address cannot be bound.
int RunBrowse(const BrowseOptions& options);

}  // namespace duv
