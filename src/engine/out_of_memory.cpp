// Running out of memory: a reserve freed, a flag set, last words kept.
#include "out_of_memory.h"

#include <atomic>
#include <cstddef>
#include <new>
#include <string>

#include "interrupts.h"
#include "messages.h"

namespace quennet {

namespace {

// In pieces, so that workers running out at once each get one back; each
// piece large enough that the system takes it back when it is freed.
constexpr std::size_t kReservePieces = 8;
constexpr std::size_t kReservePiece = 256 * 1024;

std::atomic<char*> reserve[kReservePieces];
std::atomic<bool> ran_out{false};
StopSlot stop_on_out;  // a worker may run out while the main thread lets the job go
int end_status = 0;

void OnMemoryOut() {
  for (std::atomic<char*>& piece : reserve) {
    if (char* held = piece.exchange(nullptr)) {
      delete[] held;
      ran_out.store(true);
      stop_on_out.Stop();
      return;  // the allocation is tried again
    }
  }
  EndWithLastWords(end_status);
}

}  // namespace

void WatchMemory(int status) {
  end_status = status;
  // The line a run that ran out of memory writes, should it find none even
  // for that: a walk renames nothing, and the renames say their own.
  KeepLastWords(std::u16string(Say(Message::kOutOfMemoryInWalk)) + u"\n");
  // The one memory held by hand: it must be given back from the new-handler.
  for (std::atomic<char*>& piece : reserve) {
    if (!piece.load()) piece.store(new (std::nothrow) char[kReservePiece]);
  }
  std::set_new_handler(OnMemoryOut);
}

bool MemoryRanOut() { return ran_out.load(std::memory_order_relaxed); }

void ForgetMemoryStop(StopToken& stop) { stop_on_out.Forget(stop); }

void StopWhenMemoryRunsOut(StopToken& stop) {
  stop_on_out.Hold(stop);
  if (MemoryRanOut()) stop.Stop();
}

}  // namespace quennet
