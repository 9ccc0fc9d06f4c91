/*
 * Exercises the library's static entry points: starting and stopping it, routing its log lines to
 * a handler, and packing a file into a zip archive. The log tests install a handler before
 * Initialize, because Initialize and Terminate each write one info line that serves as the test
 * input. Handler and library state are shared by the whole process, so the first fixture resets
 * both after each test. The zip tests use a fixture of their own with a temporary directory and
 * read the archive back byte by byte.
 */
#include "libwebrtc.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "notice_recorder.h"

namespace {

using libwebrtc::LibWebRTC;
using libwebrtc::RTCLoggingSeverity;
using LogLine = std::pair<RTCLoggingSeverity, std::string>;

// Every test leaves the library as it found it: terminated, no handler.
class LibWebRTCTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // The handler captures the fixture, so it goes first; the line Terminate may write then has
    // nowhere to go.
    LibWebRTC::RemoveLogMessageHandler();
    LibWebRTC::Terminate();
  }

  void installRecorder(RTCLoggingSeverity threshold) {
    LibWebRTC::SetLogMessageHandler(
        [this](RTCLoggingSeverity severity, const libwebrtc::string& line) {
          // Runs on the library's thread; the text is copied into a std::string for the test
          // thread to read later.
          lines_.record({severity, line.std_string()});
        },
        threshold);
  }

  libwebrtc_test::NoticeRecorder<LogLine> lines_;
};

TEST_F(LibWebRTCTest, InitializeAndTerminateRepeat) {
  for (int cycle = 0; cycle < 3; ++cycle) {
    // In the second and third rounds this shows that the previous round really shut the library
    // down.
    EXPECT_FALSE(LibWebRTC::IsInitialized());
    EXPECT_TRUE(LibWebRTC::Initialize(nullptr));
    EXPECT_TRUE(LibWebRTC::Initialize(nullptr));  // a second call changes nothing
    EXPECT_TRUE(LibWebRTC::IsInitialized());
    auto factory = LibWebRTC::CreateRTCPeerConnectionFactory({});
    ASSERT_TRUE(factory);
    EXPECT_TRUE(factory->Initialize(libwebrtc::RTCMediaType::kAudio));
    EXPECT_TRUE(factory->Terminate());
    LibWebRTC::Terminate();
    LibWebRTC::Terminate();  // and so does a second terminate
  }
}

TEST_F(LibWebRTCTest, NoFactoryBeforeInitialize) {
  // The error result is a null factory. The call also logs an error line, which the threshold test
  // below relies on.
  EXPECT_FALSE(LibWebRTC::CreateRTCPeerConnectionFactory({}));
}

TEST_F(LibWebRTCTest, HandlerGetsLinesOnTheLibraryThread) {
  installRecorder(RTCLoggingSeverity::kVerbose);
  ASSERT_TRUE(LibWebRTC::Initialize(nullptr));
  ASSERT_TRUE(lines_.waitFor(1));
  const LogLine first = lines_.notices().front();
  EXPECT_EQ(first.first, RTCLoggingSeverity::kInfo);
  EXPECT_EQ(first.second, "LibWebRTC initialized\n");
  EXPECT_NE(lines_.threads().front(), std::this_thread::get_id());
}

TEST_F(LibWebRTCTest, ThresholdDropsLowerSeverities) {
  installRecorder(RTCLoggingSeverity::kWarning);
  ASSERT_TRUE(LibWebRTC::Initialize(nullptr));                  // info: dropped
  LibWebRTC::Terminate();                                       // info: dropped
  EXPECT_FALSE(LibWebRTC::CreateRTCPeerConnectionFactory({}));  // error: delivered
  ASSERT_TRUE(lines_.waitFor(1));
  // Removal first delivers lines already written, so the size check below would also catch a
  // dropped line that slipped through late.
  LibWebRTC::RemoveLogMessageHandler();
  ASSERT_EQ(lines_.notices().size(), 1u);
  EXPECT_EQ(lines_.notices().front().first, RTCLoggingSeverity::kError);
}

TEST_F(LibWebRTCTest, RemovalDeliversWrittenLinesThenStopsAndFreesTheHandler) {
  // The test holds one reference and the handler's copy another; a count of 1 after the removal
  // proves that the handler was destroyed.
  auto capture = std::make_shared<int>(0);
  std::atomic<int> calls{0};
  LibWebRTC::SetLogMessageHandler(
      [capture, &calls](RTCLoggingSeverity, const libwebrtc::string&) { ++calls; },
      RTCLoggingSeverity::kVerbose);
  LibWebRTC::Initialize(nullptr);
  LibWebRTC::Terminate();
  LibWebRTC::RemoveLogMessageHandler();
  EXPECT_EQ(calls, 2);  // both lines written before the removal arrived
  EXPECT_EQ(capture.use_count(), 1);
  // This second cycle writes two more lines with no handler set, so the count must stay at 2.
  LibWebRTC::Initialize(nullptr);
  LibWebRTC::Terminate();
  EXPECT_EQ(calls, 2);
}

TEST_F(LibWebRTCTest, NewHandlerReplacesTheOld) {
  std::atomic<int> old_calls{0};
  LibWebRTC::SetLogMessageHandler(
      [&](RTCLoggingSeverity, const libwebrtc::string&) { ++old_calls; },
      RTCLoggingSeverity::kVerbose);
  // The replacement happens before Initialize writes its line, so the old handler must not see
  // even that one.
  installRecorder(RTCLoggingSeverity::kVerbose);
  LibWebRTC::Initialize(nullptr);
  ASSERT_TRUE(lines_.waitFor(1));
  EXPECT_EQ(old_calls, 0);
}

TEST_F(LibWebRTCTest, HandlerMayRemoveItself) {
  std::atomic<int> calls{0};
  LibWebRTC::SetLogMessageHandler(
      [&](RTCLoggingSeverity, const libwebrtc::string&) {
        ++calls;
        // This runs inside the handler's own call, so a removal that waited for running calls to
        // end would never return. The line from Terminate must not reach the handler afterwards.
        LibWebRTC::RemoveLogMessageHandler();
      },
      RTCLoggingSeverity::kVerbose);
  LibWebRTC::Initialize(nullptr);
  LibWebRTC::Terminate();
  // Polls for up to five seconds, 500 times 10 ms, and stops at the first call.
  for (int i = 0; i < 500 && calls == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(calls, 1);
}

// Gives each test a fresh directory. rmdir removes only an empty one, so a test that creates files
// under other names must delete them itself.
class ZipFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this has to be a writable array.
    char pattern[] = "/tmp/webrtc_zip_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::remove((dir_ + "/velto.log").c_str());
    std::remove((dir_ + "/logs.zip").c_str());
    rmdir(dir_.c_str());
  }

  static std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Reads a little-endian value from its highest byte down: 50 4B 03 04 gives 0x04034b50. The cast
  // to uint8_t keeps bytes above 0x7F from being sign-extended. Four bytes must be available at
  // the offset.
  static uint32_t u32At(const std::string& bytes, size_t offset) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
      value = (value << 8) | static_cast<uint8_t>(bytes[offset + i]);
    }
    return value;
  }

  std::string dir_;
};

TEST_F(ZipFileTest, StoresOneFileWithItsChecksum) {
  std::ofstream(dir_ + "/velto.log") << "hello";
  ASSERT_EQ(LibWebRTC::ZipFile(dir_ + "/velto.log", dir_ + "/logs.zip", "log.txt"), 0);
  const std::string zip = readAll(dir_ + "/logs.zip");
  // Header, the name "log.txt" and the content "hello" make 42 bytes. With 53 for the directory
  // entry and 22 for the end record the archive has 117.
  const size_t local_size = 30 + 7 + 5;
  const size_t central_size = 46 + 7;
  ASSERT_EQ(zip.size(), local_size + central_size + 22);
  EXPECT_EQ(u32At(zip, 0), 0x04034b50u);
  EXPECT_EQ(u32At(zip, 14), 0x3610a686u);  // CRC-32 of "hello"
  EXPECT_EQ(u32At(zip, 18), 5u);
  // Name and content lie next to each other and unchanged, so the file is stored without
  // compression.
  EXPECT_EQ(zip.substr(30, 12), "log.txthello");
  EXPECT_EQ(u32At(zip, local_size), 0x02014b50u);
  const size_t end = local_size + central_size;
  EXPECT_EQ(u32At(zip, end), 0x06054b50u);
  // The end record starts at 95; it must give the directory's size, 53, and its offset, 42.
  EXPECT_EQ(u32At(zip, end + 12), central_size);
  EXPECT_EQ(u32At(zip, end + 16), local_size);
}

TEST_F(ZipFileTest, FailsWithoutSourceAndLeavesNoArchive) {
  EXPECT_EQ(LibWebRTC::ZipFile(dir_ + "/missing.log", dir_ + "/logs.zip", ""), -1);
  // Opening fails only if no file was left behind, not even an empty one.
  EXPECT_FALSE(std::ifstream(dir_ + "/logs.zip").good());
  EXPECT_EQ(LibWebRTC::ZipFile("", dir_ + "/logs.zip", ""), -1);
}

TEST_F(ZipFileTest, NamesTheEntryAfterTheSourceByDefault) {
  std::ofstream(dir_ + "/velto.log") << "x";
  ASSERT_EQ(LibWebRTC::ZipFile(dir_ + "/velto.log", dir_ + "/logs.zip", ""), 0);
  // The nine characters after the 30-byte header are the bare file name, without its directory.
  EXPECT_EQ(readAll(dir_ + "/logs.zip").substr(30, 9), "velto.log");
}

}  // namespace
