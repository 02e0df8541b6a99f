// The progress line's timing, drawn on the terminal of standard error.
#include "progress.h"

#include "console.h"

namespace quennet {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kFirstDraw = std::chrono::milliseconds(500);
constexpr auto kRedraw = std::chrono::milliseconds(100);

}  // namespace

Progress StartProgress() {
  Progress progress;
  // A pipe's reader (tee, less) may write to the same screen, where the two
  // would garble each other.
  progress.enabled = ErrorIsTerminal() && !OutputIsPipe();
  progress.shows_renames = progress.enabled && !OutputIsErrorTerminal();
  progress.next_draw = Clock::now() + kFirstDraw;
  return progress;
}

bool ProgressDue(Progress& progress) {
  if (!progress.enabled) return false;
  Clock::time_point now = Clock::now();
  if (now < progress.next_draw) return false;
  progress.next_draw = now + kRedraw;
  return true;
}

void DrawProgress(Progress& progress, std::u16string_view text) {
  RedrawErrorLine(text);
  progress.drawn = true;
}

void ClearProgress(Progress& progress) {
  if (!progress.drawn) return;
  RedrawErrorLine(u"");
  progress.drawn = false;
}

}  // namespace quennet
