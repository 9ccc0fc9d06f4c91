/*
 * Checks what an exception keeps of its origin, how it prints, and when it leaves a log line. The
 * fixture collects log lines in a global list through a callback, and each test sets the log
 * threshold before it makes its exception.
 */
#include "rutil/BaseException.hxx"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "rutil/Logger.hxx"
#include "rutil/ParseException.hxx"

namespace {

std::vector<std::pair<int32_t, std::string>> gLines;

void collect(int32_t level, std::string& text) {
  gLines.emplace_back(level, text);
}

class BaseExceptionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gLines.clear();
    // The threshold is global to the process, so TearDown puts it back; otherwise one test's level
    // would carry over into the next.
    mSavedLevel = resip::stackLogLevel.load();
    resip::setLogCallback(collect);
  }
  void TearDown() override {
    resip::setLogCallback(nullptr);
    resip::stackLogLevel = mSavedLevel;
  }
  int32_t mSavedLevel = 2;
};

}  // namespace

TEST_F(BaseExceptionTest, KeepsBaseNameAndLogsAtDebug) {
  resip::stackLogLevel = 1;
  resip::ParseException e("bad value", "To", "/build/tree/stack/Uri.cxx", 42);
  EXPECT_EQ(e.getFileName(), "Uri.cxx");
  EXPECT_EQ(e.getLine(), 42);
  EXPECT_STREQ(e.what(), "bad value");
  std::ostringstream os;
  os << e;
  EXPECT_EQ(os.str(), "ParseException bad value @ Uri.cxx:42");
  ASSERT_EQ(gLines.size(), 1u);
  EXPECT_EQ(gLines[0].first, 1);
  EXPECT_NE(gLines[0].second.find("BaseException at Uri.cxx:42 bad value"), std::string::npos);
}

TEST_F(BaseExceptionTest, SilentAboveDebugThreshold) {
  resip::stackLogLevel = 2;
  // A backslash ends a directory too, so the Windows path is cut to Via.cxx. With the threshold at
  // 2, the line of level 1 is dropped.
  resip::ParseException e("bad", "", "C:\\src\\Via.cxx", 7);
  EXPECT_EQ(e.getFileName(), "Via.cxx");
  EXPECT_TRUE(gLines.empty());
}
