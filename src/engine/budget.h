// The sizing rules of the walk: how many threads to start and to grow to,
// how many folders to keep open, and how many listings to keep in flight.
// The seam gives the facts (processors, descriptors, network folders, thread
// times); the rules are here, once for every system.
//
// The few sizes that belong to one piece of the run stay beside it, where
// the reason for each is written:
// - kRecordWindow (rename.h): renames a window, whose lines go to the
//   record in one write and one sync; 1,000 keeps a sync's wait behind the
//   renames of the window before (31 syncs for 30,000 renames, 1.4 ms each
//   on ext4) and the lines of a window of deep paths within memory;
// - kDoneEvery (ordered_writer.h): renames settled before the record is told,
//   which bounds what a kill leaves for the disk to tell at a write a few
//   dozen renames;
// - kThreadStack (thread-linux.cpp): a worker's stack, as the seam starts
//   the thread; the walk's deepest frame holds one 32 KiB buffer;
// - kMostPlaces (record_read.cpp): the folders a record's "?" may stand for
//   before the line is refused as telling none;
// - kWriteGrace and kSameRequest (interrupts-*.cpp): how long a write waits
//   for a slow reader after an interrupt, and how soon a second signal is
//   the same request: the seam's, as the signal handler reads them;
// - kKeptDays (kept.h): how long a kept record stays, the user's policy.
#ifndef QUENNET_ENGINE_BUDGET_H_
#define QUENNET_ENGINE_BUDGET_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "thread.h"

namespace quennet {

// What each worker holds open while it lists a folder: that folder, and two
// more on the way to it where a path is opened a component or a step at a
// time. The given folder is open besides, for the whole run.
constexpr std::size_t kOpenPerWorker = 3;

// The processors a run may keep busy: those the process may run on, and
// no more than a CPU quota grants it.
std::size_t Processors();

// `processors`, but no more than `quota` grants: its share of a period,
// rounded up, as a build tool counts it, so that a quota of one and a half
// processors keeps two busy; never fewer than one.
std::size_t WithinQuota(std::size_t processors, std::optional<CpuQuota> quota);

// How many threads to start for work on `folders`, and how many the walk
// may grow to while more of them pay. With QUENNET_THREADS set, that many
// from the start and throughout.
struct ThreadGuess {
  std::size_t first = 1;  // for renames that follow no walk: an undo's
  std::size_t walk = 1;   // for a walk, which then settles its own count
  std::size_t most = 1;
};
ThreadGuess GuessThreads(const std::vector<std::u16string>& folders);

// The threads QUENNET_THREADS fixes, for timing the walk at one count: 0
// where it is unset or not a count from 1 to kMostThreads. Read once.
std::size_t FixedThreads();
constexpr std::size_t kMostThreads = 128;

// How many of `wanted` workers can walk and rename at once within the
// folders the process may still open, so that the walk's own parallelism
// never runs out of them; 0 when not even one can.
std::size_t WorkersThatFit(std::size_t wanted);

// How many levels to keep open, the given folder's among them: fewer where
// the folders the process may still open would not suffice for every
// worker's share of `budget`. A worker keeps open at most one folder on each
// level below the given folder, and one more whose last subfolder it lists.
std::size_t KeptLevels(std::size_t budget, std::size_t workers);

// How many workers the walk may grow to, from `least`, each with its share
// of `budget` at `kept_levels` as KeptLevels counts it: never more than the
// descriptors allow, nor than the `stacks` the address space has room for
// (ThreadsThatFitMemory), nor than `most`.
std::size_t MostWorkers(std::size_t budget, std::size_t least, std::size_t most,
                        std::size_t kept_levels, std::size_t stacks);

// One listing in this many is timed, to tell whether listings wait on the
// device; the rule is applied again after this many timed ones.
constexpr std::size_t kTimeEvery = 16;
constexpr std::size_t kTimedPerRule = 32;

// How many listings to keep in flight, from `timed` listings of which
// `waited` spent more time waiting than on a processor. While few of them
// wait, `least`: the workers the walk started with; a listing that waits
// now and then, for a lock or a page, is not the device. While many wait, enough that the
// processors stay as busy as they would: `least` times the listings' time
// by the clock over their time on a processor, up to `most`.
std::size_t ListingsInFlight(std::size_t least, std::size_t most, std::size_t timed,
                             std::size_t waited, std::uint64_t wall_ns, std::uint64_t cpu_ns);

// The walk's folders listed per second are measured over windows at least
// this long and this full, so that one slow folder does not decide.
constexpr std::uint64_t kWindowNs = 40'000'000;
constexpr std::size_t kWindowListings = 512;
// A window counts only while this many folders wait to be listed for each
// worker the next window may run: half as many again as the more of the
// workers listing now and the tuner's best, to which a try returns. Not for
// each worker the walk may grow to: a walk that goes depth first queues a
// few hundred folders, and that would leave a walk on few workers unseen.
constexpr std::size_t kQueuedPerWorker = 4;
// On a network file system a window is this many listings for each worker,
// and one folder waiting for each is enough; half as many while the count
// doubles, as a doubling that pays gains so much that a short window tells
// it, and a walk of a few thousand folders gets to the count its server pays
// for in its first few hundred.
constexpr std::size_t kShareListingsPerWorker = 4;
constexpr std::size_t kClimbListingsPerWorker = 2;

// Settles the count of workers that list by the walk's throughput. From the
// count it starts at it tries fewer, halving while that pays, then more,
// by half as many again while that pays and stays below any count that
// paid less. On a share, whose walk may be over in a few windows, more
// first means twice as many while each doubling gains a quarter at once,
// and half as many again from there. A step is held against the count
// it came from, measured in the windows before and after it, unless it
// gains so much at once that no drift of the walk explains it. A settled
// count is tried again now and then, as the device may change (a cache
// filled, a part of the tree on another disk), and less often each time
// the try changes nothing.
class ThreadTuner {
 public:
  // Beyond `processors`, a step up is tried only while listings wait. On a
  // `network` file system every listing waits on a round trip, and a
  // server may take only so many at once: there it never goes below
  // `start`, steps up past the processors while that pays, and the waits
  // set no floor.
  ThreadTuner(std::size_t start, std::size_t least, std::size_t most, std::size_t processors,
              bool network = false);

  // The count for the next window, given the folders listed per second in
  // the one just ended at the count last returned. `waiting` is what
  // ListingsInFlight makes of the latest timed listings from the count it
  // started at: more than that count where they wait on the device, and
  // then the count never falls below it.
  std::size_t Next(double rate, std::size_t waiting);
  std::size_t count() const { return count_; }
  // Whether the walk is of a network file system.
  bool network() const { return network_; }
  // The listings a share's window at `workers` lasts: fewer while its
  // count doubles, or is measured for a doubling to start from.
  std::size_t ShareWindow(std::size_t workers) const;
  // The count to keep: the best found so far, or the floor the waiting
  // listings call for.
  std::size_t best() const { return base_; }

 private:
  enum class Phase { kBase, kUp, kDown, kBack, kSettled };
  // Windows a settled count is kept after a probe that moved it; after one
  // that did not, twice as many as the time before (16 after a first
  // probe that changes nothing), up to the most.
  static constexpr std::size_t kSettledWindows = 8;
  static constexpr std::size_t kMostSettledWindows = 64;
  std::size_t Up(std::size_t n) const;
  std::size_t Down(std::size_t n) const;
  // Takes `count`, which paid with `rate`, as the base, and tries the next
  // step the same way.
  std::size_t Move(std::size_t count, double rate, bool up);
  std::size_t TryUp();
  std::size_t TryDown();
  std::size_t Settle();

  bool network_;
  std::size_t least_;
  std::size_t most_;
  std::size_t processors_;
  std::size_t start_;
  std::size_t count_;      // the count now run at
  std::size_t base_;       // the best count so far
  double before_ = 0;      // its rate in the window before the count tried
  std::size_t tried_ = 0;  // the count tried, and its rate
  double tried_rate_ = 0;
  Phase returning_ = Phase::kUp;  // from a step up or down
  bool moved_ = false;            // some step of this probe paid
  bool doubling_;                 // steps up double: each one so far gained a quarter
  std::size_t above_;             // a count above the base that paid less, or more than the most
  Phase phase_ = Phase::kBase;
  std::size_t settled_windows_ = 0;
  std::size_t settle_for_ = kSettledWindows;
  std::size_t floor_;  // the fewest it may step down to
};

}  // namespace quennet

#endif  // QUENNET_ENGINE_BUDGET_H_
