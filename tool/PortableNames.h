#pragma once
// create --portable: the stored names that Windows will not extract as they
// are. ':' and the other characters Windows reserves, trailing dots and
// spaces and the device names are ordinary on POSIX systems, so an archive
// made there can hold names that an extraction on Windows changes (the one
// member-name rule, MakeSafePath, with the Windows rules) or refuses, and
// names that differ only in case land on one file there. Each such name is
// reported once, with what becomes of it; nothing is left out.
#include <vector>

#include "text/NameCodec.h"
#include "tool/InputCollector.h"

namespace duv {

// Warns about each of inputs (sorted, one per stored name) whose name is not
// extracted on Windows under its own name; returns how many were.
int WarnAboutWindowsNames(const std::vector<Input>& inputs, const NameCodec& codec);

}  // namespace duv
