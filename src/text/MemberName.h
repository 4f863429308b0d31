#pragma once
// The one rule for the names a writer stores (gca create --name, gca rename,
// the Python module's write(), writestr() and rename()): a name that every
// extractor would refuse is refused when it is written, not found later.
//
// A name is one or more folder components. Refused: an empty name, a leading
// separator (absolute), an empty component ("a//b"), a "." or ".."
// component, a NUL (systems cut names there), and a first component that is
// a drive ("C:" and "C:x" alike). A ':' elsewhere is an ordinary character
// (POSIX file systems hold it; extraction on Windows replaces it). Where
// folder entries are allowed, one trailing separator marks a folder ("docs/"):
// the format has no folder entries of its own, and extraction makes such a
// member a folder.
#include <string>
#include <vector>

#include "stream/ByteString.h"
#include "text/NameCodec.h"
#include "text/Utf8.h"

namespace duv {

// Whether a trailing separator (a folder entry) is accepted.
enum class FolderEntries { Refused, Allowed };

// The name as text, '/' between folders ('\\' too on Windows), checked and
// encoded by codec. On failure error says why.
bool EncodeMemberName(const NameCodec& codec, const CodePoints& text, FolderEntries folders,
                      ByteString* stored, std::string* error);

// A name given as its stored bytes, split as the reader splits names.
bool CheckStoredName(const NameCodec& codec, const ByteString& stored, FolderEntries folders,
                     std::string* error);

// The check itself, on a name's components (a trailing empty one marks a
// folder entry).
bool CheckMemberComponents(const std::vector<CodePoints>& components, FolderEntries folders,
                           std::string* error);

}  // namespace duv
