// The one place that includes <windows.h>, with what the Windows side of the
// seam shares with its tests.
#ifndef QUENNET_WIN32_H_
#define QUENNET_WIN32_H_

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstddef>
#include <string>

namespace quennet {

// The form of `path` to hand the file API: the extended-length form ("\\?\"
// and the full path, "\\?\UNC\" for a share), which the API takes at any
// length and uses as it stands, without trimming a trailing dot or space. A
// trailing separator is dropped, but not the root's. The user's form stays
// the one printed.
std::wstring ExtendedPath(const std::wstring& path);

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

#endif  // QUENNET_WIN32_H_
