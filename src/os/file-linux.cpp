// The Linux side of plain files: a record's file made, written and put on
// the device, a file read whole, the state folder, and the write that cuts
// back what a full disk left of it.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "fs.h"
#include "linux.h"
#include "refusal.h"
#include "utf8.h"

namespace quennet {

void CutBack(int fd, std::size_t written) {
  if (written == 0) return;
  struct stat st;
  off_t at = lseek(fd, 0, SEEK_CUR);
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || at != st.st_size ||
      at < static_cast<off_t>(written)) {
    return;
  }
  at -= static_cast<off_t>(written);
  if (ftruncate(fd, at) == 0) lseek(fd, at, SEEK_SET);
}

std::error_code WriteOrCutBack(int fd, std::string_view bytes, Reader reader) {
  std::string_view rest(bytes);
  // A restarted write would wait on a reader that never comes, past every
  // interrupt. Polled first, and no more than PIPE_BUF at a time, a write
  // never blocks on a pipe; a line up to that size still goes whole.
  bool may_wait = reader == Reader::kMayWait;
  while (!rest.empty()) {
    if (may_wait && !WaitWritable(fd)) return {EINTR, std::system_category()};
    std::size_t size = may_wait ? std::min<std::size_t>(rest.size(), PIPE_BUF) : rest.size();
    ssize_t n = write(fd, rest.data(), size);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      std::error_code error(n < 0 ? errno : EIO, std::system_category());
      // A write cut short on a full disk leaves no part of these bytes.
      CutBack(fd, bytes.size() - rest.size());
      return error;
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::error_code ReadWholeFile(std::u16string_view path, std::string& bytes) {
  // Opened without waiting: a pipe with no writer would hold the open, and
  // a device may never end. Neither is a file to read whole.
  ScopedFd fd(open(EncodeName(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return {errno, std::system_category()};
  struct stat st;
  if (fstat(fd.get(), &st) != 0) return {errno, std::system_category()};
  if (!S_ISREG(st.st_mode)) return MakeError(Refusal::kNotAFile);
  // A file's reads never wait; a FUSE server is still told of the flag.
  int flags = fcntl(fd.get(), F_GETFL);
  if (flags < 0 || fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return {errno, std::system_category()};
  }
  return ReadAll(fd.get(), bytes);
}

namespace {

class LinuxReader : public FileReader {
 public:
  // `owned`: the descriptor is the reader's, and closed with it.
  LinuxReader(int fd, bool owned) : fd_(fd), owned_(owned ? fd : -1) {}
  std::error_code Read(std::string& piece, std::size_t most) override {
    piece.resize(most);
    for (;;) {
      ssize_t n = read(fd_, piece.data(), most);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        piece.clear();
        return {errno, std::system_category()};
      }
      piece.resize(static_cast<std::size_t>(n));
      return {};
    }
  }

 private:
  int fd_;
  ScopedFd owned_;
};

class LinuxFile : public NewFile {
 public:
  explicit LinuxFile(int fd) : fd_(fd) {}
  std::error_code Append(std::string_view bytes) override {
    return WriteOrCutBack(fd_.get(), bytes, Reader::kNone);
  }
  std::error_code Sync() override {
    if (fdatasync(fd_.get()) != 0) return {errno, std::system_category()};
    return {};
  }

 private:
  ScopedFd fd_;
};

}  // namespace

std::unique_ptr<FileReader> FileReader::Open(std::u16string_view path, std::error_code& error) {
  if (path == u"-") return std::make_unique<LinuxReader>(STDIN_FILENO, false);
  int fd = open(EncodeName(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error.assign(errno, std::system_category());
    return nullptr;
  }
  return std::make_unique<LinuxReader>(fd, true);
}

std::unique_ptr<NewFile> NewFile::Create(std::u16string_view path, std::error_code& error) {
  int fd = open(EncodeName(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    error.assign(errno, std::system_category());
    return nullptr;
  }
  return std::make_unique<LinuxFile>(fd);
}

std::error_code RemoveFile(std::u16string_view path) {
  if (unlink(EncodeName(path).c_str()) != 0) return {errno, std::system_category()};
  return {};
}

std::error_code MakeFolders(std::u16string_view path) {
  std::string bytes = EncodeName(path);
  for (std::size_t end = bytes.find('/', 1);; end = bytes.find('/', end + 1)) {
    std::string prefix = bytes.substr(0, end);
    if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return {errno, std::system_category()};
    if (end == std::string::npos) return {};
  }
}

std::error_code CurrentFolder(std::u16string& folder) {
  // glibc makes a buffer as long as the path, past PATH_MAX too.
  std::unique_ptr<char, decltype(&free)> path(getcwd(nullptr, 0), &free);
  if (!path) return {errno, std::system_category()};
  folder = DecodeName(path.get());
  return {};
}

std::u16string UserStateFolder() {
  // Only an absolute XDG_STATE_HOME counts, as the base directory rules say.
  const char* state = getenv("XDG_STATE_HOME");
  if (state && state[0] == '/') return DecodeName(std::string(state) + "/quennet");
  const char* home = getenv("HOME");
  if (home && home[0] == '/') return DecodeName(std::string(home) + "/.local/state/quennet");
  return {};
}

}  // namespace quennet
