// The sizing rules of a run, over the facts the seam gives.
#include "budget.h"

#include <algorithm>

#include "os/threads.h"

namespace quennet {

namespace {

// Folders this close to the top stay open while their subfolders are walked,
// so that each of those is opened from its parent rather than looked up along
// the whole path. Deeper folders are opened from the deepest one kept, which
// bounds the number of open folders whatever the depth.
constexpr std::size_t kMostKeptLevels = 24;

// Beyond this many threads a walk of a local disk got no faster here.
constexpr std::size_t kLocalThreads = 12;
// A local disk whose listings wait on the device: as many listings in
// flight as this kept paying off on a virtual disk with its cache dropped.
constexpr std::size_t kWaitingThreads = 64;
// On a network file system each call is a round trip: threads mostly wait,
// and this many kept paying off, whatever the processors.
constexpr std::size_t kNetworkThreads = 16;

}  // namespace

ThreadGuess GuessThreads(const std::vector<std::u16string>& folders) {
  std::size_t processors = ProcessorCount();
  // Without thread times, waits on the device cannot be told from others:
  // the walk stays at the threads it starts with.
  bool can_grow = ThreadTimesNow().known;
  ThreadGuess guess;
  for (const std::u16string& folder : folders) {
    bool network = OnNetworkFileSystem(folder);
    std::size_t first =
        network ? std::max(processors, kNetworkThreads) : std::min(processors, kLocalThreads);
    // A network connection takes no more requests at once for waiting.
    std::size_t most = network || !can_grow ? first : std::max(first, kWaitingThreads);
    guess.first = std::max(guess.first, first);
    guess.most = std::max(guess.most, most);
  }
  return guess;
}

std::size_t WorkersThatFit(std::size_t wanted) {
  // With no level kept below the given folder. The renames hold no more:
  // the folder they rename in, and the steps on the way to it.
  std::size_t budget = OpenFolderBudget();
  std::size_t fit = budget > 1 ? (budget - 1) / kOpenPerWorker : 0;
  return std::min(wanted, fit);
}

std::size_t KeptLevels(std::size_t budget, std::size_t workers) {
  std::size_t per_worker = budget / workers;
  if (per_worker < kOpenPerWorker + 2) return 1;
  return std::min(per_worker - kOpenPerWorker, kMostKeptLevels);
}

std::size_t MostWorkers(std::size_t budget, std::size_t least, std::size_t most,
                        std::size_t kept_levels) {
  std::size_t fit = std::min(budget / (kOpenPerWorker + kept_levels), ThreadsThatFitMemory());
  return std::clamp<std::size_t>(fit, least, most);
}

std::size_t ListingsInFlight(std::size_t least, std::size_t most, std::size_t timed,
                             std::size_t waited, std::uint64_t wall_ns, std::uint64_t cpu_ns) {
  if (4 * waited < timed) return least;
  if (cpu_ns == 0) return most;
  return std::clamp<std::size_t>(static_cast<std::size_t>(least * wall_ns / cpu_ns), least, most);
}

}  // namespace quennet
