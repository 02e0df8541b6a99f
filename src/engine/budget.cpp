// The sizing rules of a run, over the facts the seam gives.
#include "budget.h"

#include <algorithm>
#include <cstdlib>

#include "fs.h"
#include "thread.h"

namespace quennet {

namespace {

// Folders this close to the top stay open while their subfolders are walked,
// so that each of those is opened from its parent rather than looked up along
// the whole path. Deeper folders are opened from the deepest one kept, which
// bounds the number of open folders whatever the depth.
constexpr std::size_t kMostKeptLevels = 24;

// Renames that follow no walk, an undo's, run on up to this many threads:
// past it a whole job on a local disk got no faster here.
constexpr std::size_t kLocalThreads = 12;
// A walk of a local disk starts on at most this many and finds by its
// throughput whether more pay. Warm, past about 6 the kernel's locks make
// every thread cost more than it brings, and a walk that started on 12 was
// slower throughout, even after it had come down to 6 (1.52 s against
// 0.87 s for 1.1 million folders on tmpfs).
constexpr std::size_t kLocalWalkThreads = 6;
// A local disk whose listings wait on the device: as many listings in
// flight as this kept paying off on a virtual disk with its cache dropped.
constexpr std::size_t kWaitingThreads = 64;
// On a network file system each call is a round trip: threads mostly wait,
// and this many kept paying off, whatever the processors. Fewer were slower
// there; more pay on a server that takes many requests at once, and the
// walk finds by its throughput whether they do, up to the most.
constexpr std::size_t kNetworkThreads = 16;
constexpr std::size_t kMostNetworkThreads = kMostThreads;

}  // namespace

std::size_t Processors() { return WithinQuota(ProcessorCount(), ProcessCpuQuota()); }

std::size_t WithinQuota(std::size_t processors, std::optional<CpuQuota> quota) {
  processors = std::max<std::size_t>(processors, 1);
  if (!quota || quota->period_us == 0) return processors;
  std::uint64_t granted =
      quota->quota_us / quota->period_us + (quota->quota_us % quota->period_us != 0);
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(granted, 1, processors));
}

ThreadGuess GuessThreads(const std::vector<std::u16string>& folders) {
  if (std::size_t fixed = FixedThreads()) return {fixed, fixed, fixed};
  std::size_t processors = Processors();
  ThreadGuess guess;
  for (const std::u16string& folder : folders) {
    bool network = OnNetworkFileSystem(folder);
    std::size_t first =
        network ? std::max(processors, kNetworkThreads) : std::min(processors, kLocalThreads);
    std::size_t walk = network ? first : std::min(processors, kLocalWalkThreads);
    // The walk finds by its throughput whether more pay.
    std::size_t most = std::max(first, network ? kMostNetworkThreads : kWaitingThreads);
    guess.first = std::max(guess.first, first);
    guess.walk = std::max(guess.walk, walk);
    guess.most = std::max(guess.most, most);
  }
  return guess;
}

std::size_t FixedThreads() {
  // The environment does not change during a run.
  static const std::size_t fixed = [] {
    const char* text = std::getenv("QUENNET_THREADS");
    if (!text || !*text) return std::size_t{0};
    char* end = nullptr;
    unsigned long count = std::strtoul(text, &end, 10);
    return *end == '\0' && count >= 1 && count <= kMostThreads ? std::size_t{count} : 0;
  }();
  return fixed;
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
                        std::size_t kept_levels, std::size_t stacks) {
  std::size_t fit = std::min(budget / (kOpenPerWorker + kept_levels), stacks);
  return std::clamp<std::size_t>(fit, least, most);
}

std::size_t ListingsInFlight(std::size_t least, std::size_t most, std::size_t timed,
                             std::size_t waited, std::uint64_t wall_ns, std::uint64_t cpu_ns) {
  if (4 * waited < timed) return least;
  if (cpu_ns == 0) return most;
  return std::clamp<std::size_t>(static_cast<std::size_t>(least * wall_ns / cpu_ns), least, most);
}

ThreadTuner::ThreadTuner(std::size_t start, std::size_t least, std::size_t most,
                         std::size_t processors, bool network)
    : network_(network),
      least_(std::max<std::size_t>(least, 1)),
      // A local walk beside a network one shares its pool, not its most.
      most_(std::max(network ? most : std::min(most, kWaitingThreads), least_)),
      processors_(network ? most_ : std::max<std::size_t>(processors, 1)),
      start_(std::clamp(start, least_, most_)),
      count_(start_),
      base_(count_),
      doubling_(network_),
      above_(most_ + 1),
      floor_(least_) {
  // Fewer than the start cost a share's walk: a try of 8 made a preview of
  // sshfs 8% slower.
  if (network_) least_ = floor_ = start_;
}

// Steps of a half more and half as many: from 12, 18 and 6; twice as many
// while a share's walk doubles. A listing that keeps a processor busy
// gains nothing from a thread beyond the processors; one that waits on the
// device may.
std::size_t ThreadTuner::Up(std::size_t n) const {
  std::size_t up = doubling_ ? 2 * n : std::max(n + 1, n + n / 2);
  if (floor_ <= least_) up = std::min(up, processors_);
  return std::min(most_, up);
}

std::size_t ThreadTuner::Down(std::size_t n) const { return std::max(floor_, n - n / 2); }

std::size_t ThreadTuner::ShareWindow(std::size_t workers) const {
  bool climbing = doubling_ && (phase_ == Phase::kBase || phase_ == Phase::kUp);
  return (climbing ? kClimbListingsPerWorker : kShareListingsPerWorker) * workers;
}

std::size_t ThreadTuner::Next(double rate, std::size_t waiting) {
  // A step up must gain this much to count as paying, so that noise does
  // not climb; a step down pays where it loses nothing, since it frees
  // processors and the kernel's locks.
  constexpr double kGain = 1.05;
  // A step that gains this much over the window before it pays at once:
  // windows of one count were seen to differ by a fifth, not by a quarter.
  constexpr double kClearGain = 1.25;
  // While listings wait on the device, their windows are too uneven to
  // step down by: the walk keeps at least the listings the waits call for.
  floor_ = !network_ && waiting > start_ ? std::min(waiting, most_) : least_;
  // A probe that started below the floor starts again from it.
  if (base_ < floor_ || count_ < floor_) {
    base_ = std::max(base_, floor_);
    phase_ = Phase::kBase;
    return count_ = base_;
  }
  switch (phase_) {
    case Phase::kSettled:
      if (++settled_windows_ >= settle_for_) phase_ = Phase::kBase;
      return count_;
    case Phase::kBase:
      before_ = rate;
      moved_ = false;
      doubling_ = network_;
      above_ = most_ + 1;
      return TryDown();
    case Phase::kUp:
    case Phase::kDown:
      if (before_ > 0 && rate >= before_ * kClearGain) {
        return Move(count_, rate, phase_ == Phase::kUp);
      }
      if (doubling_ && phase_ == Phase::kUp) {
        // Twice as many gained less than a quarter: the server's curve
        // flattens there, and its peak may lie between the two, so the
        // half step is tried in its place, against the same base.
        doubling_ = false;
        return TryUp();
      }
      // The count tried is held against its base measured on both sides of
      // it, so that a walk speeding up or slowing down by itself (a tree's
      // first levels, a cache warming) does not decide.
      tried_ = count_;
      tried_rate_ = rate;
      returning_ = phase_;
      phase_ = Phase::kBack;
      return count_ = base_;
    case Phase::kBack: {
      double base_rate = (before_ + rate) / 2;
      bool up = returning_ == Phase::kUp;
      bool paid = up ? tried_rate_ > base_rate * kGain : tried_rate_ >= base_rate;
      if (!paid) {
        before_ = rate;
        // More did not pay: it settles. Fewer did not: more are tried,
        // below any count that paid less on the way here.
        return up ? Settle() : TryUp();
      }
      return Move(tried_, tried_rate_, up);
    }
  }
  return count_;
}

std::size_t ThreadTuner::Move(std::size_t count, double rate, bool up) {
  if (!up) above_ = base_;
  base_ = count;
  before_ = rate;
  moved_ = true;
  return up ? TryUp() : TryDown();
}

std::size_t ThreadTuner::TryUp() {
  std::size_t up = Up(base_);
  if (up <= base_ || up >= above_) return Settle();
  phase_ = Phase::kUp;
  return count_ = up;
}

std::size_t ThreadTuner::TryDown() {
  if (base_ <= floor_) return TryUp();
  phase_ = Phase::kDown;
  return count_ = Down(base_);
}

std::size_t ThreadTuner::Settle() {
  // A probe that moved may have found a device that changes: it is tried
  // again soon; one that did not, later each time.
  settle_for_ = moved_ ? kSettledWindows : std::min(2 * settle_for_, kMostSettledWindows);
  doubling_ = false;
  phase_ = Phase::kSettled;
  settled_windows_ = 0;
  return count_ = base_;
}

}  // namespace quennet
