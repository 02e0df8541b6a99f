// Every sizing rule of a run: how many threads to start and to grow to, how
// many folders to keep open, and how many listings to keep in flight. The
// seam gives the facts (processors, descriptors, network folders, thread
// times); the rules are here, once for every system.
#ifndef QUENNET_BUDGET_H_
#define QUENNET_BUDGET_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quennet {

// What each worker holds open while it lists a folder: that folder, and two
// more on the way to it where a path is opened a component or a step at a
// time. The given folder is open besides, for the whole run.
constexpr std::size_t kOpenPerWorker = 3;

// How many threads to start for work on `folders`, and how many the walk
// may grow to while its listings wait on the device.
struct ThreadGuess {
  std::size_t first = 1;
  std::size_t most = 1;
};
ThreadGuess GuessThreads(const std::vector<std::u16string>& folders);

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
// descriptors or the address space allow, nor than `most`.
std::size_t MostWorkers(std::size_t budget, std::size_t least, std::size_t most,
                        std::size_t kept_levels);

// One listing in this many is timed, to tell whether listings wait on the
// device; the rule is applied again after this many timed ones.
constexpr std::size_t kTimeEvery = 16;
constexpr std::size_t kTimedPerRule = 32;

// How many listings to keep in flight, from `timed` listings of which
// `waited` spent more time waiting than on a processor. While few of them
// wait, `least`: the workers the walk started with, the processors or a
// network file system's share; a listing that waits now and then, for a
// lock or a page, is not the device. While many wait, enough that the
// processors stay as busy as they would: `least` times the listings' time
// by the clock over their time on a processor, up to `most`.
std::size_t ListingsInFlight(std::size_t least, std::size_t most, std::size_t timed,
                             std::size_t waited, std::uint64_t wall_ns, std::uint64_t cpu_ns);

}  // namespace quennet

#endif  // QUENNET_BUDGET_H_
