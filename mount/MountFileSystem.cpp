#define FUSE_USE_VERSION 312
#include "mount/MountFileSystem.h"

#include <fcntl.h>
#include <fuse3/fuse.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace duv {
namespace {

constexpr char kDecodesAttribute[] = "user.gca.decodes";
constexpr char kStatsAttribute[] = "user.gca.stats";

// Valid only inside a callback, because libfuse sets the context up for the request being served.
// The cast is unchecked, so the private data given at mount time must be a MountFileSystem.
MountFileSystem& Self() {
    return *static_cast<MountFileSystem*>(fuse_get_context()->private_data);
}

void FillAttributes(const MountFileSystem& fs, uint32_t index, struct stat* st) {
    const MountNode& node = fs.Tree().Node(index);
    std::memset(st, 0, sizeof *st);
    // Node indexes start at 0 for the root, and inode number 0 conventionally means "no inode",
    // hence the shift: the root gets 1 and node 7 gets 8. Indexes never change after the build, so
    // the numbers hold for the whole mount.
    st->st_ino = index + 1;
    st->st_uid = fs.Attrs().uid;
    st->st_gid = fs.Attrs().gid;
    st->st_atim = st->st_mtim = st->st_ctim = fs.Attrs().time;
    if (node.folder) {
        st->st_mode = S_IFDIR | 0555;
        st->st_nlink = 2;
    } else {
        st->st_mode = S_IFREG | 0444;
        st->st_nlink = 1;
        st->st_size = off_t(node.size);
        // st_blocks counts units of 512 bytes whatever st_blksize says, rounded up: 1 byte gives 1
        // block, 512 give 1 and 513 give 2.
        st->st_blocks = off_t((node.size + 511) / 512);
    }
    st->st_blksize = 65536;
}

void* Init(struct fuse_conn_info* conn, struct fuse_config* cfg) {
    // Nothing ever changes: the kernel may keep names, attributes and data.
    cfg->use_ino = 1;
    cfg->kernel_cache = 1;
    cfg->entry_timeout = cfg->attr_timeout = cfg->negative_timeout = 3600;
    // A sequential reader's requests reach the mount up to a block (1 MiB)
    // at a time, several at once: fewer round trips, and the mount's own
    // window sees the pattern sooner (a 66 MB member: 1.2 s at 128 KiB,
    // 0.67 s). The kernel offers its own read-ahead size and takes no more
    // than it offered (often 128 KiB); a read larger than that, such as
    // cat's 256 KiB, still comes whole. Random reads are not read ahead by
    // the kernel, whatever this says.
    conn->max_readahead = std::min<unsigned>(conn->max_readahead, 1u << 20);
    // Opening a file needs nothing of the mount where the kernel can open
    // without asking (one round trip less for each file a walk opens).
    Self().SetZeroMessageOpens((conn->capable & FUSE_CAP_NO_OPEN_SUPPORT) != 0);
    return fuse_get_context()->private_data;
}

int GetAttr(const char* path, struct stat* st, struct fuse_file_info*) {
    const int64_t node = Self().Tree().Find(path);
    if (node < 0) return -ENOENT;
    FillAttributes(Self(), uint32_t(node), st);
    return 0;
}

int ReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, struct fuse_file_info*,
            enum fuse_readdir_flags) {
    MountFileSystem& fs = Self();
    const int64_t node = fs.Tree().Find(path);
    if (node < 0) return -ENOENT;
    const MountNode& folder = fs.Tree().Node(uint32_t(node));
    if (!folder.folder) return -ENOTDIR;
    struct stat st;
    FillAttributes(fs, uint32_t(node), &st);
    // Offset 0 in the fill calls selects the mode in which the whole listing is delivered in one
    // call, so the offset parameter can be ignored. The PLUS flag passes full attributes along,
    // which can spare a getattr for each name.
    fill(buffer, ".", &st, 0, FUSE_FILL_DIR_PLUS);
    // The root's parent is index 0, the root itself, so ".." in the root needs no special case.
    FillAttributes(fs, folder.parent, &st);
    fill(buffer, "..", &st, 0, FUSE_FILL_DIR_PLUS);
    for (uint32_t child : folder.children) {
        FillAttributes(fs, child, &st);
        // With offset 0 libfuse collects the names in memory, so a nonzero result means that it
        // could not take the entry, not that a page is full.
        if (fill(buffer, fs.Tree().Node(child).name.c_str(), &st, 0, FUSE_FILL_DIR_PLUS) != 0)
            return -ENOMEM;
    }
    return 0;
}

int Open(const char* path, struct fuse_file_info* fi) {
    if ((fi->flags & O_ACCMODE) != O_RDONLY || (fi->flags & O_TRUNC) != 0) return -EROFS;
    MountFileSystem& fs = Self();
    const int64_t node = fs.Tree().Find(path);
    if (node < 0) return -ENOENT;
    const MountNode& file = fs.Tree().Node(uint32_t(node));
    if (file.folder) return -EISDIR;
    // ENOSYS is success here: the kernel opens this file and every later
    // one without a message, and reads come without a handle.
    if (fs.ZeroMessageOpens()) return -ENOSYS;
    MountOpenFile* open = fs.OpenMember(file.entry);
    if (open == nullptr) return -ENOMEM;
    fi->fh = reinterpret_cast<uint64_t>(open);
    fi->keep_cache = 1;
    fs.Reader().Opened(file.entry);
    return 0;
}

int Read(const char* path, char* buffer, size_t size, off_t offset, struct fuse_file_info* fi) {
    auto* open = reinterpret_cast<MountOpenFile*>(fi->fh);
    if (offset < 0) return -EINVAL;
    MountFileSystem& fs = Self();
    try {
        std::shared_ptr<MountOpenFile> member;
        if (open == nullptr) {
            // Opened without a message: the member's own cursor, and a read
            // from its start stands for the open that steers a walk.
            const int64_t node = path != nullptr ? fs.Tree().Find(path) : -1;
            if (node < 0) return -ENOENT;
            const MountNode& file = fs.Tree().Node(uint32_t(node));
            if (file.folder) return -EISDIR;
            member = fs.MemberFile(file.entry);
            open = member.get();
            if (offset == 0) fs.Reader().Opened(file.entry);
        }
        uint64_t n = fs.Reader().Read(open->entry, uint64_t(offset), buffer, size, &open->cursor);
        return int(n);
    } catch (const DamagedBlock&) {
        fs.CountFailedRead();
        return -EIO;
    } catch (const std::bad_alloc&) {
        return -ENOMEM;
    } catch (...) {
        return -EIO;
    }
}

int Release(const char*, struct fuse_file_info* fi) {
    if (fi->fh != 0) Self().CloseMember(reinterpret_cast<MountOpenFile*>(fi->fh));
    return 0;
}

int StatFs(const char*, struct statvfs* st) {
    // The block counts stay zero, so the mount reports no free space. f_files counts every node,
    // folders and the root included.
    std::memset(st, 0, sizeof *st);
    st->f_bsize = st->f_frsize = 65536;
    st->f_files = Self().Tree().NodeCount();
    st->f_namemax = 255;
    st->f_flag = ST_RDONLY;
    return 0;
}

int GetXattr(const char* path, const char* name, char* value, size_t size) {
    MountFileSystem& fs = Self();
    // The path is looked up first so that a missing file gives ENOENT, while an existing node
    // without the attribute gives ENODATA.
    if (fs.Tree().Find(path) < 0) return -ENOENT;
    std::string text;
    if (std::strcmp(path, "/") == 0 && std::strcmp(name, kDecodesAttribute) == 0)
        text = std::to_string(fs.Reader().Cache().Stats().decodes);
    else if (std::strcmp(path, "/") == 0 && std::strcmp(name, kStatsAttribute) == 0)
        text = fs.StatsLine();
    else
        return -ENODATA;
    // A size of 0 asks how large a buffer is needed. The value may grow between that call and the
    // next, for example when decodes goes from 99 to 100; the caller then gets ERANGE and has to
    // ask again.
    if (size == 0) return int(text.size());
    if (size < text.size()) return -ERANGE;
    std::memcpy(value, text.data(), text.size());
    return int(text.size());
}

int ListXattr(const char* path, char* list, size_t size) {
    if (std::strcmp(path, "/") != 0) return Self().Tree().Find(path) < 0 ? -ENOENT : 0;
    // The list format is names that each end in a NUL, the last one included, so the terminators
    // are appended as characters and count towards the size.
    const std::string names = std::string(kDecodesAttribute) + '\0' + kStatsAttribute + '\0';
    if (size == 0) return int(names.size());
    if (size < names.size()) return -ERANGE;
    std::memcpy(list, names.data(), names.size());
    return int(names.size());
}

// Everything that would change the tree, its files or their attributes.
int RefusePath(const char*) {
    return -EROFS;
}
int RefuseMode(const char*, mode_t) {
    return -EROFS;
}
int RefuseTwoPaths(const char*, const char*) {
    return -EROFS;
}

fuse_operations MakeOperations() {
    fuse_operations ops{};
    ops.init = Init;
    ops.getattr = GetAttr;
    ops.readdir = ReadDir;
    ops.open = Open;
    ops.read = Read;
    ops.release = Release;
    ops.statfs = StatFs;
    ops.getxattr = GetXattr;
    ops.listxattr = ListXattr;

    // The lambdas capture nothing and so convert to the plain function pointers that the C
    // structure needs. Operations left unset keep the null pointer from the value initialisation
    // of ops.
    ops.mknod = [](const char*, mode_t, dev_t) { return -EROFS; };
    ops.mkdir = RefuseMode;
    ops.unlink = RefusePath;
    ops.rmdir = RefusePath;
    ops.symlink = RefuseTwoPaths;
    ops.rename = [](const char*, const char*, unsigned) { return -EROFS; };
    ops.link = RefuseTwoPaths;
    ops.chmod = [](const char*, mode_t, fuse_file_info*) { return -EROFS; };
    ops.chown = [](const char*, uid_t, gid_t, fuse_file_info*) { return -EROFS; };
    ops.truncate = [](const char*, off_t, fuse_file_info*) { return -EROFS; };
    ops.write = [](const char*, const char*, size_t, off_t, fuse_file_info*) { return -EROFS; };
    ops.create = [](const char*, mode_t, fuse_file_info*) { return -EROFS; };
    ops.utimens = [](const char*, const struct timespec*, fuse_file_info*) { return -EROFS; };
    ops.setxattr = [](const char*, const char*, const char*, size_t, int) { return -EROFS; };
    ops.removexattr = [](const char*, const char*) { return -EROFS; };
    ops.fallocate = [](const char*, int, off_t, off_t, fuse_file_info*) { return -EROFS; };
    return ops;
}

}  // namespace

MountFileSystem::MountFileSystem(const MountTree& tree, RandomAccessReader& reader,
                                 Attributes attributes)
    : tree(tree), reader(reader), attributes(attributes) {}

MountFileSystem::~MountFileSystem() = default;

// The map keeps the only owning pointer and the caller gets the bare address, which is also the
// key for closing. The object is allocated before the lock is taken, and it is freed on the way
// out if the insertion throws.
MountOpenFile* MountFileSystem::OpenMember(int32_t entry) {
    try {
        auto file = std::make_unique<MountOpenFile>();
        file->entry = entry;
        MountOpenFile* handle = file.get();
        std::lock_guard<std::mutex> hold(openLock);
        openFiles.emplace(handle, std::move(file));
        return handle;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

std::shared_ptr<MountOpenFile> MountFileSystem::MemberFile(int32_t entry) {
    std::lock_guard<std::mutex> hold(openLock);
    auto found = memberFiles.find(entry);
    if (found != memberFiles.end()) return found->second;
    // A cursor only steers the readahead: one forgotten starts again.
    if (memberFiles.size() >= kMemberFilesKept) memberFiles.erase(memberFiles.begin());
    auto file = std::make_shared<MountOpenFile>();
    file->entry = entry;
    memberFiles.emplace(entry, file);
    return file;
}

void MountFileSystem::CloseMember(MountOpenFile* file) {
    std::lock_guard<std::mutex> hold(openLock);
    // Erasing the entry destroys the MountOpenFile, so the handle must not be used afterwards.
    openFiles.erase(file);
}

const fuse_operations& MountFileSystem::Operations() {
    // Built on the first call; C++ makes the initialisation of a local static safe between
    // threads, and later calls share the same table.
    static const fuse_operations ops = MakeOperations();
    return ops;
}

std::string MountFileSystem::StatsLine() {
    BlockCacheStats s = reader.Cache().Stats();
    return "decodes=" + std::to_string(s.decodes) + " hits=" + std::to_string(s.hits) +
           " evictions=" + std::to_string(s.evictions) +
           " cached_bytes=" + std::to_string(s.bytes) +
           " cached_blocks=" + std::to_string(s.blocks) +
           " failed_reads=" + std::to_string(failedReads.load());
}

}  // namespace duv
