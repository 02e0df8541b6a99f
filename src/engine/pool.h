// The workers of the walk and the renames: a set that runs one round at a
// time, the calling thread among them, and grows, never shrinks, while a
// walk finds more pay. Every thread of the job's work starts here; the one
// other thread, the record's, starts in record_file.cpp to write and sync
// a window's lines while the workers rename the window before.
#ifndef QUENNET_ENGINE_POOL_H_
#define QUENNET_ENGINE_POOL_H_

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

#include "thread.h"

namespace quennet {

class WorkerPool {
 public:
  // `workers` counts the calling thread: a pool of one starts no thread
  // and runs every round inline. It may grow to `most` workers later.
  explicit WorkerPool(std::size_t workers, std::size_t most = 0);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // The workers started so far.
  std::size_t size() const { return started_.load(std::memory_order_acquire); }
  // The workers it may grow to: what a round sizes its per-worker state by.
  std::size_t most() const { return most_; }
  // The workers it was made with, whatever it grew to since.
  std::size_t first() const { return first_; }
  // The workers a round should share its work among: the count the last walk
  // settled on, where the kernel's locks make more cost more than they
  // bring; every worker started until a walk says.
  std::size_t working() const { return std::min(working_.load(std::memory_order_relaxed), size()); }
  void SetWorking(std::size_t workers) {
    working_.store(std::max<std::size_t>(workers, 1), std::memory_order_relaxed);
  }

  // Runs `round(worker)` once on every worker, the calling thread as worker
  // 0, and returns when all of them have returned. Only worker 0 may write
  // to the standard streams.
  void RunOnEach(const std::function<void(std::size_t worker)>& round);

  // Starts workers up to `workers` in all, never beyond most(). Called from
  // a round, the new workers join it.
  void GrowTo(std::size_t workers);

 private:
  void Serve(std::size_t worker, std::size_t seen);

  std::vector<ThreadRef> threads_;
  std::atomic<std::size_t> started_{1};
  std::atomic<std::size_t> working_{static_cast<std::size_t>(-1)};
  std::size_t most_;
  std::size_t first_ = 1;
  std::mutex mutex_;
  std::condition_variable start_;
  std::condition_variable done_;
  const std::function<void(std::size_t)>* round_ = nullptr;
  std::size_t generation_ = 0;  // counts rounds handed out
  std::size_t running_ = 0;     // threads still in the current round
  bool closing_ = false;
  bool exhausted_ = false;  // the system would start no more threads
};

// Where `count` items are shared out among workers, the next one to take.
// Items are taken in order.
class NextItem {
 public:
  explicit NextItem(std::size_t count) : count_(count) {}
  // False when none is left.
  bool Take(std::size_t& item) {
    item = next_.fetch_add(1, std::memory_order_relaxed);
    return item < count_;
  }

 private:
  std::atomic<std::size_t> next_{0};
  std::size_t count_;
};

}  // namespace quennet

#endif  // QUENNET_ENGINE_POOL_H_
