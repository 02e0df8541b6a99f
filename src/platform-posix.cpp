// The POSIX side of the seam, for Linux: byte names decoded losslessly,
// descriptors relative to open folders, renames that never replace.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cwchar>

#include "platform.h"
#include "utf8.h"

namespace quennet {

const char16_t kPathSeparator = u'/';

struct FolderHandle {
  FolderHandle(int descriptor, bool ids) : fd(descriptor), watch_ids(ids) {}
  ~FolderHandle() { close(fd); }
  FolderHandle(const FolderHandle&) = delete;
  FolderHandle& operator=(const FolderHandle&) = delete;
  const int fd;
  // Whether folders below need their device and inode: only a mount can make
  // a folder its own ancestor, so a tree without one is spared a stat per
  // folder.
  const bool watch_ids;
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

// openat for paths of any length: a path too long for one call is opened in
// steps of whole components, each step relative to the last.
int OpenAnyLength(int dirfd, std::string_view path, int flags) {
  ScopedFd step;
  std::string part;
  while (path.size() >= PATH_MAX) {
    std::size_t cut = path.rfind('/', PATH_MAX - 1);
    if (cut == std::string_view::npos) {
      errno = ENAMETOOLONG;
      return -1;
    }
    part.assign(path.substr(0, cut == 0 ? 1 : cut));
    int fd = openat(dirfd, part.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    step.Reset(fd);
    dirfd = fd;
    // The rest is relative to the step; a doubled separator must not make
    // it absolute.
    path.remove_prefix(cut);
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  }
  part.assign(path);
  return openat(dirfd, part.c_str(), flags);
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
  if (type == DT_UNKNOWN) {
    if (fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? 0 : errno;
    if (S_ISDIR(st.st_mode)) kind = Kind::kFolder;
    if (!S_ISLNK(st.st_mode)) return 0;
  }
  // A link that cannot be followed, dangling or not, does not lead to a folder.
  if (fstatat(dirfd, name, &st, 0) == 0 && S_ISDIR(st.st_mode)) kind = Kind::kFolderLink;
  return 0;
}

// Whether anything is mounted at or below the folder `path`, as far as
// /proc/self/mountinfo tells; true where that cannot be known.
bool MountsAtOrBelow(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  if (!real) return true;
  std::string top(real);
  free(real);
  std::FILE* mounts = std::fopen("/proc/self/mountinfo", "re");
  if (!mounts) return true;
  bool found = false;
  char* line = nullptr;
  std::size_t capacity = 0;
  while (!found && getline(&line, &capacity, mounts) > 0) {
    // The fifth field is the mount point, with space, tab, newline and
    // backslash written as octal escapes.
    std::string_view rest(line);
    for (int field = 0; field < 4 && !rest.empty(); ++field) {
      rest.remove_prefix(std::min(rest.size(), rest.find(' ') + 1));
    }
    std::string point;
    for (std::size_t i = 0; i < rest.size() && rest[i] != ' ' && rest[i] != '\n'; ++i) {
      if (rest[i] == '\\' && i + 3 < rest.size()) {
        point += static_cast<char>((rest[i + 1] - '0') * 64 + (rest[i + 2] - '0') * 8 +
                                   (rest[i + 3] - '0'));
        i += 3;
      } else {
        point += rest[i];
      }
    }
    found = point.compare(0, top.size(), top) == 0 &&
            (point.size() == top.size() || point[top.size()] == '/' || top == "/");
  }
  free(line);
  std::fclose(mounts);
  return found;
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

ListResult ListFolder(const FolderRef& base, std::u16string_view relative, bool keep,
                      FolderListing& listing, std::error_code& error) {
  listing.names.clear();
  listing.subfolders.clear();
  listing.id = FolderId();
  listing.handle.reset();

  std::string path = EncodeName(relative);
  // Below the given folder a link is never entered, even one that took a
  // folder's place since its parent was listed.
  int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (base ? O_NOFOLLOW : 0);
  ScopedFd fd(OpenAnyLength(base ? base->fd : AT_FDCWD, path, flags));
  if (fd.get() < 0) return Fail(errno, error);

  bool watch_ids = base ? base->watch_ids : MountsAtOrBelow(path);
  if (watch_ids) {
    struct stat st;
    if (fstat(fd.get(), &st) != 0) return Fail(errno, error);
    listing.id = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                  true};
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
          {offset, listing.names.size() - offset, kind == Kind::kFolderLink});
    }
  }
  if (keep) listing.handle = std::make_shared<const FolderHandle>(fd.Release(), watch_ids);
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

FolderRef OpenFolder(const std::u16string& path, std::error_code& error) {
  int fd = OpenAnyLength(AT_FDCWD, EncodeName(path), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    error.assign(errno, std::system_category());
    return nullptr;
  }
  return std::make_shared<const FolderHandle>(fd, false);
}

std::error_code RenameFolder(const FolderRef& parent, std::u16string_view from,
                             std::u16string_view to) {
  int code = RenameNoReplace(parent->fd, EncodeName(from).c_str(), EncodeName(to).c_str());
  return {code, std::system_category()};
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

bool CanShow(std::u16string_view text) {
  std::string scratch;
  std::mbstate_t state{};
  return ForEachChar(text, [&](char32_t c) { return AppendLocaleChar(c, scratch, state); });
}

void Write(Stream stream, std::u16string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  std::mbstate_t state{};
  ForEachChar(text, [&](char32_t c) {
    if (!AppendLocaleChar(c, bytes, state)) bytes += '?';
    return true;
  });
  fwrite(bytes.data(), 1, bytes.size(), stream == Stream::kOut ? stdout : stderr);
}

bool FlushOutput() { return fflush(stdout) == 0 && !ferror(stdout); }

}  // namespace quennet
