// Asking one job to stop: its walk and its renames poll the job's own
// token, which an interrupt, memory running out, or a test sets; and the
// slot through which a handler on any thread reaches the token.
#ifndef QUENNET_CORE_STOP_H_
#define QUENNET_CORE_STOP_H_

#include <atomic>
#include <thread>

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

// The token a handler stops, which the token's owner may forget while a
// handler runs on another thread. A handler that has read the token may
// still be about to stop it: letting go waits for every such handler, so
// that none writes to a token that is gone. Lock-free, so that a signal
// handler may use it, even one that interrupts Forget on its own thread.
// `Token` is StopToken but where a test stands in for it.
template <typename Token>
class BasicStopSlot {
 public:
  // From now on Stop() stops `token`.
  void Hold(Token& token) { token_.store(&token); }

  // Stops the token held, if any: from a handler, on any thread.
  void Stop() {
    inside_.fetch_add(1);
    if (Token* token = token_.load()) token->Stop();
    inside_.fetch_sub(1);
  }

  // From now on Stop() stops no token, where the one held is `token`;
  // returns once no handler can still be stopping it. A handler that read
  // it before the swap was counted before it read, so the wait sees it.
  void Forget(Token& token) {
    Token* expected = &token;
    if (!token_.compare_exchange_strong(expected, nullptr)) return;
    while (inside_.load() != 0) std::this_thread::yield();
  }

 private:
  static_assert(std::atomic<Token*>::is_always_lock_free);
  static_assert(std::atomic<int>::is_always_lock_free);
  std::atomic<Token*> token_{nullptr};
  std::atomic<int> inside_{0};  // handlers between their count and their stop
};

using StopSlot = BasicStopSlot<StopToken>;

// Whether `stop`, where there is one, is stopped.
inline bool Stopped(const StopToken* stop) { return stop && stop->stopped(); }

}  // namespace quennet

#endif  // QUENNET_CORE_STOP_H_
