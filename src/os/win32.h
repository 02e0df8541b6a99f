// The one place that includes <windows.h>, with what the Windows files of
// the seam share among themselves and with their tests.
#ifndef QUENNET_OS_WIN32_H_
#define QUENNET_OS_WIN32_H_

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>

#include "utf8.h"

namespace quennet {

// UTF-16 as the wide API takes it.
inline std::wstring Wide(std::u16string_view text) {
  return std::wstring(text.begin(), text.end());
}

// The calling thread's last error, as an error code.
[[nodiscard]] inline std::error_code LastError() {
  return {static_cast<int>(GetLastError()), std::system_category()};
}

// Owns a file, folder or thread handle, closed when it goes.
class ScopedHandle {
 public:
  explicit ScopedHandle(HANDLE handle) : handle_(handle) {}
  ~ScopedHandle() {
    if (valid()) CloseHandle(handle_);
  }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

// Win32 opens nothing relative to an open folder: a kept folder is its path,
// in the extended-length form the file API takes at any length and without
// trimming a trailing dot or space.
struct KeptFolder {
  std::wstring path;
};

// The form of `path` to hand the file API: the extended-length form ("\\?\"
// and the full path, "\\?\UNC\" for a share), which the API takes at any
// length and uses as it stands, without trimming a trailing dot or space. A
// trailing separator is dropped, but not the root's. The user's form stays
// the one printed.
std::wstring ExtendedPath(const std::wstring& path);

// The system's own form ("\??\") of `path` in the extended-length form, or of
// a device path ("\\.\"), for a call that takes no other: a rename's new
// name. Empty for any other path, as ExtendedPath gives back one that the
// system could not make full: no part of it may be cut off as a prefix.
std::wstring SystemPath(const std::wstring& path);

// Reads from `handle` until its end; a pipe whose writer has closed it ends
// there too.
[[nodiscard]] std::error_code ReadAll(HANDLE handle, std::string& bytes);

// `text` for a file or a pipe: in the locale's code page, with text-stream
// line ends; what the code page cannot show becomes "?".
std::string CodePageBytes(std::u16string_view text);

// Takes back the `written` bytes just written through `handle` where it is
// a file that they end, as after a write cut short on a full disk: a reader
// of the file then finds whole lines alone. A file that someone else has
// written to since is left.
void CutBack(HANDLE handle, std::size_t written);

// Hands `data` to `write(first, count, written)`, which writes at most
// `count` units from `first` and sets `written` to how many it wrote, as
// WriteConsoleW and WriteFile do, until all of it is written: either may
// write less than it was given. At most `most` units go to one call, and a
// surrogate pair is never cut between two. Returns the error of a call that
// failed, or ERROR_WRITE_FAULT for one that wrote nothing; `done` says how
// many units were written. Allocates nothing, so last words may use it.
template <typename Char, typename F>
std::error_code WriteWhole(std::basic_string_view<Char> data, std::size_t most, std::size_t& done,
                           F write) {
  done = 0;
  while (done < data.size()) {
    std::size_t count = std::min({data.size() - done, most, std::size_t{MAXDWORD}});
    if constexpr (std::is_same_v<Char, char16_t>) {
      if (count > 1 && count < data.size() - done && IsHighSurrogate(data[done + count - 1])) {
        --count;
      }
    }
    DWORD written = 0;
    if (!write(data.data() + done, static_cast<DWORD>(count), written)) return LastError();
    if (written == 0) return {ERROR_WRITE_FAULT, std::system_category()};
    done += std::min<std::size_t>(written, count);
  }
  return {};
}

// Writes all of `bytes` through `write`, as WriteWhole does, to the file
// `handle`; where a call fails, takes back what went of them (CutBack) and
// gives its error.
template <typename F>
[[nodiscard]] std::error_code WriteOrCutBack(HANDLE handle, std::string_view bytes, F write) {
  std::size_t done = 0;
  std::error_code error = WriteWhole(bytes, bytes.size(), done, write);
  // A write cut short on a full disk leaves no part of these bytes.
  if (error) CutBack(handle, done);
  return error;
}

// Counts the main thread's writes to the standard streams: odd while one is
// in progress, so that an interrupt can give up one that waits too long.
unsigned WriteCallsSoFar();

// Lets an interrupt end the process at once again, as it does any program
// that waits for the user.
void StopWatchingInterrupts();

// Whether the run ends by waiting for Enter: only in a console that was made
// for quennet alone (it lists `console_processes` 1), with standard input and
// output both on it. A console that cmd, PowerShell or a script shares stays
// open after quennet anyway, and redirected input or output means a program,
// not a reader, is at the other end.
bool ShouldWaitForEnter(std::size_t console_processes, bool input_is_console,
                        bool output_is_console);

// True under Wine rather than Windows.
bool RunningUnderWine();

}  // namespace quennet

#endif  // QUENNET_OS_WIN32_H_
