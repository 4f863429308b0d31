#pragma once
// An edit of an archive in place (gca add, delete, rename): the list of
// members the archive will hold, and the one step that writes them, which
// tool/ArchiveRewrite does; this side asks for the passphrase (through the
// session), shows progress and prints what went wrong.
//
// A failed edit leaves the old archive as it was and nothing temporary
// behind; an interrupt ends the edit with 128 + the signal and the old
// archive as it was. A new member's file that changes while it is read is
// stored as far as its size went, with a warning and exit status 1.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "output/ArchiveLock.h"
#include "output/SpoolFile.h"
#include "session/ArchiveSession.h"
#include "stream/ByteString.h"
#include "tool/Commands.h"

namespace duv {

class ArchiveEdit {
  public:
    struct Member {
        int32_t index = -1;          // the entry of the old archive it keeps; -1: a new member
        ByteString name;             // its stored name in the new archive
        std::filesystem::path file;  // a new member's file (empty: its bytes are data)
        std::vector<uint8_t> data;   // a new member's bytes (a folder entry's: none)
        std::shared_ptr<const SpoolFile> spool;  // a new member read from standard input
    };

    // The members start as the open archive's, in its order.
    // lock: the archive's, held since before it was read (none: unlocked).
    ArchiveEdit(ArchiveSession& session, std::filesystem::path archive, std::string shown,
                const CommonOptions& common, bool verify = true, ArchiveLock* lock = nullptr);

    std::vector<Member>& Members() { return members; }
    // The level of what is coded anew (1-9; default 6).
    void SetLevel(int value) { level = value; }

    // Writes the new archive and puts it in the old one's place. Returns the
    // exit status, having printed what went wrong.
    int Commit();
    // Whether Commit put the new archive in place (its status may still be 1
    // when a file changed while it was read).
    bool Committed() const { return committed; }

  private:
    ArchiveSession& session;
    std::filesystem::path archive;
    std::string shown;
    const CommonOptions& common;
    std::vector<Member> members;
    bool verify;
    ArchiveLock* lock;
    int level = 6;
    bool committed = false;
};

}  // namespace duv
