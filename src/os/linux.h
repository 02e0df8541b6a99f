// What the Linux files of the seam share among themselves: an owned
// descriptor, reading a descriptor whole, the locale's bytes for text, what
// a write needs to know of an interrupt and what one cut short leaves, and
// a field of the mount table.
// Included by os/*-linux.cpp alone.
#ifndef QUENNET_OS_LINUX_H_
#define QUENNET_OS_LINUX_H_

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>

namespace quennet {

// Closes `fd` and leaves errno as the call before it left it: a close in
// clean-up runs after the call whose errno its caller reads, often as the
// function that made that call returns, and a close that succeeds may
// still change errno.
inline void CloseKeepingErrno(int fd) {
  int code = errno;
  close(fd);
  errno = code;
}

// Owns a descriptor for the length of one call.
class ScopedFd {
 public:
  explicit ScopedFd(int fd = -1) : fd_(fd) {}
  ~ScopedFd() {
    if (fd_ >= 0) CloseKeepingErrno(fd_);
  }
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;
  void Reset(int fd) {
    if (fd_ >= 0) CloseKeepingErrno(fd_);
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

// A folder kept open: a descriptor that lists or renames inside it.
struct KeptFolder {
  explicit KeptFolder(int descriptor) : fd(descriptor) {}
  ~KeptFolder() { CloseKeepingErrno(fd); }
  KeptFolder(const KeptFolder&) = delete;
  KeptFolder& operator=(const KeptFolder&) = delete;
  const int fd;
};

// Reads `fd` to its end.
[[nodiscard]] std::error_code ReadAll(int fd, std::string& bytes);

// `text` in the locale's encoding; what it cannot show becomes "?".
std::string LocaleBytes(std::u16string_view text);

// Waits until `fd` takes bytes without blocking, or reports an error the
// write will tell. False when an interrupt came and the grace after it ran
// out.
bool WaitWritable(int fd);

// Takes back the `written` bytes just written to `fd` where it is a regular
// file that they end, as after a write cut short on a full disk: a reader of
// the file then finds whole lines alone. A file that someone else has
// written to since is left.
void CutBack(int fd, std::size_t written);

// Whether a write may have to wait on a reader (a pipe, a socket, a
// terminal), which an interrupt must be able to give up.
enum class Reader { kNone, kMayWait };

// Writes all of `bytes` to `fd`; where a write fails, takes back what went
// of them (CutBack) and gives its error. With Reader::kMayWait, each piece
// first waits until `fd` is writable (WaitWritable), and goes in at most
// PIPE_BUF bytes.
[[nodiscard]] std::error_code WriteOrCutBack(int fd, std::string_view bytes, Reader reader);

// A field of /proc/self/mountinfo as the kernel wrote it, which escapes a
// space, a tab, a newline and a backslash in octal ("\040"), unescaped.
std::string MountinfoUnescaped(std::string_view field);

}  // namespace quennet

#endif  // QUENNET_OS_LINUX_H_
