#include "stack/OverloadGate.hxx"

#include <gtest/gtest.h>

#include <cstdint>

namespace resip {
namespace {

constexpr uint64_t kTargetMs = 50;
constexpr uint64_t kStandingMs = 100;

// Messages taken one a millisecond from t=1000 on, each having waited
// waitedMs; whether the last of them found a standing queue.
bool standingAfter(StandingQueue& queue, uint64_t fromMs, uint64_t toMs, uint64_t waitedMs) {
  bool standing = false;
  for (uint64_t now = fromMs; now <= toMs; ++now) {
    standing = queue.note(now, waitedMs, kTargetMs, kStandingMs);
  }
  return standing;
}

// Only a queue that holds every message longer than the target, for the
// whole span and without running empty, is standing: a burst or a lone late
// message is not.
TEST(StandingQueueTest, OnlyWaitsThatLastMakeAStandingQueue) {
  StandingQueue queue;
  EXPECT_FALSE(standingAfter(queue, 1000, 1099, 80)) << "shorter than the span";
  EXPECT_TRUE(standingAfter(queue, 1100, 1100, 80)) << "the span reached";
  EXPECT_TRUE(standingAfter(queue, 1101, 1200, 300));
  EXPECT_FALSE(queue.note(1201, kTargetMs, kTargetMs, kStandingMs)) << "one message in time";
  EXPECT_FALSE(standingAfter(queue, 1202, 1250, 80)) << "the span starts again";

  // A lone message that waited long after a quiet time (a stalled thread,
  // a connection waiting to be accepted) found the queue empty: the span
  // starts with it, even though the messages before it waited long too.
  StandingQueue quiet;
  EXPECT_FALSE(standingAfter(quiet, 1000, 1099, 80));
  EXPECT_FALSE(quiet.note(5000, 180, kTargetMs, kStandingMs));
  EXPECT_FALSE(quiet.note(5001, 180, kTargetMs, kStandingMs));
  EXPECT_TRUE(standingAfter(quiet, 5002, 5100, 180));

  // A socket read empty ends the queue too: messages that still waited
  // long were older ones.
  StandingQueue drained;
  EXPECT_FALSE(standingAfter(drained, 1000, 1080, 80));
  drained.noteDrained();
  EXPECT_FALSE(standingAfter(drained, 1081, 1150, 80));
  EXPECT_TRUE(standingAfter(drained, 1151, 1181, 80));
}

// A backlog the stack works off (its thread stalled, or shared a core for a
// while, with time to spare after) is no standing queue, however long the
// waits stay above the target; once it stops shrinking, it is.
TEST(StandingQueueTest, ABacklogBeingWorkedOffIsNoStandingQueue) {
  StandingQueue queue;
  // From 190 ms down by 1 ms every 3 ms: below the target only at t=1420.
  for (uint64_t now = 1000; now < 1420; ++now) {
    ASSERT_FALSE(queue.note(now, 190 - (now - 1000) / 3, kTargetMs, kStandingMs)) << "t=" << now;
  }
  // At 60 ms it grows again: judged a span after the last one (t=1400).
  EXPECT_FALSE(standingAfter(queue, 1420, 1499, 60));
  EXPECT_TRUE(standingAfter(queue, 1500, 1500, 60));
  // Reported, it stays while the waits stay above the target, shrinking or not.
  EXPECT_TRUE(queue.note(1501, 55, kTargetMs, kStandingMs));
  EXPECT_FALSE(queue.note(1502, kTargetMs, kTargetMs, kStandingMs));
}

}  // namespace
}  // namespace resip
