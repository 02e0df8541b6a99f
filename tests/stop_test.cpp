// The slot through which an interrupt or memory running out stops a job:
// the job's owner lets its token go only once no handler can still write
// to it.
#include "stop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace quennet {
namespace {

// Stands in for a job's token: its Stop() holds the handler that calls it
// until the test lets it go on, between reading the token and stopping it.
class HeldToken {
 public:
  void Stop() {
    entered_.set_value();
    go_on_.get_future().wait();
    ++stops;
  }
  void WaitUntilEntered() { entered_.get_future().wait(); }
  void GoOn() { go_on_.set_value(); }

  std::atomic<int> stops{0};

 private:
  std::promise<void> entered_;
  std::promise<void> go_on_;
};

TEST(StopSlotTest, ForgettingWaitsForAHandlerStillStoppingTheToken) {
  HeldToken token;
  BasicStopSlot<HeldToken> slot;
  slot.Hold(token);
  std::thread handler([&] { slot.Stop(); });
  token.WaitUntilEntered();
  std::atomic<bool> forgotten{false};
  std::thread owner([&] {
    slot.Forget(token);
    forgotten.store(true);
  });
  // Past this the owner's frame, and the token in it, could be gone.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(forgotten.load()) << "the token was forgotten while a handler was stopping it";
  token.GoOn();
  owner.join();
  handler.join();
  EXPECT_TRUE(forgotten.load());
  EXPECT_EQ(token.stops.load(), 1);
  slot.Stop();  // reaches no token now
  EXPECT_EQ(token.stops.load(), 1);
}

// A job that ends after the next one began must not take the next one's
// token out of the slot.
TEST(StopSlotTest, ForgettingAnotherTokenKeepsTheOneHeld) {
  StopToken earlier;
  StopToken held;
  StopSlot slot;
  slot.Hold(held);
  slot.Forget(earlier);
  slot.Stop();
  EXPECT_TRUE(held.stopped());
  EXPECT_FALSE(earlier.stopped());
}

}  // namespace
}  // namespace quennet
