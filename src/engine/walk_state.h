// What all the workers of one walk share: its sizes, its queues and its
// counts.
#ifndef QUENNET_ENGINE_WALK_STATE_H_
#define QUENNET_ENGINE_WALK_STATE_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "budget.h"
#include "fs.h"
#include "leaf.h"
#include "pool.h"
#include "stop.h"
#include "thread.h"
#include "walk_options.h"
#include "walk_tree.h"

namespace quennet {

// A subfolder waiting to be listed.
struct Pending {
  WalkNode* parent;
  std::size_t index;  // into its children
};

// Folders waiting to be listed by one worker. The worker takes the newest,
// so that its own walk goes depth first; others take the oldest, the roots of
// the largest parts left.
struct WorkQueue {
  std::mutex mutex;
  std::deque<Pending> items;
};

// The steady clock, in nanoseconds.
inline std::uint64_t SteadyNs() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

struct Walk {
  Walk(const std::u16string& folder, FolderRef handle, WorkerPool& workers,
       const WalkOptions& options)
      : given(folder),
        ignored(options.ignored),
        stop(options.stop),
        top(std::move(handle)),
        pool(workers),
        starting(workers.first()),
        budget(OpenFolderBudget()),
        kept_levels(KeptLevels(budget, starting)),
        most(MostWorkers(budget, starting, workers.most(), kept_levels, ThreadsThatFitMemory())),
        queues(workers.most()),
        active(starting),
        on_network(OnNetworkFileSystem(folder)),
        read_rights(options.preview && on_network),
        tune(FixedThreads() == 0 && most > starting),
        tuner(starting, 1, most, Processors(), on_network),
        waiting(starting),
        window_start_ns(SteadyNs()) {}

  const std::u16string& given;
  const std::vector<std::u16string>& ignored;  // names of folders passed over
  const StopToken* stop;                       // ends the walk once stopped, or null
  FolderRef top;
  WorkerPool& pool;
  std::size_t starting;  // the workers it starts with
  std::size_t budget;    // folders the process may still open, counted once
  std::size_t kept_levels;
  std::size_t most;  // the workers it may grow to
  std::vector<WorkQueue> queues;
  std::atomic<std::size_t> active;      // workers that may take work now
  std::atomic<std::size_t> pending{0};  // queued and not yet listed
  std::atomic<std::size_t> listed{0};
  std::atomic<std::size_t> leaves{0};
  std::atomic<std::size_t> total{0};
  std::atomic<std::size_t> idle{0};
  std::mutex idle_mutex;
  std::condition_variable wake;
  // Where the workers the rule does not let list sleep, until it lets more
  // list or the walk ends.
  std::condition_variable parked;
  std::mutex timing_mutex;  // for the sums of the timed listings
  std::uint64_t wall_ns = 0;
  std::uint64_t cpu_ns = 0;
  std::size_t timed = 0;
  std::size_t waited = 0;
  const bool on_network;  // the given folder is on a network file system
  // Each folder that holds candidates has its rights read as it is listed.
  const bool read_rights;
  // The count of workers settled by the throughput, window by window; only
  // where the walk may grow. On a network file system it only grows: fewer
  // were slower there.
  bool tune;
  std::mutex tuner_mutex;  // for the tuner and the window's start
  ThreadTuner tuner;
  std::atomic<std::size_t> waiting;  // what ListingsInFlight made of the last timed listings
  std::atomic<std::uint64_t> window_start_ns;
  std::size_t window_listed = 0;  // listed when the window started
};

}  // namespace quennet

#endif  // QUENNET_ENGINE_WALK_STATE_H_
