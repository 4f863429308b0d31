#pragma once
// The reader's two report callbacks. A message carries a code (see the kMsg
// constants of archive/ArchiveFormat.h) and a text: the member's name for
// member-scope messages, empty otherwise. Where the answer is used, 0 lets the
// operation go on and anything else stops it. Progress reports never stop an
// operation; their result is ignored.
#include <cstdint>

#include "stream/ByteString.h"

namespace duv {

class GcaArchive;

using MessageHandler = int32_t (*)(uint32_t code, ByteString text, GcaArchive* reader);
using ProgressHandler = int32_t (*)(uint64_t done, uint64_t total, GcaArchive* reader);

}  // namespace duv
