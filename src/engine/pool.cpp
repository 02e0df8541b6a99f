// The workers and the hand-out of one round at a time.
#include "pool.h"

#include <algorithm>

namespace quennet {

WorkerPool::WorkerPool(std::size_t workers, std::size_t most)
    : most_(std::max<std::size_t>({workers, most, 1})) {
  GrowTo(workers);
  first_ = size();
}

void WorkerPool::GrowTo(std::size_t workers) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (exhausted_) return;
  for (std::size_t worker = threads_.size() + 1; worker < std::min(workers, most_); ++worker) {
    // A worker started during a round joins it.
    std::size_t seen = generation_ - (round_ ? 1 : 0);
    ThreadRef thread = StartThread([this, worker, seen] { Serve(worker, seen); });
    // The system has no thread to spare: the work goes on on those there are.
    if (!thread) {
      exhausted_ = true;
      return;
    }
    if (round_) ++running_;
    threads_.push_back(std::move(thread));
    started_.store(worker + 1, std::memory_order_release);
  }
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  start_.notify_all();
  threads_.clear();  // joins them
}

void WorkerPool::RunOnEach(const std::function<void(std::size_t)>& round) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    round_ = &round;
    running_ = threads_.size();
    ++generation_;
  }
  start_.notify_all();
  round(0);
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [this] { return running_ == 0; });
  round_ = nullptr;
}

void WorkerPool::Serve(std::size_t worker, std::size_t seen) {
  for (;;) {
    const std::function<void(std::size_t)>* round;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      start_.wait(lock, [&] { return closing_ || generation_ != seen; });
      if (closing_) return;
      seen = generation_;
      round = round_;
    }
    (*round)(worker);
    std::lock_guard<std::mutex> lock(mutex_);
    if (--running_ == 0) done_.notify_one();
  }
}

}  // namespace quennet
