/*
 * The tests send log statements and direct logText calls through an installed callback and compare
 * the levels and texts that arrive with what the threshold should let through. The fixture empties
 * the shared list of delivered lines before each test, and puts the threshold back and removes the
 * callback after it. Its counter goes up when a statement evaluates its message, which separates a
 * line that was never built from one that was built and dropped.
 */
#include "rutil/Logger.hxx"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace resip {
namespace {

struct Delivered {
  int32_t level;
  std::string text;
};

std::vector<Delivered>& delivered() {
  static std::vector<Delivered> lines;
  return lines;
}

void recordLine(int32_t level, std::string& text) {
  delivered().push_back({level, std::move(text)});
}

void throwingCallback(int32_t, std::string&) {
  throw std::runtime_error("sink failed");
}

class LoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    delivered().clear();
    mSavedLevel = stackLogLevel.load();
    setLogCallback(recordLine);
  }
  void TearDown() override {
    setLogCallback(nullptr);
    stackLogLevel = mSavedLevel;
  }

  // Counts how often a log statement's message was actually built.
  int mBuilt = 0;
  std::string built() {
    ++mBuilt;
    return "x";
  }

  void logAtEveryLevel() {
    StackLog(<< built());
    DebugLog(<< built());
    InfoLog(<< built());
    WarningLog(<< built());
    ErrLog(<< built());
    CritLog(<< built());
  }

 private:
  int32_t mSavedLevel = Log::Info;
};

TEST(BaseNameTest, TakesTextAfterTheLastSeparatorOfEitherKind) {
  struct Case {
    const char* path;
    const char* expected;
  };
  const Case cases[] = {
      {"a/b\\c.txt", "c.txt"}, {"a\\b/c", "c"}, {"Transport.cxx", "Transport.cxx"}, {"dir/", ""},
      {"dir\\", ""},           {"", ""},        {"/abs/path/File.cxx", "File.cxx"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(baseName(c.path), c.expected) << c.path;
    EXPECT_EQ(baseName(std::string(c.path)), c.expected) << c.path;
  }
  EXPECT_STREQ(baseName(static_cast<const char*>(nullptr)), "");
}

TEST_F(LoggerTest, ThresholdDecidesWhichStatementsAreBuilt) {
  stackLogLevel = 3;
  logAtEveryLevel();
  // Levels run from 0 for StackLog to 5 for CritLog, so a threshold of 3 passes Warning, Err and
  // Crit, in that order.
  EXPECT_EQ(mBuilt, 3);
  ASSERT_EQ(delivered().size(), 3u);
  EXPECT_EQ(delivered()[0].level, Log::Warning);
  EXPECT_EQ(delivered()[2].level, Log::Crit);

  stackLogLevel = 0;
  logAtEveryLevel();
  // The counter is not reset between the passes: 3 from the first plus all 6 from this one.
  EXPECT_EQ(mBuilt, 9);
}

TEST_F(LoggerTest, ThresholdSixSilencesEveryLevel) {
  stackLogLevel = Log::None;
  logAtEveryLevel();
  // GenericLog takes its level at run time; -1 also covers a value below the lowest level.
  for (int32_t level = -1; level <= 5; ++level) {
    GenericLog(level, << built());
  }
  EXPECT_EQ(mBuilt, 0);
  EXPECT_TRUE(delivered().empty());
}

TEST_F(LoggerTest, WithoutCallbackStatementsAreBuiltAndDropped) {
  setLogCallback(nullptr);
  stackLogLevel = 0;
  logAtEveryLevel();
  logText(2, "a");
  // The threshold alone decides whether a message is built; a missing callback only discards the
  // result.
  EXPECT_EQ(mBuilt, 6);
  EXPECT_TRUE(delivered().empty());
}

TEST_F(LoggerTest, StatementCarriesFilePrefixAndKeepsItsLevel) {
  stackLogLevel = 0;
  { LogGuard(Log::Warning, "/src/stack/Transport", 42).asStream() << "bound " << 5060; }
  ASSERT_EQ(delivered().size(), 1u);
  EXPECT_EQ(delivered()[0].level, 3);
  EXPECT_EQ(delivered()[0].text, "(Transport:42): bound 5060");

  // Names the line of the ErrLog statement, which must stay directly below this one for the
  // expected prefix to match.
  const int line = __LINE__ + 1;
  ErrLog(<< "oops");
  ASSERT_EQ(delivered().size(), 2u);
  EXPECT_EQ(delivered()[1].text, "(LoggerTest.cxx:" + std::to_string(line) + "): oops");
}

TEST_F(LoggerTest, LogTextRaisesLevelAddsNoPrefixAndIgnoresThreshold) {
  stackLogLevel = Log::None;
  logText(2, "z");
  // A null text delivers nothing, so the one line counted below is "z", with its level 2 raised to
  // 3.
  logText(0, nullptr);
  ASSERT_EQ(delivered().size(), 1u);
  EXPECT_EQ(delivered()[0].level, 3);
  EXPECT_EQ(delivered()[0].text, "z");
}

TEST_F(LoggerTest, ThrowingCallbackDoesNotEscape) {
  setLogCallback(throwingCallback);
  stackLogLevel = 0;
  EXPECT_NO_THROW(CritLog(<< "still alive"));
  EXPECT_NO_THROW(logText(4, "still alive"));
}

TEST_F(LoggerTest, LaterCallbackReplacesEarlierOne) {
  setLogCallback(throwingCallback);
  setLogCallback(recordLine);
  InfoLog(<< "kept");
  EXPECT_EQ(delivered().size(), 1u);
}

}  // namespace
}  // namespace resip
