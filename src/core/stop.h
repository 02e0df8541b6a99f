// Asking one job to stop: its walk and its renames poll the job's own
// token, which an interrupt, memory running out, or a test sets.
#ifndef QUENNET_CORE_STOP_H_
#define QUENNET_CORE_STOP_H_

#include <atomic>

namespace quennet {

class StopToken {
 public:
  // One lock-free store: safe in a signal handler and on any thread.
  void Stop() { stopped_.store(true, std::memory_order_relaxed); }
  bool stopped() const { return stopped_.load(std::memory_order_relaxed); }

 private:
  static_assert(std::atomic<bool>::is_always_lock_free);
  std::atomic<bool> stopped_{false};
};

// Whether `stop`, where there is one, is stopped.
inline bool Stopped(const StopToken* stop) { return stop && stop->stopped(); }

}  // namespace quennet

#endif  // QUENNET_CORE_STOP_H_
