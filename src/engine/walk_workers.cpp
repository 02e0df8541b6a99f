// The walk's workers, their queues, and the rule that grows them.
#include "walk_workers.h"

#include <algorithm>
#include <chrono>

#include "walk_child.h"

namespace quennet {

namespace {

// Adds one timed listing; every kTimedPerRule of them, tells the tuner how
// far a step up should go while listings wait on the device.
void AddTiming(Walk& walk, const ThreadTimes& before, const ThreadTimes& after) {
  // A listing that lost its processor to another thread waited for a
  // processor, not for the device: it says nothing of the device.
  if (!before.known || !after.known || after.preempted != before.preempted) return;
  std::size_t workers;
  {
    std::lock_guard<std::mutex> lock(walk.timing_mutex);
    std::uint64_t wall_ns = after.wall_ns - before.wall_ns;
    std::uint64_t cpu_ns = after.cpu_ns - before.cpu_ns;
    walk.wall_ns += wall_ns;
    walk.cpu_ns += cpu_ns;
    walk.waited += wall_ns > 2 * cpu_ns;
    if (++walk.timed < kTimedPerRule) return;
    workers = ListingsInFlight(walk.starting, walk.most, walk.timed, walk.waited, walk.wall_ns,
                               walk.cpu_ns);
    walk.wall_ns = walk.cpu_ns = 0;
    walk.timed = walk.waited = 0;
  }
  walk.waiting.store(workers, std::memory_order_relaxed);
}

// Ends the window once it is long and full enough, and sets the workers
// that may list by the tuner, starting those not started yet.
void EndWindow(Walk& walk) {
  std::uint64_t now = SteadyNs();
  if (now - walk.window_start_ns.load(std::memory_order_relaxed) < kWindowNs) return;
  std::unique_lock<std::mutex> lock(walk.tuner_mutex, std::try_to_lock);
  if (!lock) return;
  std::uint64_t start = walk.window_start_ns.load(std::memory_order_relaxed);
  std::size_t listed = walk.listed.load(std::memory_order_relaxed);
  std::size_t in_window = listed - walk.window_listed;
  std::size_t next = std::max(walk.active.load(std::memory_order_relaxed), walk.tuner.best());
  // A share's listing is a few round trips: a window of a few listings for
  // each worker is long enough there, and the walk of a few thousand
  // folders would be over before windows of a local disk's size found
  // the count that pays.
  bool network = walk.tuner.network();
  std::size_t window = network ? walk.tuner.ShareWindow(next) : kWindowListings;
  if (now - start < kWindowNs || in_window < window) return;
  // While fewer folders wait to be listed than the workers could take, as
  // on a tree's first levels, the count of workers decides nothing.
  std::size_t queued = network ? 1 : kQueuedPerWorker;
  if (walk.pending.load(std::memory_order_relaxed) < queued * (next + next / 2 + 1)) {
    walk.window_start_ns.store(now, std::memory_order_relaxed);
    walk.window_listed = listed;
    return;
  }
  double rate = static_cast<double>(in_window) * 1e9 / static_cast<double>(now - start);
  std::size_t workers = walk.tuner.Next(rate, walk.waiting.load(std::memory_order_relaxed));
  walk.window_start_ns.store(now, std::memory_order_relaxed);
  walk.window_listed = listed;
  std::size_t was = walk.active.exchange(workers, std::memory_order_relaxed);
  if (workers > was) {
    std::lock_guard<std::mutex> idle(walk.idle_mutex);
    walk.parked.notify_all();
  }
  walk.pool.GrowTo(workers);
}

bool TakeWork(Walk& walk, std::size_t worker, Pending& item) {
  {
    WorkQueue& own = walk.queues[worker];
    std::lock_guard<std::mutex> lock(own.mutex);
    if (!own.items.empty()) {
      item = own.items.back();
      own.items.pop_back();
      return true;
    }
  }
  // Only the workers started so far have queued anything.
  std::size_t workers = walk.pool.size();
  for (std::size_t i = 1; i < workers; ++i) {
    WorkQueue& other = walk.queues[(worker + i) % workers];
    std::lock_guard<std::mutex> lock(other.mutex);
    if (!other.items.empty()) {
      item = other.items.front();
      other.items.pop_front();
      return true;
    }
  }
  return false;
}

}  // namespace

void QueueChildren(Walk& walk, WalkNode& node, WorkQueue& queue) {
  std::size_t count = node.child_count;
  walk.pending.fetch_add(count, std::memory_order_relaxed);
  {
    std::lock_guard<std::mutex> lock(queue.mutex);
    for (std::size_t j = count; j-- > 0;) queue.items.push_back({&node, j});
  }
  if (walk.idle.load(std::memory_order_relaxed) > 0) walk.wake.notify_all();
}

void WalkAsWorker(Walk& walk, std::size_t worker, TreeReader& reader, const WalkTick& tick) {
  FolderListing listing;
  std::u16string relative;
  // Worker 0 reads the tree as far as it can, and tells how far the walk is.
  auto tell = [&] {
    if (worker != 0) return;
    reader.Read(TreeReader::Upto::kFirstUnlisted);
    if (tick) {
      tick(walk.listed.load(std::memory_order_relaxed),
           walk.leaves.load(std::memory_order_relaxed));
    }
  };
  // A stop (an interrupt, memory running out) ends the walk; the caller
  // renames nothing after it.
  Pending item;
  for (std::size_t count = worker;;) {
    if (Stopped(walk.stop)) return;
    // A worker beyond those the rule lets list waits, and is not counted
    // among the idle that new work wakes.
    bool active = worker < walk.active.load(std::memory_order_relaxed);
    if (active && TakeWork(walk, worker, item)) {
      // Only a walk that settles its count times its listings; the clocks
      // cost two system calls each.
      bool timed = walk.tune && count++ % kTimeEvery == 0;
      ThreadTimes before = timed ? ThreadTimesNow() : ThreadTimes();
      Listed listed = ListChild(walk, item, listing, relative);
      // Its subfolders still to list keep the new parent alive from here on.
      if (listed.new_parent) QueueChildren(walk, *listed.new_parent, walk.queues[worker]);
      if (listed.to_gather) GatherUp(listed.to_gather);
      if (timed) AddTiming(walk, before, ThreadTimesNow());
      if (timed) EndWindow(walk);
      // Only now, with its subfolders queued, is the folder done; the last
      // one ends the walk for the parked workers too.
      if (walk.pending.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        std::lock_guard<std::mutex> idle(walk.idle_mutex);
        walk.parked.notify_all();
      }
      tell();
      continue;
    }
    if (walk.pending.load(std::memory_order_acquire) == 0) return;
    tell();
    std::unique_lock<std::mutex> lock(walk.idle_mutex);
    if (!active) {
      // A stop is seen within the timeout.
      walk.parked.wait_for(lock, std::chrono::milliseconds(10), [&] {
        return worker < walk.active.load(std::memory_order_relaxed) ||
               walk.pending.load(std::memory_order_acquire) == 0;
      });
      continue;
    }
    walk.idle.fetch_add(1);
    walk.wake.wait_for(lock, std::chrono::milliseconds(1));
    walk.idle.fetch_sub(1);
  }
}

}  // namespace quennet
