#pragma once
// The name of a temporary file beside an output file: ".gca-" followed by 64
// random bits in hexadecimal and ".tmp", so a name cannot be guessed ahead of
// time; creating it with O_EXCL (CREATE_NEW) settles any collision.
#include "output/SafeFolder.h"

namespace duv {

NativeName RandomTemporaryName();

}  // namespace duv
