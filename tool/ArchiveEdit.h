#pragma once
// An edit of an archive in place (gca add, delete, rename): the list of
// members the archive will hold, and the one step that writes them.
//
// The new archive keeps the old one's variant, forwarding header, header
// flags and passphrase, and is written beside it; it replaces the old one
// in one rename only once it is complete and checked, so a failed edit
// leaves the old archive as it was and nothing temporary behind.
//
// Ordinary archive: each member's data stand on their own, so the members
// that stay are copied in their packed form, never decoded and coded again
// (a renamed member of an encrypted archive is deciphered and enciphered
// again under its new name). Copying does not read what it copies, so the
// finished archive is decoded in full, on several threads, and compared
// with its CRC-32s before it may replace the old one: a damaged member
// stops the edit. Without that check (verify false) only the framing is
// checked: every packed range must lie inside the file.
// Solid archive: the members share blocks and one key stream, so every
// member that stays is decoded (its CRC-32 checked on the way) into a
// temporary file beside the archive and the whole archive is coded again.
//
// Every temporary file (the new archive, a direct archive's data area, the
// solid spool) is an output/AtomicFile in the archive's folder: a random
// name, never through a link, removed on every failure and on an interrupt,
// which ends the edit with 128 + the signal and the old archive as it was.
// A new member's file that changes while it is read is stored as far as its
// size went, with a warning and exit status 1.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "stream/ByteString.h"
#include "tool/ArchiveSession.h"
#include "tool/Commands.h"
#include "writer/GcaWriter.h"

namespace duv {

class TemporaryFile;

class ArchiveEdit {
  public:
    struct Member {
        int32_t index = -1;          // the entry of the old archive it keeps; -1: a new member
        ByteString name;             // its stored name in the new archive
        std::filesystem::path file;  // a new member's file (empty: its bytes are data)
        std::vector<uint8_t> data;   // a new member read from standard input
    };

    // The members start as the open archive's, in its order.
    ArchiveEdit(ArchiveSession& session, std::filesystem::path archive, std::string shown,
                const CommonOptions& common, bool verify = true);

    std::vector<Member>& Members() { return members; }

    // Writes the new archive and puts it in the old one's place. Returns the
    // exit status, having printed what went wrong.
    int Commit();
    // Whether Commit put the new archive in place (its status may still be 1
    // when a file changed while it was read).
    bool Committed() const { return committed; }

  private:
    WriterOptions OptionsFromArchive();
    bool RefusedName(const WriterOptions& options);
    bool Spool(TemporaryFile& spool, std::vector<WriterMember>& out);
    bool Prepare(std::vector<WriterMember>& out, bool packed);
    bool CheckWritten(const std::filesystem::path& temporary, std::string* error);

    ArchiveSession& session;
    std::filesystem::path archive;
    std::string shown;
    const CommonOptions& common;
    std::vector<Member> members;
    bool verify;
    bool checkFailed = false;
    bool committed = false;
    int changed = 0;  // new members' files that changed while they were read
};

}  // namespace duv
