/*
 * Tests events, the stored wake-up of the null socket server and the lock types. Single-threaded
 * cases use zero or short waits to read an event's state without blocking for long. The threaded
 * cases join their helper threads before reading the final result, so a plain local can be
 * compared after the join.
 */
#include "velto/vlto_rtc/event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "test_support.h"
#include "velto/vlto_rtc/null_socket_server.h"
#include "velto/vlto_rtc/recursive_lock.h"
#include "velto/vlto_rtc/shared_or_exclusive_lock.h"
#include "velto/vlto_rtc/spin_lock.h"

namespace vlto_rtc_test {
namespace {

using vlto_rtc::Event;

TEST(EventTest, AutoResetSetReleasesExactlyOneOfTwoWaiters) {
  Event event(false, false);
  Event done(false, false);
  std::atomic<int> released{0};
  auto waiter = [&] {
    if (event.Wait(Event::kForever)) {
      // Counted before done is set, so the test thread sees the increment once its wait on done
      // ends.
      ++released;
      done.Set();
    }
  };
  std::thread first(waiter);
  std::thread second(waiter);
  event.Set();
  ASSERT_TRUE(done.Wait(kWaitBoundMs));
  // One Set lets one thread through, so the other is still blocked or has yet to reach its wait.
  EXPECT_EQ(released.load(), 1);
  event.Set();  // Lets the other one go.
  first.join();
  second.join();
  EXPECT_EQ(released.load(), 2);
}

TEST(EventTest, ManualResetStaysSetUntilReset) {
  Event event(true, false);
  event.Set();
  EXPECT_TRUE(event.Wait(0));
  // Waiting does not consume a manual-reset signal, so the second wait succeeds as well.
  EXPECT_TRUE(event.Wait(0));
  event.Reset();
  EXPECT_FALSE(event.Wait(0));
}

TEST(EventTest, ZeroWaitConsumesAnAutoResetSignal) {
  Event event(false, true);
  EXPECT_TRUE(event.Wait(0));
  EXPECT_FALSE(event.Wait(0));
}

TEST(EventTest, TimedWaitOnUnsetEventRunsOut) {
  Event event(false, false);
  EXPECT_FALSE(event.Wait(30));
}

TEST(NullSocketServerTest, WakeUpBeforeWaitEndsTheNextWait) {
  vlto_rtc::NullSocketServer server;
  server.WakeUp();
  EXPECT_TRUE(server.Wait(Event::kForever, true));  // Would hang without the stored wake-up.
}

TEST(LockTest, RecursiveLockCanBeReentered) {
  vlto_rtc::RecursiveLock lock;
  vlto_rtc::LockScope outer(&lock);
  // Same thread, second acquisition. A try-lock reports refusal instead of blocking, so a lock
  // without re-entry would fail the check rather than hang the test.
  vlto_rtc::TryLockScope inner(&lock);
  EXPECT_TRUE(inner.locked());
}

TEST(LockTest, TryLockFailsWhileAnotherThreadHoldsIt) {
  vlto_rtc::RecursiveLock lock;
  vlto_rtc::LockScope held(&lock);
  // Starts as true, so the check passes only if the other thread really stored a failed attempt.
  bool locked = true;
  // Needs a second thread, because a recursive lock would let its holder in again.
  std::thread other([&] {
    vlto_rtc::TryLockScope attempt(&lock);
    locked = attempt.locked();
  });
  other.join();
  EXPECT_FALSE(locked);
}

// A second sharer of the same lock; the thread-safety analysis does not count
// sharers, so it stays out of these two.
void lockSharedAgain(vlto_rtc::SharedOrExclusiveLock& lock) VLTO_NO_THREAD_SAFETY_ANALYSIS {
  lock.lockShared();
}
void unlockOneOfTwoSharers(vlto_rtc::SharedOrExclusiveLock& lock) VLTO_NO_THREAD_SAFETY_ANALYSIS {
  lock.unlockShared();
}

TEST(LockTest, SharedOrExclusiveLockLetsSharersInTogetherAndExcludesWriter) {
  vlto_rtc::SharedOrExclusiveLock lock;
  lock.lockShared();
  lockSharedAgain(lock);  // Two sharers at once.
  std::atomic<bool> exclusiveHeld{false};
  std::thread writer([&] {
    lock.lockExclusive();
    exclusiveHeld = true;
    lock.unlockExclusive();
  });
  // Goes from two sharers to one. Whether or not the writer is already waiting, it cannot get in
  // until the last sharer leaves, so the check below does not depend on timing.
  unlockOneOfTwoSharers(lock);
  EXPECT_FALSE(exclusiveHeld.load());
  lock.unlockShared();
  writer.join();
  EXPECT_TRUE(exclusiveHeld.load());
}

TEST(LockTest, SpinLockSerialisesIncrements) {
  vlto_rtc::SpinLock lock;
  int counter = 0;
  auto work = [&] {
    for (int i = 0; i < 1000; ++i) {
      // Held for a single increment, so the two threads can interleave 2000 times. A lost update
      // would leave the counter short.
      vlto_rtc::SpinLockScope scope(&lock);
      ++counter;
    }
  };
  std::thread first(work);
  std::thread second(work);
  first.join();
  second.join();
  EXPECT_EQ(counter, 2000);
}

}  // namespace
}  // namespace vlto_rtc_test
