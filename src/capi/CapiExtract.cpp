// Extraction of members to a buffer, a callback or a folder: the session's
// member runs (the sequential reader on one thread, the engine on more).
#include <cerrno>
#include <cstring>
#include <optional>

#include "capi/CapiArchive.h"
#include "output/SafeFolder.h"
#include "session/MemberFile.h"
#include "session/MemberRun.h"
#include "text/MemberPlacement.h"
#include "text/MemberTargets.h"
#include "text/NativePath.h"

namespace duv::capi {
namespace {

// stopped tells two causes of WriteFailed apart: the caller's function refused the bytes, or the
// output itself failed. Outcomes not listed count as damage.
gca_error FromOutcome(MemberOutcome outcome, bool stopped) {
    switch (outcome) {
        case MemberOutcome::Ok:
            return GCA_OK;
        case MemberOutcome::CrcMismatch:
            return GCA_ERROR_CRC_MISMATCH;
        case MemberOutcome::WriteFailed:
            return stopped ? GCA_ERROR_STOPPED : GCA_ERROR_IO;
        default:
            return GCA_ERROR_DAMAGED;
    }
}

// Bytes into the caller's buffer, never past its end.
class BufferStream : public Stream {
  public:
    BufferStream(void* buffer, size_t size) : out(static_cast<uint8_t*>(buffer)), size(size) {}
    uint32_t Read(void*, uint32_t) override { return 0; }
    uint32_t Write(const void* source, uint32_t count) override {
        // taken never passes size, so the subtraction cannot wrap. With size 10 and taken 8, a
        // write of 5 copies 2 bytes and returns 2, a short count.
        const size_t n = std::min<size_t>(count, size - taken);
        // memcpy needs valid pointers even for zero bytes, and out may be null when size is 0.
        if (n) std::memcpy(out + taken, source, n);
        taken += n;
        return uint32_t(n);
    }
    int32_t Seek(uint64_t) override { return 0; }
    int64_t Tell() override { return int64_t(taken); }

  private:
    uint8_t* out;
    size_t size;
    size_t taken = 0;
};

// Bytes to the caller's function; a nonzero answer refuses them.
class CallbackStream : public Stream {
  public:
    // stopped points at the task's flag, not at one of the stream's own, so a refusal outlives
    // this member's stream and shows in the task's Stopped().
    CallbackStream(gca_write_fn write, void* user, size_t index, bool* stopped)
        : write(write), user(user), index(index), stopped(stopped) {}
    uint32_t Read(void*, uint32_t) override { return 0; }
    uint32_t Write(const void* source, uint32_t count) override {
        // Once refused, later writes fail without calling the caller's function again.
        if (*stopped) return 0;
        // With a null write the bytes count as accepted, so members are decoded and get their
        // results without being delivered. Empty writes never reach the function.
        if (write && count && write(user, index, source, count) != 0) {
            *stopped = true;
            return 0;
        }
        return count;
    }
    int32_t Seek(uint64_t) override { return 0; }
    int64_t Tell() override { return 0; }

  private:
    gca_write_fn write;
    void* user;
    size_t index;
    bool* stopped;
};

// The indices asked for, checked; all members when indices is null.
bool Selected(const gca_archive& archive, const size_t* indices, size_t count,
              std::vector<int32_t>* members) {
    // Fills members in the order asked for, duplicates included. Null indices mean all members
    // whatever count says, while a list with count 0 selects none. After a false return members
    // may hold the indices before the bad one, and both callers return without using it.
    const size_t total = archive.stored.size();
    if (!indices) {
        for (size_t i = 0; i < total; ++i) members->push_back(int32_t(i));
        return true;
    }
    for (size_t k = 0; k < count; ++k) {
        if (indices[k] >= total) return false;
        members->push_back(int32_t(indices[k]));
    }
    return true;
}

// A member run that remembers the first failure and tells the caller of each result.
class ResultTask : public MemberTask {
  public:
    ResultTask(gca_done_fn done, void* user) : done(done), user(user) {}
    // A later failure does not replace the first: the results OK, CRC mismatch, I/O error leave
    // the CRC mismatch for First().
    void Report(int32_t index, gca_error result) {
        if (first == GCA_OK) first = result;
        if (done) done(user, size_t(index), result);
    }
    gca_error First() const { return first; }
    bool Stopped() const override { return stopped; }

  protected:
    bool stopped = false;

  private:
    gca_done_fn done;
    void* user;
    gca_error first = GCA_OK;
};

// Hands member bytes to the caller's function through a stream made anew in Begin, so that the
// function is told the index of the member being decoded.
class CallbackTask : public ResultTask {
  public:
    CallbackTask(gca_write_fn write, gca_done_fn done, void* user)
        : ResultTask(done, user), write(write), user(user) {}
    bool Begin(int32_t index, Stream** destination) override {
        stream.emplace(write, user, size_t(index), &stopped);
        *destination = &*stream;
        return true;
    }
    void End(int32_t index, MemberOutcome outcome, const std::string&) override {
        Report(index, FromOutcome(outcome, stopped));
    }

  private:
    gca_write_fn write;
    void* user;
    std::optional<CallbackStream> stream;
};

gca_error FromOutput(const OutputError& error) {
    return error.code == EEXIST ? GCA_ERROR_EXISTS : GCA_ERROR_IO;
}

// Writes each member to a file below root. Begin settles the place, walks the folders and creates
// the file; End commits or discards it. When Begin returns false it has already reported the
// result, since End relies on the file Begin made. archive and root are held by reference and must
// outlive the task.
class FolderTask : public ResultTask {
  public:
    FolderTask(gca_archive& archive, const SafeFolder& root, bool overwrite, gca_done_fn done,
               void* user)
        : ResultTask(done, user), archive(archive), root(root), overwrite(overwrite) {
        // The later of two members of one file name goes to "NAME (k).EXT",
        // decided by the archive's names as in every front end.
        const NameCodec codec(Encoding(archive.names));
        // Built over the whole archive, not the selection, so a member gets the same file name
        // whether it is extracted alone or with the rest.
        targets = MemberTargets(
            int32_t(archive.stored.size()),
            [&](int32_t i) { return PlaceMember(codec.Split(archive.stored[size_t(i)])); },
            [&](int32_t i) { return archive.session->Reader().GetEntryInfo(i).size; });
    }

    bool Begin(int32_t index, Stream** destination) override {
        const NameCodec codec(Encoding(archive.names));
        MemberPlacement place = PlaceMember(codec.Split(archive.stored[size_t(index)]));
        if (!place.ok) {
            archive.message = place.reason;
            Report(index, GCA_ERROR_UNSAFE_NAME);
            return false;
        }
        // Must come before the walk below, which reads the components as Apply leaves them.
        targets.Apply(index, &place);
        const uint64_t size = archive.session->Reader().GetEntryInfo(index).size;
        // A copy, because the walk moves it down one folder for each component while root has to
        // serve the next member.
        SafeFolder at = root;
        OutputError error;
        const size_t folders = place.Folders(size);
        for (size_t k = 0; k < folders; ++k) {
            SafeFolder next;
            if (!at.Child(NativeComponent(place.components[k]), true, &next, &error))
                return Fail(index, error);
            at = std::move(next);
        }
        // A folder entry has no file to write; the walk has dealt with its folders, so it is
        // finished here.
        if (place.FolderEntry(size)) {
            Report(index, GCA_OK);
            return false;
        }
        const NativeName name = NativeComponent(place.components.back());
        EntryKind kind = EntryKind::Missing;
        if (!at.Kind(name, &kind, &error)) return Fail(index, error);
        // A folder in the way is refused even with overwrite; anything else that exists is refused
        // only without it.
        if (kind == EntryKind::Folder || (kind != EntryKind::Missing && !overwrite)) {
            archive.message = "a file or folder stands there";
            Report(index, GCA_ERROR_EXISTS);
            return false;
        }
        // emplace also destroys a MemberFile left behind by an earlier member whose Create failed.
        file.emplace();
        if (!file->Create(at, name, &error)) return Fail(index, error);
        *destination = &*file;
        return true;
    }

    void End(int32_t index, MemberOutcome outcome, const std::string& detail) override {
        OutputError error;
        // Commit is tried only after an Ok outcome, so a member that failed its check does not
        // reach it. It gets overwrite again because a file may have appeared under the name since
        // Begin looked.
        if (outcome == MemberOutcome::Ok && file->Commit(overwrite, &error)) {
            Report(index, GCA_OK);
        } else if (outcome == MemberOutcome::Ok) {
            file->Discard();
            Fail(index, error);
        } else {
            file->Discard();
            archive.message = detail.empty() ? DescribeOutcome(outcome) : detail;
            // Passes false because nothing in this task sets stopped: WriteFailed is an I/O error
            // here.
            Report(index, FromOutcome(outcome, false));
        }
        file.reset();
    }

  private:
    bool Fail(int32_t index, const OutputError& error) {
        archive.message = error.text;
        Report(index, FromOutput(error));
        return false;
    }

    gca_archive& archive;
    const SafeFolder& root;
    bool overwrite;
    MemberTargets targets;
    std::optional<MemberFile> file;
};

}  // namespace
}  // namespace duv::capi

using namespace duv;
using namespace duv::capi;

extern "C" {

gca_error gca_extract_to_buffer(gca_archive* archive, size_t index, void* buffer, size_t size) {
    if (!archive || !archive->session || index >= archive->stored.size() || (!buffer && size))
        return GCA_ERROR_INVALID_ARGUMENT;
    return Guard(&archive->message, [&] {
        const uint64_t needed = archive->session->Reader().GetEntryInfo(int32_t(index)).size;
        // Compared before decoding, so a buffer that is too small is left untouched.
        if (needed > size) return GCA_ERROR_BUFFER_TOO_SMALL;
        BufferStream out(buffer, size);
        std::string detail;
        const MemberOutcome outcome = archive->session->Extract(int32_t(index), &out, &detail);
        archive->message = detail;
        return FromOutcome(outcome, false);
    });
}

gca_error gca_extract_to_callback(gca_archive* archive, const size_t* indices, size_t count,
                                  unsigned threads, gca_write_fn write, gca_done_fn done,
                                  void* user) {
    if (!archive || !archive->session) return GCA_ERROR_INVALID_ARGUMENT;
    std::vector<int32_t> members;
    if (!Selected(*archive, indices, count, &members)) return GCA_ERROR_INVALID_ARGUMENT;
    return Guard(&archive->message, [&] {
        CallbackTask task(write, done, user);
        RunMembers(*archive->session, members, threads, task);
        return task.First();
    });
}

gca_error gca_extract_to_folder(gca_archive* archive, const size_t* indices, size_t count,
                                const char* folder, unsigned threads, int overwrite,
                                gca_done_fn done, void* user) {
    if (!archive || !archive->session || !folder) return GCA_ERROR_INVALID_ARGUMENT;
    std::vector<int32_t> members;
    if (!Selected(*archive, indices, count, &members)) return GCA_ERROR_INVALID_ARGUMENT;
    return Guard(&archive->message, [&] {
        SafeFolder root;
        OutputError error;
        // Without the folder no member is begun, so done is not called and the error stands in the
        // message alone.
        if (!SafeFolder::Open(PathFromArgument(folder), true, &root, &error)) {
            archive->message = error.text;
            return GCA_ERROR_IO;
        }
        FolderTask task(*archive, root, overwrite != 0, done, user);
        RunMembers(*archive->session, members, threads, task);
        return task.First();
    });
}

}  // extern "C"
