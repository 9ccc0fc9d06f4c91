/*
 * Checks that a ThreadChecker binds to the thread that first calls isCurrent, which need not be
 * the one that constructed it.
 */
#include "base/thread_checker.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using libwebrtc::ThreadChecker;

bool isCurrentOnOtherThread(const ThreadChecker& checker) {
  bool current = true;
  // Joining before the return makes the other thread's write visible here.
  std::thread([&] { current = checker.isCurrent(); }).join();
  return current;
}

TEST(ThreadCheckerTest, BindsToTheThreadThatChecksFirst) {
  ThreadChecker checker;
  EXPECT_TRUE(checker.isCurrent());
  EXPECT_TRUE(checker.isCurrent());
  EXPECT_FALSE(isCurrentOnOtherThread(checker));
}

TEST(ThreadCheckerTest, AnObjectMadeElsewhereBelongsToItsFirstUser) {
  ThreadChecker checker;
  EXPECT_TRUE(isCurrentOnOtherThread(checker));
  EXPECT_FALSE(checker.isCurrent());
}

}  // namespace
