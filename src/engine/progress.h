// The progress line: one line on standard error while a long run goes on,
// when standard error is a terminal and standard output is no pipe or
// socket. A file or a pipe on standard error gets nothing of it.
#ifndef QUENNET_ENGINE_PROGRESS_H_
#define QUENNET_ENGINE_PROGRESS_H_

#include <chrono>
#include <string_view>

namespace quennet {

struct Progress {
  bool enabled = false;        // standard error is a terminal, standard output no pipe
  bool shows_renames = false;  // standard output is not that same terminal
  bool drawn = false;          // a line is on the screen now
  std::chrono::steady_clock::time_point next_draw;
};

// A progress line that first shows half a second from now, if standard
// error is a terminal and standard output no pipe or socket.
Progress StartProgress();

// True when the line is due to be drawn again: not before half a second
// into the run, and then about ten times a second.
bool ProgressDue(Progress& progress);

// Puts `text` on the line.
void DrawProgress(Progress& progress, std::u16string_view text);

// Erases the line, if one is shown, so that what is written next starts
// on a clean line.
void ClearProgress(Progress& progress);

}  // namespace quennet

#endif  // QUENNET_ENGINE_PROGRESS_H_
