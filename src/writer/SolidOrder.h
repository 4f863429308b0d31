#pragma once
// The order of members in a solid archive written at the smallest level.
//
// A solid archive codes all its members' bytes as one sequence, so each
// block's models and LZP contexts learn from the members just before it.
// Members of one kind sit together when they are ordered by extension first
// (see NameExtension), then by the whole name: texts beside texts and bitmaps
// beside bitmaps, each group in name order. The entry table (and so the
// listing) follows the members' order. The order depends on the names alone,
// never on the thread count or the files' contents.
//
// Against name order, -9 --solid of the benchmark corpus's folders is 0.26%
// smaller on text, 0.08% on images, the same on Shift-JIS and binaries, and
// 0.17% larger on audio.
// Version numbers are not extensions: with them, "libz.so.1.2.13" would sit
// apart from the other shared libraries, and binaries came out 1.3% larger.
#include "stream/ByteString.h"

namespace duv {

// The extension of a stored name: after the last '.' of its last component
// ('/' or '\\' separates components) that is not followed by digits alone
// ("so" for "libz.so.1.2.13"); empty where there is none. '.' is never the
// second byte of a Shift-JIS character; '\\' can be, and then only ends the
// extension early, which merely groups that name apart.
ByteString NameExtension(const ByteString& name);

// Strict weak order of unique names: by extension, then by name.
bool SolidOrderBefore(const ByteString& a, const ByteString& b);

}  // namespace duv
