// The Linux side of the file-system seam: byte names decoded losslessly,
// descriptors relative to open folders (openat2, getdents64, statx), renames
// that never replace (renameat2).
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/openat2.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "fs.h"
#include "linux.h"
#include "refusal.h"
#include "utf8.h"

namespace quennet {

namespace {

// Where a path is resolved: anywhere, or on the mount it starts on alone.
enum class Mounts : bool { kCrossed, kKept };

// Opens `path` below the folder `dirfd` resolving no component through a
// link: in one call where the kernel has openat2 (Linux 5.6), else one
// component at a time. With Mounts::kKept, a path that leaves the mount of
// `dirfd` fails with EXDEV, as does every path where openat2 is missing.
int OpenNoLinks(int dirfd, const std::string& path, int flags, Mounts mounts) {
  static std::atomic<bool> have_openat2{true};
  if (have_openat2.load(std::memory_order_relaxed)) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_NOFOLLOW);
    how.resolve = RESOLVE_NO_SYMLINKS | (mounts == Mounts::kKept ? RESOLVE_NO_XDEV : 0);
    long fd = syscall(SYS_openat2, dirfd, path.c_str(), &how, sizeof how);
    if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return static_cast<int>(fd);
    // Not there, or refused by a seccomp filter that predates it.
    have_openat2.store(false, std::memory_order_relaxed);
  }
  if (mounts == Mounts::kKept) {
    errno = EXDEV;
    return -1;
  }
  ScopedFd step;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) break;
    if (end > start) {
      std::string part = path.substr(start, end - start);
      int fd = openat(dirfd, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) return -1;
      step.Reset(fd);
      dirfd = fd;
    }
    start = end + 1;
  }
  return openat(dirfd, path.c_str() + start, flags | O_NOFOLLOW);
}

// openat for paths of any length: a path too long for one call is opened in
// steps of whole components, each step relative to the last. With
// Links::kRefused, no component is resolved through a link.
// With Mounts::kKept, as OpenNoLinks.
enum class Links : bool { kFollowed, kRefused };
int OpenAnyLength(int dirfd, std::string_view path, int flags, Links links,
                  Mounts mounts = Mounts::kCrossed) {
  bool no_links = links == Links::kRefused;
  auto open_step = [&](int at, const std::string& part, int step_flags) {
    return no_links ? OpenNoLinks(at, part, step_flags, mounts)
                    : openat(at, part.c_str(), step_flags);
  };
  ScopedFd step;
  std::string part;
  while (path.size() >= PATH_MAX) {
    std::size_t cut = path.rfind('/', PATH_MAX - 1);
    if (cut == std::string_view::npos) {
      errno = ENAMETOOLONG;
      return -1;
    }
    part.assign(path.substr(0, cut == 0 ? 1 : cut));
    int fd = open_step(dirfd, part, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    step.Reset(fd);
    dirfd = fd;
    // The rest is relative to the step; a doubled separator must not make
    // it absolute.
    path.remove_prefix(cut);
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  }
  part.assign(path);
  return open_step(dirfd, part, flags);
}

// The user quennet runs as, asked once: it never changes its user.
uid_t User() {
  static const uid_t user = geteuid();
  return user;
}

FolderId IdOf(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), true};
}

FolderId IdOf(const struct statx& st) {
  return {makedev(st.stx_dev_major, st.stx_dev_minor), st.stx_ino, true};
}

// What a FUSE server that keeps no inode numbers lists every entry with.
constexpr std::uint64_t kUnknownInode = 0xffffffff;

// Why a folder could not be opened for listing.
ListResult Fail(int code, std::error_code& error) {
  error.assign(code, std::system_category());
  switch (code) {
    case ENOENT:
      return ListResult::kMissing;
    case ENOTDIR:
      return ListResult::kNotAFolder;
    case EACCES:
      return ListResult::kDenied;
    default:
      return ListResult::kFailed;
  }
}

// Why a folder opened for listing could not be read to its end: whatever
// the error, it may hold subfolders yet, so it is no leaf and not empty.
ListResult FailAfterOpen(int code, std::error_code& error) {
  error.assign(code, std::system_category());
  return ListResult::kFailed;
}

// Whether the entry `name` of the folder `dirfd` is a folder or a link to
// one, for file systems whose listing leaves the type out and for links.
enum class Kind { kFolder, kFolderLink, kOther };

int EntryKind(int dirfd, const char* name, unsigned char type, Kind& kind) {
  struct stat st;
  kind = Kind::kOther;
  // Only looked at, never entered: nothing is mounted for the look.
  if (type == DT_UNKNOWN) {
    if (fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT) != 0) {
      return errno == ENOENT ? 0 : errno;
    }
    if (S_ISDIR(st.st_mode)) kind = Kind::kFolder;
    if (!S_ISLNK(st.st_mode)) return 0;
  }
  // A link that cannot be followed, dangling or not, does not lead to a folder.
  if (fstatat(dirfd, name, &st, AT_NO_AUTOMOUNT) == 0 && S_ISDIR(st.st_mode)) {
    kind = Kind::kFolderLink;
  }
  return 0;
}

// Hands the name, listed type and inode of each entry of the open folder
// `fd` but "." and ".." to `f`, which returns 0 to go on or an errno to stop
// with. Returns 0 once every entry is read, else the errno that stopped it.
template <typename F>
int ForEachEntryWithInode(int fd, F f) {
  alignas(struct dirent64) char buffer[32 * 1024];
  for (;;) {
    ssize_t size = getdents64(fd, buffer, sizeof buffer);
    if (size == 0) return 0;
    if (size < 0) return errno;
    for (ssize_t at = 0; at < size;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
      at += entry->d_reclen;
      const char* name = entry->d_name;
      if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
      if (int code = f(name, entry->d_type, static_cast<std::uint64_t>(entry->d_ino))) return code;
    }
  }
}

// As ForEachEntryWithInode, without the inode.
template <typename F>
int ForEachEntry(int fd, F f) {
  return ForEachEntryWithInode(
      fd, [&](const char* name, unsigned char type, std::uint64_t) { return f(name, type); });
}

// What a look at a folder reads: its id, and what tells whether it may be
// renamed.
constexpr unsigned kLookMask = STATX_TYPE | STATX_INO | STATX_UID;

// Looks at the folder `fd` just opened, as the system saw it at the open: a
// network or FUSE client, which read it then, is not asked again (a round
// trip each, once a listing has made its access time stale or the listing
// took longer than the client keeps what it read); a local file system
// gives what it has now.
int LookThrough(int fd, struct statx& st) {
  return statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, kLookMask, &st) == 0 ? 0 : errno;
}

// What a look at a leaf tells of whether it may be renamed, as the system
// gives it where it does.
LeafLook LookOf(const struct statx& st) {
  LeafLook look;
  look.known = true;
  look.foreign = st.stx_uid != User();
  look.fixed =
      st.stx_attributes_mask & st.stx_attributes & (STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND);
  look.mount_root = st.stx_attributes_mask & st.stx_attributes & STATX_ATTR_MOUNT_ROOT;
  return look;
}

// Reads into `rights` whether the user may rename in the open folder
// `folder`, as far as the folder decides.
void ReadRights(int folder, FolderRights& rights);

// Where the folder at `path` in `at` could not be opened: why, and, for a
// folder that may not be read but is to be renamed, its id all the same.
ListResult FailToOpen(int at, const std::string& path, Links links, bool below_base,
                      const Identify& identify, FolderListing& listing, std::error_code& error) {
  int code = errno;
  // Below `base` no link is followed: one there refuses the open.
  if (below_base && code == ELOOP) code = ENOTDIR;
  if (identify.always && code == EACCES) {
    // A folder that may not be read may still be renamed; a descriptor
    // that reads nothing tells which folder it is.
    ScopedFd path_fd(OpenAnyLength(at, path, O_PATH | O_DIRECTORY | O_CLOEXEC, links));
    struct statx st;
    if (path_fd.get() >= 0 && LookThrough(path_fd.get(), st) == 0) {
      listing.id = IdOf(st);
      listing.own_id = true;
      listing.look = LookOf(st);
    }
  }
  return Fail(code, error);
}

// Reads the subfolders of the open folder `fd` into `listing`, and the
// names of its other entries; 0, or the errno of what failed.
int ReadSubfolders(int fd, FolderListing& listing) {
  return ForEachEntryWithInode(fd, [&](const char* name, unsigned char type, std::uint64_t inode) {
    auto other = [&] {
      AppendDecodedName(name, listing.others);
      listing.others.push_back(u'\0');
      return 0;
    };
    if (type != DT_DIR && type != DT_LNK && type != DT_UNKNOWN) return other();
    Kind kind = Kind::kFolder;
    if (type != DT_DIR) {
      if (int failed = EntryKind(fd, name, type, kind)) return failed;
      if (kind == Kind::kOther) return other();
    }
    std::size_t offset = listing.names.size();
    AppendDecodedName(name, listing.names);
    listing.subfolders.push_back({offset, listing.names.size() - offset, kind == Kind::kFolderLink,
                                  inode == kUnknownInode ? 0 : inode});
    return 0;
  });
}

// Reads the open folder's own id into `listing`, and whether it may be a
// mount's root: reached across a mount (`crossed`), or opened with no look
// at the mounts on the way (`unlooked`). 0, or the errno of what failed.
int ReadOwnId(int fd, bool crossed, bool unlooked, FolderListing& listing) {
  struct statx st;
  if (int failed = LookThrough(fd, st)) return failed;
  listing.id = IdOf(st);
  listing.look = LookOf(st);
  // A folder reached across a mount may be a mount's root; where the
  // kernel does not say (before Linux 5.8), it is taken for one.
  listing.other_mount = crossed ? !(st.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) ||
                                      (st.stx_attributes & STATX_ATTR_MOUNT_ROOT)
                                : unlooked;
  return 0;
}

}  // namespace

bool ListingGivesOwnIds() { return false; }

ListResult ListFolder(const FolderRef& base, std::u16string_view relative, Keep keep,
                      const Identify& identify, FolderListing& listing, std::error_code& error) {
  listing.Clear();

  std::string path = EncodeName(relative);
  // Below the given folder a link is never entered, even one that took a
  // folder's place since its parent was listed.
  Links links = base ? Links::kRefused : Links::kFollowed;
  int at = base ? base->fd : AT_FDCWD;
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  // A folder opened without leaving its base's mount lies on its parent's:
  // the inode its parent listed is its own, and its device the parent's.
  bool looked = base && identify.listed.known;  // at the mounts on the way
  bool by_listing = looked && !identify.always;
  ScopedFd fd(OpenAnyLength(at, path, kFlags, links, looked ? Mounts::kKept : Mounts::kCrossed));
  bool crossed = false;
  if (looked && fd.get() < 0 && errno == EXDEV) {
    by_listing = false;
    crossed = true;
    fd.Reset(OpenAnyLength(at, path, kFlags, links));
  }
  if (fd.get() < 0) return FailToOpen(at, path, links, base != nullptr, identify, listing, error);

  int code = ReadSubfolders(fd.get(), listing);
  if (code != 0) return FailAfterOpen(code, error);
  // Only a folder with subfolders needs to be told apart, as the parent of
  // leaves to rename and as a possible loop, and a leaf that is to be
  // renamed. Other leaves are spared the look, and so is a folder on its
  // parent's mount whose own id nothing asks for.
  bool has_subfolders = !listing.subfolders.empty();
  if (identify.always || (has_subfolders && (!by_listing || (identify.own_id_needed &&
                                                             identify.own_id_needed(listing))))) {
    listing.own_id = true;
    if (int failed = ReadOwnId(fd.get(), crossed, base && !looked, listing)) {
      return FailAfterOpen(failed, error);
    }
    if (identify.rights_needed && identify.rights_needed(listing)) {
      ReadRights(fd.get(), listing.rights);
    }
  } else if (has_subfolders) {
    listing.id = identify.listed;
  }
  if (keep == Keep::kOpen) listing.handle = std::make_shared<const KeptFolder>(fd.Release());
  return ListResult::kListed;
}

namespace {

// Facts found once and kept for the run, by the device or the mount they
// hold for, shared by every worker.
template <typename Key>
class KeptFacts {
 public:
  // The fact kept for `key`, if any.
  std::optional<bool> Find(Key key) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = facts_.find(key);
    if (found == facts_.end()) return std::nullopt;
    return found->second;
  }
  void Keep(Key key, bool fact) {
    std::lock_guard<std::mutex> lock(mutex_);
    facts_.emplace(key, fact);
  }
  // The fact kept for `key`, else what `read` finds, kept where it finds
  // one. One thread reads at a time: workers that ask at once of a key not
  // yet known ask the system once, not once each.
  template <typename Read>
  std::optional<bool> FindOrRead(Key key, const Read& read) {
    if (std::optional<bool> kept = Find(key)) return kept;
    std::lock_guard<std::mutex> reading(reading_);
    if (std::optional<bool> kept = Find(key)) return kept;
    std::optional<bool> fact = read();
    if (fact) Keep(key, *fact);
    return fact;
  }

 private:
  std::mutex mutex_;
  std::mutex reading_;  // held while FindOrRead reads
  std::unordered_map<Key, bool> facts_;
};

// The devices whose file system has refused RENAME_NOREPLACE once: each
// later rename there goes straight to the reservation, a round trip less.
KeptFacts<dev_t>& NoReplaceRefused() {
  static KeptFacts<dev_t> refused;
  return refused;
}

// Whether a mount, by its id, is read-only: a fact of the mount, not of the
// device (a read-only bind mount shares its device with a writable one),
// read once for the preview's folders on it.
KeptFacts<std::uint64_t>& ReadOnlyMounts() {
  static KeptFacts<std::uint64_t> read_only;
  return read_only;
}

// Renames `from` to `to` in `dirfd`, on the device `device`, never
// replacing what has the new name; `left_behind` as RenameFolder says.
int MoveNoReplace(int dirfd, const char* from, const char* to, dev_t device,
                  std::error_code& left_behind) {
  if (!NoReplaceRefused().Find(device)) {
    if (renameat2(dirfd, from, dirfd, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
    NoReplaceRefused().Keep(device, true);
  }
  // Some file systems (every FUSE one among them) do not take the flag, and
  // a plain rename replaces an empty folder of the new name. So the new name
  // is taken first, atomically and by the folder's own lookup, whatever its
  // rule for letter case: a folder made there, which the rename then
  // replaces. A folder made at the name by anyone else fails the reservation
  // instead.
  if (mkdirat(dirfd, to, 0700) != 0) return errno;
  if (renameat(dirfd, from, dirfd, to) == 0) return 0;
  int code = errno;
  // Remove the reservation; should someone have put anything in it
  // since, it is theirs and stays, and is not ours to tell of.
  if (unlinkat(dirfd, to, AT_REMOVEDIR) != 0 && errno != ENOTEMPTY && errno != EEXIST) {
    left_behind.assign(errno, std::system_category());
  }
  return code;
}

}  // namespace

std::error_code CheckLinksInPath(std::u16string_view path) {
  // The rule the kernel keeps for links in sticky folders, kept for every
  // folder of the path.
  std::string bytes = EncodeName(path);
  uid_t user = User();
  for (std::size_t end = bytes.find('/', 1);; end = bytes.find('/', end + 1)) {
    std::string prefix = bytes.substr(0, end);
    struct stat st;
    if (lstat(prefix.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && st.st_uid != user &&
        st.st_uid != 0) {
      return MakeError(Refusal::kForeignLink);
    }
    if (end == std::string::npos) return {};
  }
}

FolderRef OpenParent(const ParentFolder& parent, Found& found, std::error_code& error) {
  found = Found();
  int fd;
  if (parent.top) {
    std::u16string below = BelowTop(parent);
    std::string relative = below.empty() ? std::string(".") : EncodeName(below);
    fd = OpenAnyLength(parent.top->fd, relative, O_PATH | O_DIRECTORY | O_CLOEXEC, Links::kRefused);
  } else {
    // A folder found from a record, by its path: looked at once more just
    // before it is opened.
    std::u16string path = PathOf(parent);
    if ((error = CheckLinksInPath(path))) return nullptr;
    fd = OpenAnyLength(AT_FDCWD, EncodeName(path), O_PATH | O_DIRECTORY | O_CLOEXEC,
                       Links::kFollowed);
  }
  if (fd < 0) {
    // A link, or something other than a folder, stands in the way.
    if (errno != ELOOP && errno != ENOTDIR) error.assign(errno, std::system_category());
    return nullptr;
  }
  auto handle = std::make_shared<const KeptFolder>(fd);
  struct stat st;
  if (fstat(fd, &st) != 0) {
    error.assign(errno, std::system_category());
    return nullptr;
  }
  found = {IdOf(st), true};
  return handle;
}

namespace {

[[nodiscard]] std::error_code Errno(int code) { return {code, std::system_category()}; }

// Looks the leaf `from` up inside `parent` through no link, mounting
// nothing, and lets `check` judge it. Linux renames by name, not through a
// descriptor, so one system call's window stays between this look and the
// rename.
[[nodiscard]] std::error_code CheckLeaf(int parent, const std::string& from, const LeafCheck& check,
                                        struct statx& st) {
  if (statx(parent, from.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, kLookMask, &st) != 0) {
    return Errno(errno);
  }
  Found found{IdOf(st), S_ISDIR(st.stx_mode)};
  return check(found);
}

}  // namespace

std::error_code RenameFolder(const FolderRef& parent, std::u16string_view from,
                             std::u16string_view to, const LeafCheck& check,
                             std::error_code& left_behind) {
  std::string old_name = EncodeName(from);
  struct statx st;
  if (std::error_code error = CheckLeaf(parent->fd, old_name, check, st)) return error;
  // Inside the very folder listed; rename never follows a link in its last
  // component.
  return Errno(MoveNoReplace(parent->fd, old_name.c_str(), EncodeName(to).c_str(), IdOf(st).device,
                             left_behind));
}

namespace {

// STATX_MNT_ID_UNIQUE, which this system's headers may not name yet.
constexpr unsigned kStatxMountIdUnique = 0x4000;

void ReadRights(int folder, FolderRights& rights) {
  rights.read = true;
  if (faccessat(folder, ".", W_OK | X_OK, AT_EACCESS) != 0) rights.denied = Errno(errno);
  struct statx st;
  bool stated =
      statx(folder, "", AT_EMPTY_PATH, STATX_MODE | STATX_UID | kStatxMountIdUnique, &st) == 0;
  if (stated) {
    rights.sticky = st.stx_mode & S_ISVTX;
    rights.owner = st.stx_uid;
    rights.append_only = st.stx_attributes_mask & st.stx_attributes & STATX_ATTR_APPEND;
  } else if (!rights.denied) {
    rights.denied = Errno(errno);
  }
  // A mount's plain id is given again to a mount made after it is gone;
  // only the unique one (Linux 6.8) may key a fact kept for the run. Where
  // there is none, each folder asks.
  bool by_mount = stated && (st.stx_mask & kStatxMountIdUnique);
  auto read = [folder]() -> std::optional<bool> {
    struct statvfs fs;
    if (fstatvfs(folder, &fs) != 0) return std::nullopt;
    return (fs.f_flag & ST_RDONLY) != 0;
  };
  std::optional<bool> read_only =
      by_mount ? ReadOnlyMounts().FindOrRead(st.stx_mnt_id, read) : read();
  if (read_only.value_or(false)) rights.read_only = Errno(EROFS);
}

}  // namespace

std::error_code CheckRename(const FolderRef& parent, std::u16string_view from,
                            std::u16string_view to, NewNameKnown known, const LeafCheck& check,
                            const LeafLook& walked, FolderRights& rights) {
  // What stands at the leaf's name: as the walk saw it, where that is
  // given, else as a look now finds it.
  LeafLook leaf = walked;
  if (!leaf.known) {
    struct statx st;
    if (std::error_code error = CheckLeaf(parent->fd, EncodeName(from), check, st)) return error;
    leaf = LookOf(st);
  }
  if (!rights.read) ReadRights(parent->fd, rights);
  // The rename's own checks, in the order the kernel makes them: a
  // read-only mount, the new name taken, the right to change the folder,
  // and in a sticky folder the right to this leaf; a mount point last.
  if (rights.read_only) return rights.read_only;
  if (known == NewNameKnown::kTaken) return AlreadyExists();
  struct stat existing;
  if (known == NewNameKnown::kNothing) {
    if (fstatat(parent->fd, EncodeName(to).c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
      return AlreadyExists();
    }
    if (errno != ENOENT) return Errno(errno);
  }
  if (rights.denied) return rights.denied;
  // Root may, as may any holder of CAP_FOWNER; a preview asks only euid 0.
  uid_t user = User();
  if (rights.sticky && user != 0 && leaf.foreign && user != rights.owner) return Errno(EPERM);
  // Neither an append-only folder, nor an immutable or append-only leaf,
  // gives up a name.
  if (rights.append_only || leaf.fixed) return Errno(EPERM);
  if (leaf.mount_root) return Errno(EBUSY);
  return {};
}

std::error_code ListAllNames(const FolderRef& parent, std::vector<std::u16string>& names) {
  names.clear();
  ScopedFd fd(openat(parent->fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return Errno(errno);
  return Errno(ForEachEntry(fd.get(), [&](const char* name, unsigned char) {
    names.push_back(DecodeName(name));
    return 0;
  }));
}

std::error_code LookAt(const FolderRef& parent, std::u16string_view name, Found& found) {
  struct statx st;
  if (statx(parent->fd, EncodeName(name).c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
            STATX_TYPE | STATX_INO, &st) != 0) {
    return Errno(errno);
  }
  found = {IdOf(st), S_ISDIR(st.stx_mode)};
  return {};
}

std::error_code AlreadyExists() { return {EEXIST, std::system_category()}; }

std::error_code NoSuchFolder() { return {ENOENT, std::system_category()}; }

}  // namespace quennet
