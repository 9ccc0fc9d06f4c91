/*
 * Tests the text of failed checks, the fatal path behind them and the assert logger hook. The text
 * builder is called directly, while the fatal paths run as death tests that match the child
 * process's stderr against a regular expression. The logger test switches a process-wide hook and
 * puts it back.
 */
#include "velto/vlto_rtc/checks.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "test_support.h"

namespace vlto_rtc_test {
namespace {

TEST(ChecksTest, ComparisonText) {
  // The caller owns the returned string, hence the unique_ptr.
  std::unique_ptr<std::string> text(
      vlto_rtc::makeCheckOpString(0, 12, "0 == pthread_join(thread_, nullptr)"));
  EXPECT_EQ(*text, "0 == pthread_join(thread_, nullptr) (0 vs. 12)");
  std::unique_ptr<std::string> strings(
      vlto_rtc::makeCheckOpString(std::string("a"), std::string("b"), "x == y"));
  EXPECT_EQ(*strings, "x == y (a vs. b)");
  // Null stands for success, so there is nothing to free when the operands are equal.
  EXPECT_EQ(vlto_rtc::checkEqImpl(3, 3, "3 == 3"), nullptr);
}

TEST(ChecksDeathTest, FailedEqualityCheckWritesFramedReportAndStackTrace) {
  // This style runs the test binary anew for the death statement instead of continuing in a bare
  // fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH({ VLTO_CHECK_EQ(0, 11) << "100% sure"; },
               "# Fatal error in .*checks_unittest.cc, line [0-9]+\n"
               "# Check failed: 0 == 11 \\(0 vs. 11\\)\n"
               "# 100% sure\n#\n\n==== C stack trace ===============================\n\n");
}

TEST(ChecksDeathTest, FailedConditionCheckNamesTheCondition) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const bool ready = false;
  EXPECT_DEATH({ VLTO_CHECK(ready); }, "# Check failed: ready\n# \n#\n");
}

TEST(ChecksDeathTest, FatalFunctionEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The directives have no arguments behind them, so they must be printed literally.
  EXPECT_DEATH(VltoFatal("here.cc", 3, "%s%d"), "# Fatal error in here.cc, line 3\n# %s%d\n#\n");
}

struct AssertRecord {
  std::string expression;
  int line = 0;
};
AssertRecord gAssertRecord;

TEST(ChecksTest, LogAssertPrefersTheInstalledLogger) {
  LogCapture log;
  // The lambda captures nothing and therefore records through the global.
  vlto_rtc::setAssertLogger([](const char*, const char*, int line, const char* expression) {
    gAssertRecord.expression = expression;
    gAssertRecord.line = line;
  });
  vlto_rtc::logAssert("fn", "file.cc", 12, "x > 0");
  // Has to come before the second logAssert, which is expected to reach the log instead.
  vlto_rtc::setAssertLogger(nullptr);
  EXPECT_EQ(gAssertRecord.expression, "x > 0");
  EXPECT_EQ(gAssertRecord.line, 12);
  EXPECT_TRUE(log.lines().empty());

  vlto_rtc::logAssert("fn", "file.cc", 13, "y");
  EXPECT_TRUE(log.contains("file.cc(13): ASSERT FAILED: y @ fn"));
}

TEST(ChecksTest, Parity) {
  // In C++ -3 % 2 is -1, so comparing the remainder with 1 would get negative odd numbers wrong.
  EXPECT_TRUE(vlto_rtc::isOdd(-3));
  EXPECT_TRUE(vlto_rtc::isEven(0));
  EXPECT_FALSE(vlto_rtc::isEven(7));
}

}  // namespace
}  // namespace vlto_rtc_test
