#pragma once
// Rewrites an open archive as a new list of members and puts the result in
// its place: the machinery of an edit (gca add, delete, rename, and the
// Python module's mode "a"), without prompts or messages of its own. The
// caller gives the passphrase, hears of damaged members through a callback
// and gets the outcome as a value.
//
// The new archive keeps the old one's variant, forwarding header, header
// flags and passphrase, and is written beside it; it replaces the old one
// in one rename only once it is complete and checked, so a failed rewrite
// leaves the old archive as it was and nothing temporary behind.
//
// Ordinary archive: each member's data stand on their own, so the members
// that stay are copied in their packed form, never decoded and coded again
// (a renamed member of an encrypted archive is deciphered and enciphered
// again under its new name). Copying does not read what it copies, so the
// finished archive is decoded in full, on several threads, and compared
// with its CRC-32s before it may replace the old one: a damaged member
// stops the rewrite. Without that check (verify false) only the framing is
// checked: every packed range must lie inside the file.
// Solid archive: the members share blocks and one key stream, so every
// member that stays is decoded (its CRC-32 checked on the way) into a spool
// and the whole archive is coded again.
//
// The new archive is an output/AtomicFile in the archive's folder (a random
// name, never through a link, mode 0600 until it is complete, removed on
// every failure); a direct archive's data area and the solid spool, which
// holds deciphered member data, are nameless output/SpoolFiles there, which
// nothing else can open and no crash leaves behind.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/GcaArchive.h"
#include "stream/ByteString.h"
#include "writer/GcaWriter.h"

namespace duv {

struct RewriteMember {
    int32_t index = -1;         // the entry of the old archive it keeps; -1: a new member
    ByteString name;            // its stored name in the new archive
    std::string sourcePath;     // a new member's file (library path; empty: its bytes are data)
    std::vector<uint8_t> data;  // a new member's bytes when it has no file
    // When set, a new member's bytes are this range of the spool instead.
    std::shared_ptr<const SpoolFile> spool;
    uint64_t sourceOffset = 0;
    uint64_t sourceLength = 0;
};

struct RewriteSettings {
    std::string path;       // the archive the reader has open (library path)
    ByteString passphrase;  // the one it was opened with (empty: none or the default)
    bool verify = true;     // decode the finished ordinary archive before it is put in place
    // The coding level (1-9) of what is coded anew (added members, a solid
    // archive in full) when the archive codes its data; none: the writer's
    // default. Whether data are stored or coded is the archive's.
    std::optional<int> level;
    unsigned threads = 1;  // threads that code blocks
    ProgressFn progress = nullptr;
    WarningFn warning = nullptr;  // a new member's file changed while it was read
    // A member that stops the rewrite (an old one as stored in the old
    // archive, or a new one by its new name), and why.
    std::function<void(const ByteString& name, const std::string& text)> memberFailure;
    // Decodes old member index into out for a solid archive's spool; false
    // with *why when it does not decode to its CRC-32. A write that out
    // refuses is the spool's failure, whatever this returns.
    std::function<bool(int32_t index, Stream* out, std::string* why)> decode;
    // When set, used in place of decode: decodes the old members indices
    // (ascending) in one run into out, calling started(index) before each
    // member's bytes; false with *failed and *why for the first that does
    // not decode to its CRC-32.
    std::function<bool(const std::vector<int32_t>& indices, Stream* out,
                       const std::function<void(int32_t index)>& started, int32_t* failed,
                       std::string* why)>
        decodeRun;
    // Called once the archive is written, before it is decoded to be checked.
    std::function<void()> beforeCheck = nullptr;
    // Called once the archive is written and checked, just before it
    // replaces the old one; false with *why stops the rewrite.
    std::function<bool(std::string* why)> beforeReplace = nullptr;
};

enum class RewriteOutcome {
    Written,      // the new archive is in place
    RefusedName,  // a member name the archive cannot hold (memberFailure told which)
    Damaged,      // a member that stays is damaged or does not decode (memberFailure told which)
    CheckFailed,  // members of the finished archive failed its check (memberFailure told which)
    WriteFailed,  // the archive could not be written or checked; error says why
};

struct RewriteResult {
    RewriteOutcome outcome = RewriteOutcome::WriteFailed;
    std::string error;  // a sentence for every outcome but Written
};

// Writes members as the archive open in reader and puts it in place. The
// reader lets go of the file before the new archive takes its name (its
// archive is closed, whatever the outcome once the writing began).
RewriteResult RewriteArchive(GcaArchive& reader, const std::vector<RewriteMember>& members,
                             const RewriteSettings& settings);

}  // namespace duv
