// The rule that settles the walk's workers by its throughput, over curves
// of folders listed per second against workers such as devices show.
#include "budget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>

namespace quennet {
namespace {

TEST(ThreadTunerTest, SettlesWhereAnotherWorkerNoLongerPays) {
  struct Case {
    const char* device;
    std::size_t start;
    std::function<double(double)> rate;  // folders per second at n workers
    bool waits;                          // listings wait on the device
    std::size_t within;                  // windows it may take to run within 10% of the best
  } cases[] = {
      // The kernel's locks: past the peak every worker slows the walk.
      {"warm, peak at 8", 12, [](double n) { return n <= 8 ? 100.0 * n : 800.0 - 60.0 * (n - 8); },
       false, 12},
      {"warm, peak at 3", 12, [](double n) { return n <= 3 ? 300.0 * n : 900.0 - 40.0 * (n - 3); },
       false, 6},
      // One window tries fewer, and it goes back.
      {"warm, peak at the start", 12, [](double n) { return n <= 12 ? 60.0 * n : 720.0; }, false,
       2},
      // Listings that wait on the device: every worker pays up to the bound.
      {"cold disk", 12, [](double n) { return 10.0 * n; }, true, 1},
      {"one processor", 1, [](double n) { return n == 1 ? 100.0 : 90.0; }, false, 1},
      // With no waiting, no more threads than the 15 processors are tried.
      {"rises past the processors", 4, [](double n) { return n <= 15 ? 5.0 * n : 1.0; }, false, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    double best = 0;
    for (int n = 1; n <= 64; ++n) best = std::max(best, c.rate(n));
    ThreadTuner tuner(c.start, 1, 64, 15);
    std::size_t count = tuner.count();
    int windows_to_near = -1;  // the windows run before the first near the best
    int near_at_end = 0;       // of the last 50 windows
    for (int window = 0; window < 200; ++window) {
      count = tuner.Next(c.rate(static_cast<double>(count)), c.waits ? 64 : c.start);
      ASSERT_GE(count, 1u);
      ASSERT_LE(count, c.waits ? 64u : 15u);
      bool near = c.rate(static_cast<double>(count)) >= 0.9 * best;
      if (near && windows_to_near < 0) windows_to_near = window + 1;
      if (window >= 150) near_at_end += near;
    }
    EXPECT_GE(windows_to_near, 1);
    EXPECT_LE(windows_to_near, static_cast<int>(c.within));
    // Settled near the best, it leaves it only to try it again now and then.
    EXPECT_GE(near_at_end, 45);
  }
}

// Listings that wait take the walk at once as far as they call for.
TEST(ThreadTunerTest, StepsUpAsFarAsWaitingListingsCallFor) {
  ThreadTuner tuner(12, 1, 64, 15);
  EXPECT_EQ(tuner.Next(100.0, 60), 60u);
  // From there it may step up, but never down while they wait.
  EXPECT_EQ(tuner.Next(400.0, 60), 64u);
  EXPECT_EQ(tuner.Next(100.0, 60), 60u);  // back, to measure the base again
  EXPECT_EQ(tuner.Next(400.0, 60), 60u);  // more did not pay: settled
  for (int window = 0; window < 50; ++window) EXPECT_GE(tuner.Next(1000.0 * window, 60), 60u);

  // Waits that start in the middle of a try of fewer end the try.
  ThreadTuner trying(12, 1, 64, 15);
  EXPECT_EQ(trying.Next(100.0, 12), 6u);
  EXPECT_EQ(trying.Next(1000.0, 40), 40u);
  EXPECT_EQ(trying.best(), 40u);

  // A local walk that shares its pool with a network one grows no further
  // than a local walk alone.
  ThreadTuner beside(16, 1, 128, 15);
  EXPECT_EQ(beside.Next(100.0, 128), 64u);
}

// A walk of a share on a server whose throughput at n workers is `rate`,
// its windows as long as the walk's: a few listings for each worker, of the
// more of the count run and the best.
struct ShareWalk {
  double seconds = 0;           // to list the walk's folders
  std::size_t to_near = 0;      // listings before the first window within 10% of the best
  std::size_t near_at_end = 0;  // of 50 windows from the 250th, long settled
  std::size_t settled = 0;      // the count the tuner keeps at the end
};

ShareWalk WalkAShare(const std::function<double(double)>& rate, double best, std::size_t folders) {
  ThreadTuner tuner(16, 1, 128, 4, /*network=*/true);
  std::size_t count = tuner.count();
  EXPECT_EQ(count, 16u);
  ShareWalk walk;
  bool near_yet = false;
  std::size_t listed = 0;
  for (std::size_t window = 0; listed < folders; ++window) {
    std::size_t listings =
        std::min(tuner.ShareWindow(std::max(count, tuner.best())), folders - listed);
    double at = rate(static_cast<double>(count));
    bool near = at >= 0.9 * best;
    if (near) near_yet = true;
    if (!near_yet) walk.to_near += listings;
    walk.seconds += static_cast<double>(listings) / at;
    listed += listings;
    if (window >= 250 && window < 300) walk.near_at_end += near;
    // Every listing waits on the network: that sets no floor.
    count = tuner.Next(at, 128);
    EXPECT_GE(count, 16u);
    EXPECT_LE(count, 128u);
  }
  walk.settled = tuner.best();
  return walk;
}

// On a network file system the walk starts on 16 and goes up while more
// pay, past the processors and whatever the waits say, but never below 16:
// by doubling while each step gains a quarter, and by half steps from
// there, so that it settles near the best and gets there within a walk of
// a few thousand folders.
TEST(ThreadTunerTest, OnANetworkGrowsWhileMorePayAndNeverFallsBelowItsStart) {
  struct Case {
    const char* server;
    std::function<double(double)> rate;  // folders per second at n workers
    std::size_t folders;                 // the walk's length
    std::size_t within;                  // listings it may take to run within 10% of the best
    double slower;                       // its time against the best count's, at most
  } cases[] = {
      {"many requests at once", [](double n) { return 10.0 * n; }, 200'000, 250, 1.03},
      // Past its peak every request in flight costs a little: twice 32 is
      // 12% short of the best, the half step between within 4%.
      {"peak at 40", [](double n) { return n <= 40 ? 10.0 * n : 400.0 - 2.0 * (n - 40); }, 200'000,
       250, 1.08},
      {"peak at 64", [](double n) { return n <= 64 ? 10.0 * n : 640.0 - 1.0 * (n - 64); }, 200'000,
       100, 1.03},
      // Ten requests at once, and each thread past them costs a little.
      {"ten at once", [](double n) { return n <= 10 ? 100.0 * n : 1000.0 - 5.0 * (n - 10); },
       200'000, 0, 1.01},
      // A walk that ends before a slow climb would get far.
      {"a walk of 1,500 folders, many at once", [](double n) { return 10.0 * n; }, 1'500, 250, 1.4},
      {"a walk of 1,500 folders, peak at 64",
       [](double n) { return n <= 64 ? 10.0 * n : 640.0 - 1.0 * (n - 64); }, 1'500, 100, 1.2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.server);
    double best = 0;
    for (int n = 16; n <= 128; ++n) best = std::max(best, c.rate(n));
    ShareWalk walk = WalkAShare(c.rate, best, c.folders);
    EXPECT_LE(walk.to_near, c.within);
    EXPECT_LE(walk.seconds, c.slower * static_cast<double>(c.folders) / best);
    EXPECT_GE(c.rate(static_cast<double>(walk.settled)), 0.9 * best);
    // Settled near the best, it leaves it only to try it again now and then.
    if (c.folders >= 100'000) {
      EXPECT_GE(walk.near_at_end, 45u);
    }
  }
}

// Each worker keeps open one folder on each kept level and the three on its
// way, within its share of the folders the process may still open.
TEST(BudgetTest, KeptLevelsShareTheFoldersThatMayBeOpen) {
  struct Case {
    std::size_t budget;
    std::size_t workers;
    std::size_t levels;
  } cases[] = {
      {std::size_t{1} << 20, 6, 24},  // no more than the most kept, however many fit
      {1024, 64, 13},                 // 16 each: 3 on the way, 13 levels
      {100, 20, 2},                   // 5 each: the fewest that keep two
      {99, 20, 1},                    // fewer: only the given folder stays open
      {3, 1, 1},
      {0, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.budget) + " for " + std::to_string(c.workers));
    EXPECT_EQ(KeptLevels(c.budget, c.workers), c.levels);
  }
}

TEST(BudgetTest, MostWorkersFitTheDescriptorsAndTheStacks) {
  struct Case {
    std::size_t budget;
    std::size_t least;
    std::size_t most;
    std::size_t kept_levels;
    std::size_t stacks;
    std::size_t workers;
  } cases[] = {
      {std::size_t{1} << 20, 6, 64, 24, std::size_t{1} << 20, 64},  // as many as asked
      {1024, 6, 64, 24, std::size_t{1} << 20, 37},                  // 27 folders each
      {1024, 6, 64, 24, 20, 20},                                    // a small address space
      {1024, 6, 64, 1, 1000, 64},
      {10, 6, 64, 1, 1000, 6},  // never below those the walk started with
      {0, 1, 1, 1, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.budget) + " folders, " + std::to_string(c.stacks) + " stacks");
    EXPECT_EQ(MostWorkers(c.budget, c.least, c.most, c.kept_levels, c.stacks), c.workers);
  }
}

// A quota counts as the processors it keeps busy at most, rounded up, and
// only where it grants fewer than the process may run on.
TEST(BudgetTest, QuotaRoundsUpAndNeverGrantsMoreThanTheProcessors) {
  struct Case {
    std::size_t processors;
    std::optional<CpuQuota> quota;
    std::size_t granted;
  } cases[] = {
      {16, std::nullopt, 16},                      // none, or unlimited
      {16, CpuQuota{200000, 100000}, 2},           // two processors' time
      {16, CpuQuota{150000, 100000}, 2},           // one and a half keep two busy
      {16, CpuQuota{50000, 100000}, 1},            // half of one
      {16, CpuQuota{1000, 100000}, 1},             // the least a kernel takes
      {4, CpuQuota{800000, 100000}, 4},            // more than the mask allows
      {16, CpuQuota{100001, 100000}, 2},           // a microsecond over one
      {16, CpuQuota{~std::uint64_t{0}, 1000}, 16}  // far more than any machine
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quota ? std::to_string(c.quota->quota_us) + " in " +
                               std::to_string(c.quota->period_us)
                         : std::string("no quota"));
    EXPECT_EQ(WithinQuota(c.processors, c.quota), c.granted);
  }
}

}  // namespace
}  // namespace quennet
