#pragma once
// What gca browse is asked to do: parsed by gca's command line, handed to the
// browse program, run by RunBrowse.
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

}  // namespace duv
