// The POSIX side of the seam, for Linux: byte names decoded losslessly,
// descriptors relative to open folders, renames that never replace.
#include <dirent.h>
#include <fcntl.h>
#include <langinfo.h>
#include <limits.h>
#include <linux/openat2.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <stdio.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cwchar>
#include <string_view>

#include "platform.h"
#include "refusal.h"
#include "utf8.h"

namespace quennet {

const char16_t kPathSeparator = u'/';

bool JoinsWithSeparator(std::u16string_view path) { return path.empty() || path.back() != u'/'; }

std::size_t RootLength(std::u16string_view path) {
  std::size_t length = 0;
  while (length < path.size() && path[length] == u'/') ++length;
  return length;
}

std::size_t NameStart(std::u16string_view path) {
  std::size_t separator = path.rfind(u'/');
  return separator == std::u16string_view::npos ? 0 : separator + 1;
}

struct FolderHandle {
  explicit FolderHandle(int descriptor) : fd(descriptor) {}
  ~FolderHandle() { close(fd); }
  FolderHandle(const FolderHandle&) = delete;
  FolderHandle& operator=(const FolderHandle&) = delete;
  const int fd;
};

namespace {

// Owns a descriptor for the length of one call.
class ScopedFd {
 public:
  explicit ScopedFd(int fd = -1) : fd_(fd) {}
  ~ScopedFd() {
    if (fd_ >= 0) close(fd_);
  }
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;
  void Reset(int fd) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Opens `path` below the folder `dirfd` resolving no component through a
// link: in one call where the kernel has openat2 (Linux 5.6), else one
// component at a time.
int OpenNoLinks(int dirfd, const std::string& path, int flags) {
  static std::atomic<bool> have_openat2{true};
  if (have_openat2.load(std::memory_order_relaxed)) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_NOFOLLOW);
    how.resolve = RESOLVE_NO_SYMLINKS;
    long fd = syscall(SYS_openat2, dirfd, path.c_str(), &how, sizeof how);
    if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return static_cast<int>(fd);
    // Not there, or refused by a seccomp filter that predates it.
    have_openat2.store(false, std::memory_order_relaxed);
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
// `no_links`, no component is resolved through a link.
int OpenAnyLength(int dirfd, std::string_view path, int flags, bool no_links) {
  auto open_step = [&](int at, const std::string& part, int step_flags) {
    return no_links ? OpenNoLinks(at, part, step_flags) : openat(at, part.c_str(), step_flags);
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

// Beyond this many threads a walk of a local disk got no faster here.
constexpr std::size_t kLocalThreads = 12;
// A local disk whose listings wait on the device: as many listings in
// flight as this kept paying off on a virtual disk with its cache dropped.
constexpr std::size_t kWaitingThreads = 64;
// On a network file system each call is a round trip: threads mostly wait,
// and this many kept paying off, whatever the processors.
constexpr std::size_t kNetworkThreads = 16;

// NFS, SMB and CIFS, and FUSE, on which sshfs and its kind are built.
bool IsNetworkFileSystem(decltype(statfs::f_type) type) {
  switch (static_cast<unsigned long>(type)) {
    case 0x6969:      // NFS
    case 0x517B:      // SMB
    case 0xFE534D42:  // SMB2
    case 0xFF534D42:  // CIFS
    case 0x65735546:  // FUSE
      return true;
    default:
      return false;
  }
}

FolderId IdOf(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), true};
}

ListResult Fail(int code, std::error_code& error) {
  error.assign(code, std::system_category());
  // Missing, not a folder, or reading refused: the folder counts as empty.
  if (code == ENOENT || code == ENOTDIR || code == EACCES) return ListResult::kUnavailable;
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

// Appends the locale's bytes for `c`; false if the locale cannot show it.
bool AppendLocaleChar(char32_t c, std::string& out, std::mbstate_t& state) {
  if (c < 0x80) {
    out += static_cast<char>(c);
    return true;
  }
  if (c >= 0xD800 && c <= 0xDFFF) return false;  // an undecodable byte
  char bytes[MB_LEN_MAX];
  std::size_t n = std::wcrtomb(bytes, static_cast<wchar_t>(c), &state);
  if (n == static_cast<std::size_t>(-1)) {
    state = std::mbstate_t();
    return false;
  }
  out.append(bytes, n);
  return true;
}

// Calls `f` for each character of `text`, a surrogate pair as one.
template <typename F>
bool ForEachChar(std::u16string_view text, F f) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    if (!f(c)) return false;
  }
  return true;
}

}  // namespace

ListResult ListFolder(const FolderRef& base, std::u16string_view relative, bool keep, bool identify,
                      FolderListing& listing, std::error_code& error) {
  listing.names.clear();
  listing.subfolders.clear();
  listing.id = FolderId();
  listing.handle.reset();

  std::string path = EncodeName(relative);
  // Below the given folder a link is never entered, even one that took a
  // folder's place since its parent was listed.
  ScopedFd fd(OpenAnyLength(base ? base->fd : AT_FDCWD, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC,
                            base != nullptr));
  if (fd.get() < 0) {
    int code = errno;
    // Its parent's listing showed a folder; a link or a file has taken its
    // place since.
    if (base && (code == ELOOP || code == ENOTDIR)) {
      error = MakeError(Refusal::kReplaced);
      return ListResult::kFailed;
    }
    if (identify && code == EACCES) {
      // A folder that may not be read may still be renamed; a descriptor
      // that reads nothing tells which folder it is.
      ScopedFd path_fd(OpenAnyLength(base ? base->fd : AT_FDCWD, path,
                                     O_PATH | O_DIRECTORY | O_CLOEXEC, base != nullptr));
      struct stat st;
      if (path_fd.get() >= 0 && fstat(path_fd.get(), &st) == 0) listing.id = IdOf(st);
    }
    return Fail(code, error);
  }

  alignas(struct dirent64) char buffer[32 * 1024];
  for (;;) {
    ssize_t size = getdents64(fd.get(), buffer, sizeof buffer);
    if (size == 0) break;
    if (size < 0) return Fail(errno, error);
    for (ssize_t at = 0; at < size;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
      at += entry->d_reclen;
      const char* name = entry->d_name;
      unsigned char type = entry->d_type;
      if (type != DT_DIR && type != DT_LNK && type != DT_UNKNOWN) continue;
      if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
      Kind kind = Kind::kFolder;
      if (type != DT_DIR) {
        if (int code = EntryKind(fd.get(), name, type, kind)) return Fail(code, error);
        if (kind == Kind::kOther) continue;
      }
      std::size_t offset = listing.names.size();
      AppendDecodedName(name, listing.names);
      listing.subfolders.push_back(
          {offset, listing.names.size() - offset, kind == Kind::kFolderLink, 0});
    }
  }
  // Only a folder with subfolders needs to be told apart, as the parent of
  // leaves to rename and as a possible loop, and a leaf that is to be
  // renamed. Other leaves are spared the stat.
  if (!listing.subfolders.empty() || identify) {
    struct stat st;
    if (fstat(fd.get(), &st) != 0) return Fail(errno, error);
    listing.id = IdOf(st);
  }
  if (keep) listing.handle = std::make_shared<const FolderHandle>(fd.Release());
  return ListResult::kListed;
}

namespace {

int RenameNoReplace(int dirfd, const char* from, const char* to) {
  if (renameat2(dirfd, from, dirfd, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
  // Some file systems (FUSE among them) do not take the flag. Look first: a
  // plain rename would silently replace an empty folder of the new name.
  struct stat st;
  if (fstatat(dirfd, to, &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  if (errno != ENOENT) return errno;
  return renameat(dirfd, from, dirfd, to) == 0 ? 0 : errno;
}

}  // namespace

std::error_code CheckLinksInPath(std::u16string_view path) {
  // The rule the kernel keeps for links in sticky folders, kept for every
  // folder of the path.
  std::string bytes = EncodeName(path);
  uid_t user = geteuid();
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

FolderRef OpenParent(const ParentFolder& parent, std::error_code& error) {
  int fd;
  if (parent.top) {
    std::u16string_view below = BelowTop(parent);
    std::string relative = below.empty() ? std::string(".") : EncodeName(below);
    fd = OpenAnyLength(parent.top->fd, relative, O_PATH | O_DIRECTORY | O_CLOEXEC, true);
  } else {
    // A folder found from a record, by its path: looked at once more just
    // before it is opened.
    if ((error = CheckLinksInPath(parent.path))) return nullptr;
    fd = OpenAnyLength(AT_FDCWD, EncodeName(parent.path), O_PATH | O_DIRECTORY | O_CLOEXEC, false);
  }
  if (fd < 0) {
    // A link, or something other than a folder, stands in the way.
    if (errno == ELOOP || errno == ENOTDIR) {
      error = MakeError(Refusal::kReplaced);
    } else {
      error.assign(errno, std::system_category());
    }
    return nullptr;
  }
  auto handle = std::make_shared<const FolderHandle>(fd);
  struct stat st;
  if (fstat(fd, &st) != 0) {
    error.assign(errno, std::system_category());
    return nullptr;
  }
  if (!(IdOf(st) == parent.id)) {
    error = MakeError(Refusal::kReplaced);
    return nullptr;
  }
  return handle;
}

std::error_code CheckNewName(std::u16string_view) { return {}; }

namespace {

std::error_code Errno(int code) { return {code, std::system_category()}; }

// Looks the leaf `from` up inside `parent` through no link, mounting
// nothing: it must still be a folder, and the one the walk listed where
// its id is known. Linux renames by name, not through a descriptor, so one
// system call's window stays between this look and the rename.
std::error_code CheckWalkedLeaf(int parent, const LeafFolder& leaf, const std::string& from,
                                struct statx& st) {
  if (statx(parent, from.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
            STATX_TYPE | STATX_UID | STATX_INO, &st) != 0) {
    return Errno(errno);
  }
  FolderId id{makedev(st.stx_dev_major, st.stx_dev_minor), st.stx_ino, true};
  if (!S_ISDIR(st.stx_mode) || (leaf.id.known && !(id == leaf.id))) {
    return MakeError(Refusal::kReplaced);
  }
  return {};
}

}  // namespace

std::error_code RenameFolder(const FolderRef& parent, const LeafFolder& leaf,
                             std::u16string_view from, std::u16string_view to) {
  std::string old_name = EncodeName(from);
  struct statx st;
  if (std::error_code error = CheckWalkedLeaf(parent->fd, leaf, old_name, st)) return error;
  // Inside the very folder listed; rename never follows a link in its last
  // component.
  return Errno(RenameNoReplace(parent->fd, old_name.c_str(), EncodeName(to).c_str()));
}

std::error_code CheckRename(const FolderRef& parent, const LeafFolder& leaf,
                            std::u16string_view from, std::u16string_view to, bool taken) {
  struct statx st;
  if (std::error_code error = CheckWalkedLeaf(parent->fd, leaf, EncodeName(from), st)) {
    return error;
  }
  // The rename's own checks, in the order the kernel makes them: a
  // read-only mount, the new name taken, the right to change the folder,
  // and in a sticky folder the right to this leaf; a mount point last.
  struct statvfs fs;
  if (fstatvfs(parent->fd, &fs) == 0 && (fs.f_flag & ST_RDONLY)) return Errno(EROFS);
  if (taken) return AlreadyExists();
  struct stat existing;
  if (fstatat(parent->fd, EncodeName(to).c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
    return AlreadyExists();
  }
  if (errno != ENOENT) return Errno(errno);
  if (faccessat(parent->fd, ".", W_OK | X_OK, AT_EACCESS) != 0) return Errno(errno);
  struct stat folder;
  if (fstat(parent->fd, &folder) != 0) return Errno(errno);
  // Root may, as may any holder of CAP_FOWNER; a preview asks only euid 0.
  uid_t user = geteuid();
  if ((folder.st_mode & S_ISVTX) && user != 0 && user != st.stx_uid && user != folder.st_uid) {
    return Errno(EPERM);
  }
  // Neither an append-only folder, nor an immutable or append-only leaf,
  // lets go of a name.
  constexpr auto kFixed = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;
  struct statx folder_attributes;
  if (statx(parent->fd, "", AT_EMPTY_PATH, 0, &folder_attributes) == 0 &&
      (folder_attributes.stx_attributes_mask & folder_attributes.stx_attributes &
       STATX_ATTR_APPEND)) {
    return Errno(EPERM);
  }
  if (st.stx_attributes_mask & st.stx_attributes & kFixed) return Errno(EPERM);
  if (st.stx_attributes_mask & st.stx_attributes & STATX_ATTR_MOUNT_ROOT) return Errno(EBUSY);
  return {};
}

std::u16string NameKey(std::u16string_view name) { return std::u16string(name); }

std::error_code AlreadyExists() { return {EEXIST, std::system_category()}; }

std::error_code NoSuchFolder() { return {ENOENT, std::system_category()}; }

bool IsSystemHelpOption(std::u16string_view) { return false; }

namespace {

// How many descriptors below `limit` are open, whoever opened them: a new
// one only ever takes a free number below the limit.
std::size_t OpenBelow(std::size_t limit) {
  if (DIR* folder = opendir("/proc/self/fd")) {
    std::size_t open = 0;
    int own = dirfd(folder);
    while (const dirent* entry = readdir(folder)) {
      char* end;
      unsigned long fd = std::strtoul(entry->d_name, &end, 10);
      if (end == entry->d_name || *end != 0) continue;
      open += fd < limit && static_cast<long>(fd) != own;
    }
    closedir(folder);
    return open;
  }
  if (errno == EMFILE) return limit;
  // Without /proc each number is asked after; past this many, the rest are
  // taken to be free, as they almost always are.
  constexpr std::size_t kMostAsked = 1 << 16;
  std::size_t open = 0;
  for (std::size_t fd = 0; fd < std::min(limit, kMostAsked); ++fd) {
    open += fcntl(static_cast<int>(fd), F_GETFD) != -1;
  }
  return open;
}

}  // namespace

std::size_t OpenFolderBudget() {
  constexpr std::size_t kUnlimited = std::size_t{1} << 20;
  rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kUnlimited;
  std::size_t most = static_cast<std::size_t>(std::min<rlim_t>(limit.rlim_cur, kUnlimited));
  std::size_t open = OpenBelow(most);
  return most > open ? most - open : 0;
}

namespace {

bool OnNetwork(const std::u16string& path) {
  struct statfs fs;
  return statfs(EncodeName(path).c_str(), &fs) == 0 && IsNetworkFileSystem(fs.f_type);
}

}  // namespace

std::size_t UsefulThreads(const std::u16string& path) {
  cpu_set_t cpus;
  std::size_t processors = 1;
  if (sched_getaffinity(0, sizeof cpus, &cpus) == 0) {
    processors = static_cast<std::size_t>(CPU_COUNT(&cpus));
  }
  return OnNetwork(path) ? std::max(processors, kNetworkThreads)
                         : std::min(processors, kLocalThreads);
}

std::size_t MostUsefulThreads(const std::u16string& path) {
  return OnNetwork(path) ? UsefulThreads(path) : std::max(UsefulThreads(path), kWaitingThreads);
}

ThreadTimes ThreadTimesNow() {
  ThreadTimes times;
  timespec wall;
  timespec cpu;
  rusage usage;
  if (clock_gettime(CLOCK_MONOTONIC, &wall) != 0 ||
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu) != 0 || getrusage(RUSAGE_THREAD, &usage) != 0) {
    return times;
  }
  auto ns = [](const timespec& t) {
    return static_cast<std::uint64_t>(t.tv_sec) * 1000000000u +
           static_cast<std::uint64_t>(t.tv_nsec);
  };
  times.wall_ns = ns(wall);
  times.cpu_ns = ns(cpu);
  times.preempted = static_cast<std::uint64_t>(usage.ru_nivcsw);
  times.known = true;
  return times;
}

std::u16string SystemErrorText(int code) {
  // strerror's words come in the locale's encoding.
  const char* text = strerror(code);
  std::u16string out;
  std::mbstate_t state{};
  std::size_t length = strlen(text);
  while (length > 0) {
    wchar_t c;
    std::size_t n = std::mbrtowc(&c, text, length, &state);
    if (n == 0 || n > length) {
      out += u'?';
      n = 1;
      state = std::mbstate_t();
    } else if (static_cast<char32_t>(c) >= 0x10000) {
      char32_t v = static_cast<char32_t>(c) - 0x10000;
      out += static_cast<char16_t>(0xD800 + (v >> 10));
      out += static_cast<char16_t>(0xDC00 + (v & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
    text += n;
    length -= n;
  }
  return out;
}

void UseUserLocale() { std::setlocale(LC_ALL, ""); }

namespace {

// The language part of a locale name or of a LANGUAGE entry: "ja" of
// "ja_JP.UTF-8", "C" of "C.UTF-8".
std::string_view LanguageOf(std::string_view name) {
  return name.substr(0, name.find_first_of("_.@"));
}

const char* FirstSet(std::initializer_list<const char*> variables) {
  for (const char* variable : variables) {
    const char* value = std::getenv(variable);
    if (value && *value) return value;
  }
  return nullptr;
}

bool AsksForJapanese() {
  const char* locale = FirstSet({"LC_ALL", "LC_MESSAGES", "LANG"});
  std::string_view name = locale ? locale : "C";
  std::string_view language = LanguageOf(name);
  // The C locale asks for no language, and LANGUAGE is not read under it.
  if (language == "C" || name == "POSIX") return true;
  // The first language of the list that there are texts in.
  if (const char* list = FirstSet({"LANGUAGE"})) {
    std::string_view rest = list;
    while (!rest.empty()) {
      std::string_view entry = rest.substr(0, rest.find(':'));
      rest.remove_prefix(std::min(rest.size(), entry.size() + 1));
      std::string_view wanted = LanguageOf(entry);
      if (wanted == "ja") return true;
      if (wanted == "en") return false;
    }
  }
  return language == "ja";
}

}  // namespace

bool UserReadsJapanese() {
  static const bool japanese = AsksForJapanese();
  return japanese;
}

bool CanShow(std::u16string_view text) {
  std::string scratch;
  std::mbstate_t state{};
  return ForEachChar(text, [&](char32_t c) { return AppendLocaleChar(c, scratch, state); });
}

namespace {

// Read by every worker; a lock-free atomic is safe in a signal handler too.
std::atomic<int> interrupt_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<long long> interrupt_time{0};  // on the monotonic clock, in milliseconds
static_assert(std::atomic<long long>::is_always_lock_free);

// A counter the interrupt adds to, so that a write waiting on a reader
// wakes whichever thread the signal reached. One descriptor, not a pipe's
// two: under a low limit every descriptor is a worker's.
int interrupt_fd = -1;

// How long after an interrupt a write still waits for a reader that is
// merely slow; one nobody reads is then given up.
constexpr long long kWriteGrace = 500;

long long NowMilliseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

extern "C" void NoteInterrupt(int signal) {
  int saved_errno = errno;
  int none = 0;
  // The time first: a writer that sees the interrupt must see its time.
  if (interrupt_signal.load() == 0) interrupt_time.store(NowMilliseconds());
  if (!interrupt_signal.compare_exchange_strong(none, signal)) {
    // The second interrupt: the user will not wait for the first to be
    // handled. The signal is blocked in its own handler, so it strikes as
    // soon as the handler returns.
    std::signal(signal, SIG_DFL);
    raise(signal);
  }
  if (interrupt_fd >= 0) {
    std::uint64_t one = 1;
    ssize_t ignored = write(interrupt_fd, &one, sizeof one);
    (void)ignored;
  }
  errno = saved_errno;
}

// Waits until `fd` takes bytes without blocking, or reports an error the
// write will tell. False when an interrupt came and the grace after it ran
// out.
bool WaitWritable(int fd) {
  for (;;) {
    bool interrupted = interrupt_signal.load() != 0;
    int timeout = -1;
    if (interrupted) {
      long long left = interrupt_time.load() + kWriteGrace - NowMilliseconds();
      timeout = static_cast<int>(std::clamp<long long>(left, 0, kWriteGrace));
    }
    // The counter stays readable once added to: it counts only before.
    pollfd fds[2] = {{fd, POLLOUT, 0}, {interrupt_fd, POLLIN, 0}};
    nfds_t count = interrupted || interrupt_fd < 0 ? 1 : 2;
    int ready = poll(fds, count, timeout);
    if (ready < 0 && errno != EINTR) return true;
    if (ready > 0 && fds[0].revents != 0) return true;
    if (interrupted && timeout == 0) return false;
  }
}

// Whether writes to `fd` may wait on a reader: anything but a regular file,
// which is spared the poll. Asked once for each stream.
bool MayWaitOnReader(int fd) {
  auto ask = [](int which) {
    struct stat st;
    return fstat(which, &st) != 0 || !S_ISREG(st.st_mode);
  };
  static const bool out = ask(STDOUT_FILENO);
  static const bool err = ask(STDERR_FILENO);
  return fd == STDOUT_FILENO ? out : err;
}

}  // namespace

namespace {

void AppendChar(char32_t c, std::u16string& out) {
  if (c < 0x10000) {
    out += static_cast<char16_t>(c);
  } else {
    out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
    out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
  }
}

bool LocaleIsUtf8() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset && strcmp(codeset, "UTF-8") == 0;
}

// Reads `fd` to its end.
std::error_code ReadAll(int fd, std::string& bytes) {
  char buffer[64 * 1024];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {errno, std::system_category()};
    if (n == 0) return {};
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace

std::u16string AsShown(std::u16string_view text) {
  std::u16string out;
  std::string scratch;
  std::mbstate_t state{};
  ForEachChar(text, [&](char32_t c) {
    if (AppendLocaleChar(c, scratch, state)) {
      AppendChar(c, out);
    } else {
      out += u'?';
    }
    return true;
  });
  return out;
}

std::u16string DecodeLocaleText(std::string_view bytes) {
  // What the names themselves are decoded by, where the locale is the same.
  if (LocaleIsUtf8()) return DecodeName(bytes);
  std::u16string out;
  std::mbstate_t state{};
  while (!bytes.empty()) {
    wchar_t c;
    std::size_t n = std::mbrtowc(&c, bytes.data(), bytes.size(), &state);
    if (n == 0) {  // a zero byte
      c = 0;
      n = 1;
    } else if (n > bytes.size()) {
      c = static_cast<wchar_t>(0xDC00 + static_cast<unsigned char>(bytes.front()));
      n = 1;
      state = std::mbstate_t();
    }
    AppendChar(static_cast<char32_t>(c), out);
    bytes.remove_prefix(n);
  }
  return out;
}

std::error_code ReadWholeFile(std::u16string_view path, std::string& bytes) {
  ScopedFd fd(open(EncodeName(path).c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return {errno, std::system_category()};
  return ReadAll(fd.get(), bytes);
}

std::error_code ReadStandardInput(std::string& bytes) { return ReadAll(STDIN_FILENO, bytes); }

namespace {

// `text` in the locale's encoding; what it cannot show becomes "?".
std::string LocaleBytes(std::u16string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  std::mbstate_t state{};
  ForEachChar(text, [&](char32_t c) {
    if (!AppendLocaleChar(c, bytes, state)) bytes += '?';
    return true;
  });
  return bytes;
}

std::string last_words;

}  // namespace

void KeepLastWords(std::u16string_view text) { last_words = LocaleBytes(text); }

void EndWithLastWords(int status) {
  std::size_t done = 0;
  while (done < last_words.size()) {
    ssize_t n = write(STDERR_FILENO, last_words.data() + done, last_words.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  _exit(status);
}

namespace {

// The walk's deepest frame holds one listing buffer of 32 KiB; the default
// of 8 MiB per thread would make 64 threads half a gigabyte of address
// space. ThreadSanitizer refuses to start threads on less than one MiB.
constexpr std::size_t kThreadStack = 1024 * 1024;

extern "C" void* RunThread(void* thread);

}  // namespace

struct SystemThread {
  pthread_t id;
  std::function<void()> body;
};

namespace {

extern "C" void* RunThread(void* thread) {
  static_cast<SystemThread*>(thread)->body();
  return nullptr;
}

}  // namespace

void JoinThread::operator()(SystemThread* thread) const {
  pthread_join(thread->id, nullptr);
  delete thread;
}

ThreadRef StartThread(std::function<void()> body) {
  // pthread_create, unlike std::thread, says so as a value when it can't.
  auto thread = std::make_unique<SystemThread>(SystemThread{{}, std::move(body)});
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return nullptr;
  pthread_attr_setstacksize(&attributes, kThreadStack);
  int code = pthread_create(&thread->id, &attributes, RunThread, thread.get());
  pthread_attr_destroy(&attributes);
  if (code != 0) return nullptr;
  return ThreadRef(thread.release());
}

std::size_t ThreadsThatFitMemory() {
  // At most a quarter of a limited address space goes to stacks.
  rlimit limit;
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return std::size_t{1} << 20;
  }
  return static_cast<std::size_t>(limit.rlim_cur / 4 / kThreadStack);
}

std::error_code Write(Stream stream, std::u16string_view text) {
  std::string bytes = LocaleBytes(text);
  int fd = stream == Stream::kOut ? STDOUT_FILENO : STDERR_FILENO;
  std::string_view rest(bytes);
  // A restarted write would wait on a reader that never comes, past every
  // interrupt. Polled first, and no more than PIPE_BUF at a time, a write
  // never blocks on a pipe; a line up to that size still goes whole.
  bool may_wait = MayWaitOnReader(fd);
  while (!rest.empty()) {
    if (may_wait && !WaitWritable(fd)) return {EINTR, std::system_category()};
    std::size_t size = may_wait ? std::min<std::size_t>(rest.size(), PIPE_BUF) : rest.size();
    ssize_t n = write(fd, rest.data(), size);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return {n < 0 ? errno : EIO, std::system_category()};
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::error_code CheckOutput() {
  int flags = fcntl(STDOUT_FILENO, F_GETFL);
  if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) return Errno(EBADF);
  return {};
}

bool ErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

bool OutputIsErrorTerminal() {
  struct stat out;
  struct stat err;
  return isatty(STDOUT_FILENO) == 1 && fstat(STDOUT_FILENO, &out) == 0 &&
         fstat(STDERR_FILENO, &err) == 0 && out.st_rdev == err.st_rdev;
}

bool OutputIsPipe() {
  struct stat out;
  return fstat(STDOUT_FILENO, &out) == 0 && (S_ISFIFO(out.st_mode) || S_ISSOCK(out.st_mode));
}

void RedrawErrorLine(std::u16string_view text) {
  // Back to the line's start, the text, and the rest of the line cleared.
  Write(Stream::kError, u"\r" + std::u16string(text) + u"\x1b[K");
}

void WatchInterrupts() {
  // A standard stream that was closed keeps its number, open for reading
  // only, so that no descriptor of ours takes it and writes to it fail.
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) open("/dev/null", O_RDONLY);
  }
  interrupt_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  struct sigaction action {};
  action.sa_handler = NoteInterrupt;
  sigemptyset(&action.sa_mask);
  // The file calls of the walk and the renames go on across an interrupt;
  // only a write is made to give up, above.
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

bool Interrupted() { return interrupt_signal.load(std::memory_order_relaxed) != 0; }

// A terminal is there before the program and stays after it.
void WaitForEnterInOwnConsole() {}

int EndInterrupted() {
  int signal = interrupt_signal.load();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
  return 128 + signal;
}

}  // namespace quennet
