// The rule that settles the walk's workers by its throughput, over curves
// of folders listed per second against workers such as devices show.
#include "budget.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

namespace quennet {
namespace {

TEST(ThreadTunerTest, SettlesWhereAnotherWorkerNoLongerPays) {
  struct Case {
    const char* device;
    std::size_t start;
    std::function<double(double)> rate;  // folders per second at n workers
    bool waits;                          // listings wait on the device
    std::set<std::size_t> settled;       // where it may end
  } cases[] = {
      // The kernel's locks: past 8 every worker slows the walk.
      {"warm, peak at 8",
       12,
       [](double n) { return n <= 8 ? 100.0 * n : 800.0 - 60.0 * (n - 8); },
       false,
       {8}},
      // Listings that wait on the device: every worker pays up to the bound.
      {"cold disk", 12, [](double n) { return 10.0 * n; }, true, {64}},
      {"one processor", 1, [](double n) { return n == 1 ? 100.0 : 90.0; }, false, {1}},
      // With no waiting, no more threads than the 15 processors are tried.
      {"rises past the processors", 4, [](double n) { return 5.0 * n; }, false, {15}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    ThreadTuner tuner(c.start, 1, 64, 15);
    std::size_t count = tuner.count();
    int at_settled = 0;  // of the last 50 windows
    for (int window = 0; window < 200; ++window) {
      count = tuner.Next(c.rate(static_cast<double>(count)), c.waits ? 64 : c.start);
      ASSERT_GE(count, 1u);
      ASSERT_LE(count, 64u);
      if (window >= 150) at_settled += c.settled.count(count) > 0;
    }
    // Settled, it leaves its count only to try it again now and then.
    EXPECT_GE(at_settled, 40);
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
}

}  // namespace
}  // namespace quennet
