/*
 * Exercises the timer queue through a subclass that records each payload it is handed. The tests
 * add timers by delay or by absolute time, call process(), and compare its return value, the
 * recorded order and the time left to the next timer. Tests that check exact remaining times hold
 * a VirtualClock and advance it instead of sleeping.
 */
#include "stack/TimerQueue.hxx"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "resiprocate/rutil/VirtualClock.hxx"

namespace resip {
namespace {

class RecordingTimerQueue : public TimerQueue<std::string> {
 public:
  std::vector<std::string> fired;
  bool rearm = false;

 protected:
  void processTimer(std::string& payload) override {
    fired.push_back(payload);
    // Adds a timer that is due at once from inside the callback; a pass that also took such new
    // timers would never end while rearm is set.
    if (rearm) {
      add(payload + "+", 0);
    }
  }
};

TEST(TimerQueueTest, FiresDueTimersInDueOrderThenInOrderAdded) {
  test::VirtualClock clock;
  RecordingTimerQueue queue;
  EXPECT_EQ(queue.msTillNextTimer(), UINT32_MAX);
  const uint64_t now = Timer::getTimeMs();
  queue.addAt("later", now + 60000);
  // Shares its due time with "third", so the order of adding decides between those two, while
  // "first" is due 5 ms earlier and overtakes both.
  queue.addAt("second", now - 5);
  queue.addAt("first", now - 10);
  queue.addAt("third", now - 5);

  EXPECT_EQ(queue.msTillNextTimer(), 0u);
  EXPECT_EQ(queue.process(), 3u);
  EXPECT_EQ(queue.fired, (std::vector<std::string>{"first", "second", "third"}));
  EXPECT_EQ(queue.size(), 1u);
  // Exactly 60000 because the virtual clock stands still between calls; after 59999 ms, 1 ms is
  // left and the timer must not fire yet.
  EXPECT_EQ(queue.msTillNextTimer(), 60000u);
  clock.advance(59999);
  EXPECT_EQ(queue.process(), 0u);
  EXPECT_EQ(queue.msTillNextTimer(), 1u);
  clock.advance(1);
  EXPECT_EQ(queue.process(), 1u);
  EXPECT_EQ(queue.fired.back(), "later");
}

TEST(TimerQueueTest, TimersOfManyDelaysAndTimesFireInOneOrder) {
  test::VirtualClock clock;
  RecordingTimerQueue queue;
  const uint64_t now = Timer::getTimeMs();
  queue.add("in a minute", 60000);
  queue.add("now 1", 0);
  queue.addAt("3 ago 1", now - 3);
  queue.add("in half a minute", 30000);
  queue.addAt("7 ago", now - 7);
  queue.add("now 2", 0);
  queue.addAt("3 ago 2", now - 3);
  queue.add("in a minute 2", 60000);
  queue.addAt("1 ago", now - 1);
  queue.add("now 3", 0);

  // Four timers lie in the past and three have a delay of 0, which makes 7; the one of 30 s and
  // the two of 60 s stay queued.
  EXPECT_EQ(queue.process(), 7u);
  EXPECT_EQ(queue.fired, (std::vector<std::string>{"7 ago", "3 ago 1", "3 ago 2", "1 ago", "now 1",
                                                   "now 2", "now 3"}));
  EXPECT_EQ(queue.size(), 3u);
  EXPECT_EQ(queue.msTillNextTimer(), 30000u);
  clock.advance(60000);
  EXPECT_EQ(queue.process(), 3u);
  EXPECT_EQ(queue.fired.back(), "in a minute 2");
}

TEST(TimerQueueTest, TimerAddedWhileFiringWaitsForTheNextPass) {
  RecordingTimerQueue queue;
  queue.rearm = true;
  queue.add("tick", 0);
  EXPECT_EQ(queue.process(), 1u);
  EXPECT_EQ(queue.size(), 1u);
  EXPECT_EQ(queue.process(), 1u);
  EXPECT_EQ(queue.fired, (std::vector<std::string>{"tick", "tick+"}));
}

TEST(TimerQueueTest, CancelledTimerNeverFiresAndLateCancelsChangeNothing) {
  RecordingTimerQueue queue;
  const uint64_t now = Timer::getTimeMs();
  const TimerId early = queue.addAt("early", now - 10);
  const TimerId cancelled = queue.addAt("cancelled", now - 5);
  queue.addAt("kept", now - 1);
  queue.cancel(cancelled);
  // Repeating a cancel and cancelling a default-constructed id must both change nothing, so two of
  // the three timers still fire.
  queue.cancel(cancelled);
  queue.cancel(TimerId());
  EXPECT_EQ(queue.process(), 2u);
  EXPECT_EQ(queue.fired, (std::vector<std::string>{"early", "kept"}));

  // A cancel that comes after its timer fired, or after it was dropped,
  // touches no other timer.
  queue.cancel(early);
  queue.cancel(cancelled);
  queue.addAt("next", now - 1);
  EXPECT_EQ(queue.process(), 1u);
  EXPECT_EQ(queue.fired.back(), "next");
  EXPECT_TRUE(queue.empty());
}

}  // namespace
}  // namespace resip
