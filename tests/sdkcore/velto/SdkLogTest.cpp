/*
 * Runs the process-wide logger against files in a temporary directory and compares the lines read
 * back. Lines come in through the VELTO_LOG macros, the stack's callback and the runtime's sink,
 * and must end up in one file in one format. Most tests go through logRun, which reads the file
 * only after the shutdown. A run's first line is the logger's own init line, so a test's lines
 * start at index 1. Logger and threshold are global, which is why the fixture resets them after
 * each test.
 */
#include "velto/SdkLog.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "TempLogDir.h"
#include "rutil/Logger.hxx"
#include "velto/LogLine.h"
#include "velto/vlto_rtc/logging.h"

namespace Velto {
namespace {

// Ends with a blank, so what follows a match is the bare text of the line.
constexpr const char* kTimeAndThread = R"(^\d{6}\.\d{3} \[(\d+)\] )";

// The kernel's thread number. It matches a log line only if the line was written from the thread
// that calls this.
std::string currentThreadId() {
  return std::to_string(syscall(SYS_gettid));
}

// Strips "HHMMSS.mmm [tid] " after checking its shape.
std::string textOf(const std::string& line) {
  std::smatch match;
  if (!std::regex_search(line, match, std::regex(kTimeAndThread))) {
    // Marks the test as failed but lets it go on; the whole line is returned so that the caller's
    // comparison prints it too.
    ADD_FAILURE() << "no time and thread prefix: " << line;
    return line;
  }
  return match.suffix();
}

// Takes the text by value, so the callback works on this function's own string.
void handOver(std::string text) {
  sdkLogCallback(kLogInfo, text);
}

class SdkLogTest : public testing::Test {
 protected:
  // Runs before the fixture's members are destroyed, so the logger has stopped by the time dir
  // removes the folder.
  void TearDown() override {
    shutdownLogger();
    initLogger("", "", kLogInfo, kLogInfo);  // leaves the threshold at its default
  }

  // Starts the logger, runs body, stops the logger and returns the file.
  template <typename Body>
  std::vector<std::string> logRun(const std::string& appName, int32_t fileLevel, int32_t ideLevel,
                                  Body body) {
    initLogger(dir.path("app.log"), appName, fileLevel, ideLevel);
    body();
    // Must come before the read: the tests count on the shutdown to have every line in the file.
    shutdownLogger();
    return dir.readLines("app.log");
  }

  TempLogDir dir;
};

TEST(SdkLogLevelTest, ClampAndStackMapping) {
  struct Case {
    int32_t level;
    int32_t clamped;
    int32_t stack;
  };
  // Levels outside 0 to 5 become 2, the default. The stack's scale differs in one place: level 5
  // is 6 there.
  const Case cases[] = {{-1, 2, 2}, {0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3},
                        {4, 4, 4},  {5, 5, 6}, {6, 2, 2}, {9, 2, 2}, {255, 2, 2}};
  for (const Case& c : cases) {
    EXPECT_EQ(clampLogLevel(c.level), c.clamped) << "level " << c.level;
    EXPECT_EQ(stackLogLevelFor(c.level), c.stack) << "level " << c.level;
  }
}

TEST_F(SdkLogTest, InitLineThenModuleLinesInExactFormat) {
  int logLine = 0;
  const auto lines = logRun("MyPhone", 2, 2, [&] {
    // Holds the number of the next source line, where the macro stands; nothing may be put between
    // the two.
    logLine = __LINE__ + 1;
    VELTO_LOG_INFO(<< "hello " << 42);
  });
  ASSERT_EQ(lines.size(), 2u);
  // The prefix pattern ends with a blank and this one starts with one, so two blanks stand before
  // "===".
  const std::regex initLine(std::string(kTimeAndThread) +
                            R"( === Init: \d{4}-\d{2}-\d{2} [+-]\d{4} LogLevel File:2 Ide:2$)");
  EXPECT_TRUE(std::regex_match(lines[0], initLine)) << lines[0];
  const std::regex moduleLine(R"(^\d{6}\.\d{3} \[)" + currentThreadId() +
                              R"(\] \(SdkLogTest\.cpp:)" + std::to_string(logLine) +
                              R"(\): hello 42$)");
  EXPECT_TRUE(std::regex_match(lines[1], moduleLine)) << lines[1];
}

TEST_F(SdkLogTest, StackLinesShareTheFileAndFormat) {
  int logLine = 0;
  const auto lines = logRun("MyPhone", 2, 2, [&] {
    // Installed once the logger runs and taken out before logRun stops it, so that no later test
    // finds the callback still in place.
    resip::setLogCallback(sdkLogCallback);
    logLine = __LINE__ + 1;
    WarningLog(<< "from the stack");
    resip::setLogCallback(nullptr);
  });
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(textOf(lines[1]), "(SdkLogTest.cpp:" + std::to_string(logLine) + "): from the stack");
}

TEST_F(SdkLogTest, RuntimeLinesPassTheThresholdIntoTheSameFile) {
  int logLine = 0;
  const auto lines = logRun("MyPhone", 3, 3, [&] {
    vlto_rtc::setLogSink(runtimeLogSink);
    VLTO_RTC_LOG(vlto_rtc::kLogInfo, "below the threshold");
    logLine = __LINE__ + 1;
    VLTO_RTC_LOG(vlto_rtc::kLogWarning, "from the runtime");
    vlto_rtc::setLogSink(nullptr);
  });
  // With both levels at 3 the info line is dropped and the warning kept: the init line and one
  // more.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(textOf(lines[1]), "(SdkLogTest.cpp:" + std::to_string(logLine) + "): from the runtime");
}

TEST_F(SdkLogTest, LineWithoutSourceFileHasNoPrefix) {
  // Without a source file the "(file:line): " part is left out; time and thread stay, as textOf
  // checks.
  const auto lines = logRun("MyPhone", 2, 2, [] { LogLine(nullptr, 0).stream() << "bare"; });
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(textOf(lines[1]), "bare");
}

TEST_F(SdkLogTest, ThresholdIsTheLowerLevel) {
  const auto lines = logRun("MyPhone", 3, 1, [] {
    EXPECT_EQ(sdkLogLevel.load(), 1);
    VELTO_LOG_TRACE(<< "trace");
    VELTO_LOG_DEBUG(<< "debug");
  });
  // One threshold, min(3, 1) = 1, decides for all: the debug line is in the file although the
  // file's own level is 3, and the trace line is dropped.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("LogLevel File:3 Ide:1"), std::string::npos);
  EXPECT_NE(lines[1].find("): debug"), std::string::npos);
}

TEST_F(SdkLogTest, CarriageReturnsAreDroppedLineFeedsKept) {
  const auto lines = logRun("MyPhone", 2, 2, [] { handOver("first\r\nsecond\r"); });
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(textOf(lines[1]), "first");
  // The kept line feed splits one record over two lines of the file, and the second has no time
  // and thread prefix to strip.
  EXPECT_EQ(lines[2], "second");
}

TEST_F(SdkLogTest, ProductWordIsReplacedUnlessTheNameContainsIt) {
  struct Case {
    const char* appName;
    const char* text;
    const char* written;
  };
  // The replacement minds the case ("velto" stays) and covers the source prefix as well. The test
  // for the name does not: "velto" as application name already switches it off.
  const Case cases[] = {
      {"MyPhone", "(VeltoModule.cpp:7): Velto velto VeltoVelto",
       "(MyPhoneModule.cpp:7): MyPhone velto MyPhoneMyPhone"},
      {"velto", "Velto core", "Velto core"},
      {"SuperVelto", "Velto core", "Velto core"},
  };
  for (const Case& c : cases) {
    // Each run appends to the same app.log, so the line of this case is the last one.
    const auto lines = logRun(c.appName, 2, 2, [&] { handOver(c.text); });
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(textOf(lines.back()), c.written) << "application " << c.appName;
  }
}

TEST_F(SdkLogTest, FileLevelOffCreatesNothing) {
  // Level 5 turns the file off. The threshold is still min(5, 2) = 2, so the error line passes it
  // and must be dropped later on.
  initLogger(dir.path("app.log"), "MyPhone", 5, 2);
  EXPECT_EQ(sdkLogLevel.load(), 2);
  VELTO_LOG_ERROR(<< "dropped");
  shutdownLogger();
  EXPECT_FALSE(dir.exists("app.log"));
}

TEST_F(SdkLogTest, LinesWithoutLoggerAreDropped) {
  handOver("before");
  const auto lines = logRun("MyPhone", 2, 2, [] {});
  handOver("after");
  EXPECT_EQ(lines.size(), 1u);
  // Reads the file again, because lines was filled before "after" was handed over.
  EXPECT_EQ(dir.readLines("app.log").size(), 1u);
}

TEST_F(SdkLogTest, UnopenableFileIsReportedAndLoggingStaysOff) {
  // A regular file where the log's folder should be: nothing can be created.
  std::ofstream(dir.path("blocker")) << "not a folder";
  const std::string path = dir.path("blocker/app.log");
  testing::internal::CaptureStderr();
  initLogger(path, "MyPhone", 2, 2);
  const std::string reported = testing::internal::GetCapturedStderr();
  // Searching backwards from position 0 can match only at the start. The system's error text
  // behind it varies and is not compared.
  EXPECT_EQ(reported.rfind("Unable to create Log File!\n  Path: " + path + "\n  Error: ", 0), 0u)
      << reported;
  // Calling back() on an empty string is undefined, so the test has to end here in that case.
  ASSERT_FALSE(reported.empty());
  EXPECT_EQ(reported.back(), '\n');
  EXPECT_EQ(sdkLogLevel.load(), 2);
  handOver("dropped");
  shutdownLogger();
}

TEST_F(SdkLogTest, ReinitialisingAppendsToTheSameFile) {
  logRun("MyPhone", 2, 2, [] { handOver("run one"); });
  const auto lines = logRun("MyPhone", 2, 2, [] { handOver("run two"); });
  // Two runs of an init line and a text line each: the texts are at 1 and 3.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(textOf(lines[1]), "run one");
  EXPECT_EQ(textOf(lines[3]), "run two");
}

TEST_F(SdkLogTest, InitReplacesARunningLogger) {
  initLogger(dir.path("first.log"), "MyPhone", 2, 2);
  handOver("to first");
  // No shutdown in between: the second call has to finish the first file itself.
  initLogger(dir.path("second.log"), "MyPhone", 2, 2);
  handOver("to second");
  shutdownLogger();
  EXPECT_EQ(textOf(dir.readLines("first.log").back()), "to first");
  EXPECT_EQ(textOf(dir.readLines("second.log").back()), "to second");
}

TEST_F(SdkLogTest, ShutdownWritesEveryLineFromEveryThread) {
  constexpr int kThreads = 4;
  constexpr int kLinesPerThread = 3000;
  const auto lines = logRun("MyPhone", 2, 2, [] {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      // The number is captured by value, as the loop changes it while the threads run.
      threads.emplace_back([t] {
        for (int i = 0; i < kLinesPerThread; ++i) {
          handOver("thread " + std::to_string(t) + " line " + std::to_string(i));
        }
      });
    }
    for (std::thread& thread : threads) {
      thread.join();
    }
  });
  // The init line and 4 * 3000 others, 12001 in all.
  EXPECT_EQ(lines.size(), 1u + kThreads * kLinesPerThread);
}

TEST_F(SdkLogTest, RotationKeepsThreeOlderFiles) {
  constexpr std::size_t kMaxSize = 1024;
  initLogger(dir.path("app.log"), "MyPhone", 2, 2, kMaxSize);
  // Each line takes at least 45 bytes, so 200 of them need 9000 or more: over twice what four
  // files of 1024 hold, which forces the oldest out.
  for (int i = 0; i < 200; ++i) {
    handOver("rotation filler line number " + std::to_string(i));
  }
  shutdownLogger();
  for (const char* name : {"app.log", "app.1.log", "app.2.log", "app.3.log"}) {
    ASSERT_TRUE(dir.exists(name)) << name;
    EXPECT_LE(std::filesystem::file_size(dir.path(name)), kMaxSize) << name;
  }
  EXPECT_FALSE(dir.exists("app.4.log"));
  EXPECT_EQ(textOf(dir.readLines("app.log").back()), "rotation filler line number 199");
}

}  // namespace
}  // namespace Velto
