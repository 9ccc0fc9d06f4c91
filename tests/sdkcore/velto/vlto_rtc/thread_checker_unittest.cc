#include "velto/vlto_rtc/thread_checker.h"

#include <gtest/gtest.h>

#include <thread>

namespace vlto_rtc_test {
namespace {

bool isCurrentOnAnotherThread(const vlto_rtc::ThreadChecker& checker) {
  bool current = true;
  std::thread([&] { current = checker.isCurrent(); }).join();
  return current;
}

TEST(ThreadCheckerTest, TheFirstCheckBindsItsThreadAndDetachFreesIt) {
  vlto_rtc::ThreadChecker checker;
  // Made here but first checked on another thread: that one owns it.
  std::thread([&] { EXPECT_TRUE(checker.isCurrent()); }).join();
  EXPECT_FALSE(checker.isCurrent());

  checker.detach();
  EXPECT_TRUE(checker.isCurrent());
  EXPECT_TRUE(checker.isCurrent());
  EXPECT_FALSE(isCurrentOnAnotherThread(checker));
}

TEST(ThreadCheckerTest, IsBoundToCurrentAnswersWithoutBinding) {
  vlto_rtc::ThreadChecker checker;
  EXPECT_FALSE(checker.isBoundToCurrent());
  // Still unbound: another thread's first check takes it.
  std::thread([&] { EXPECT_TRUE(checker.isCurrent()); }).join();
  EXPECT_FALSE(checker.isBoundToCurrent());

  checker.detach();
  EXPECT_TRUE(checker.isCurrent());
  EXPECT_TRUE(checker.isBoundToCurrent());
  bool elsewhere = true;
  std::thread([&] { elsewhere = checker.isBoundToCurrent(); }).join();
  EXPECT_FALSE(elsewhere);
}

class Owned {
 public:
  int bump() {
    VLTO_DCHECK_RUN_ON(&thread_);
    return ++count_;
  }

 private:
  vlto_rtc::ThreadChecker thread_;
  int count_ VLTO_GUARDED_BY(thread_) = 0;
};

TEST(ThreadCheckerDeathTest, RunOnCheckAbortsOffTheOwningThread) {
#ifdef NDEBUG
  GTEST_SKIP() << "the run-on check is compiled out with NDEBUG";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Owned owned;
  EXPECT_EQ(owned.bump(), 1);
  EXPECT_DEATH(std::thread([&] { owned.bump(); }).join(),
               "Check failed: \\(&thread_\\)->isCurrent\\(\\)\n# called off the thread that owns "
               "&thread_");
#endif
}

// A blocking call made on the thread it would wait for aborts; made on any
// other thread, or before the checker is bound, it passes.
TEST(ThreadCheckerDeathTest, NotOnCheckAbortsOnlyOnTheBoundThread) {
#ifdef NDEBUG
  GTEST_SKIP() << "the not-on check is compiled out with NDEBUG";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  vlto_rtc::ThreadChecker checker;
  VLTO_DCHECK_NOT_ON(&checker);
  EXPECT_FALSE(checker.isBoundToCurrent());
  EXPECT_TRUE(checker.isCurrent());
  std::thread([&] { VLTO_DCHECK_NOT_ON(&checker); }).join();
  EXPECT_DEATH(VLTO_DCHECK_NOT_ON(&checker),
               "Check failed: !\\(&checker\\)->isBoundToCurrent\\(\\)\n# would wait for "
               "itself on the thread of &checker");
#endif
}

}  // namespace
}  // namespace vlto_rtc_test
