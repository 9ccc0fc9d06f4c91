// DTMF through the exported functions: digits the host sends as RTP events
// (RFC 4733) to baresip and by SIP INFO to SIPp, paced and timed as the
// module bounds them, and digits baresip and SIPp send that reach the host.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "interop/ExtraEvents.h"
#include "interop/ModuleHost.h"
#include "support/BaresipPeer.h"
#include "support/Sipp.h"

namespace velto_test {
namespace {

using test_support::BaresipPeer;

// The tones of the DTMF events the host heard for the call, in order.
std::vector<std::string> tonesHeard(ModuleHost& host, uint32_t callId) {
  std::vector<std::string> tones;
  for (const CallEvent& event : host.events().callEvents()) {
    if (event.kind == "dtmf" && event.callId == callId) {
      tones.push_back(event.detail);
    }
  }
  return tones;
}

// Waits at most ms until the host heard count DTMF events of the call.
bool waitForTones(ModuleHost& host, uint32_t callId, size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPeerWaitMs);
  while (tonesHeard(host, callId).size() < count) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

class DtmfTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(host.initResult(), 0);
    accId = addDirectAccount(host, freeUdpPort());
    ASSERT_NE(accId, 0u);
  }

  uint32_t connectedCall(const std::string& uri) {
    return velto_test::connectedCall(host, accId, uri);
  }

  ModuleHost host;
  uint32_t accId = 0;
};

TEST_F(DtmfTest, DigitsGoToBaresipAsRtpEvents) {
  BaresipPeer bob(BaresipPeer::Options("bob"));
  ASSERT_TRUE(bob.ready());
  const uint32_t callId = connectedCall(bob.uri());
  ASSERT_EQ(Call_SendDtmf(host.module(), callId, "1x2#", 100, 70, 0), 0);
  for (const char digit : std::string("12#")) {
    EXPECT_TRUE(bob.waitForDtmf(digit)) << digit;
  }
  EXPECT_EQ(bob.receivedDtmf(), "12#");
}

// Each key reaches the host once with its RFC 4733 event number.
TEST_F(DtmfTest, DigitsFromBaresipReachTheHost) {
  BaresipPeer bob(BaresipPeer::Options("bob"));
  ASSERT_TRUE(bob.ready());
  const uint32_t callId = connectedCall(bob.uri());
  for (const char* digit : {"1", "2", "#"}) {
    ASSERT_TRUE(bob.sendDtmf(digit));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  ASSERT_TRUE(waitForTones(host, callId, 3));
  EXPECT_EQ(tonesHeard(host, callId), (std::vector<std::string>{"1", "2", "11"}));
}

TEST_F(DtmfTest, DigitsFromSippByInfoReachTheHost) {
  auto bob = test_support::startSipp(sippScenario("module/callee_sends_dtmf_info.xml"), "u1");
  ASSERT_TRUE(bob);
  const uint32_t callId = connectedCall("sip:bob@127.0.0.1:" + std::to_string(bob.port));
  EXPECT_EQ(bob.process->waitForExit(kPeerWaitMs), 0);  // each INFO was answered 200
  ASSERT_TRUE(waitForTones(host, callId, 3));
  EXPECT_EQ(tonesHeard(host, callId), (std::vector<std::string>{"1", "2", "11"}));
}

// One INFO logged by SIPp: when it came (SIPp's clock, ms), the signal and
// its duration.
struct LoggedInfo {
  long clockMs;
  std::string signal;
  int durationMs;
};

std::vector<LoggedInfo> loggedInfos(const std::string& logPath) {
  std::ifstream log(logPath);
  std::vector<LoggedInfo> infos;
  std::string word;
  while (log >> word) {
    LoggedInfo info{};
    if (word == "INFO" && log >> info.clockMs >> info.signal >> info.durationMs) {
      infos.push_back(info);
    }
  }
  return infos;
}

// SIPp stamps a message with the clock its loop read last, which may lag
// the arrival by a few milliseconds.
constexpr long kSippClockSlackMs = 10;

struct InfoCase {
  const char* name;
  uint16_t durationMs;
  uint16_t gapMs;
  int sentDurationMs;  // as the module bounds it
  int sentGapMs;
};

class DtmfInfoTest : public DtmfTest, public ::testing::WithParamInterface<InfoCase> {};

const InfoCase kInfoCases[] = {
    {"AsAsked", 120, 250, 120, 250},
    {"ShortTimesRaised", 10, 10, 50, 30},
    {"LongTimesLowered", 6000, 900, 5000, 500},
};

// One INFO per digit, each after the gap the module keeps (the first one
// too, so the gap lies between any two); the duration goes in the body.
TEST_P(DtmfInfoTest, OneInfoPerDigitOneGapApart) {
  const InfoCase& c = GetParam();
  const std::string logPath = "/tmp/velto-dtmf-info-" + std::to_string(::getpid()) + ".log";
  auto bob = test_support::startSipp(sippScenario("module/callee_takes_dtmf_info.xml"), "u1",
                                     {"-trace_logs", "-log_file", logPath});
  ASSERT_TRUE(bob);
  const uint32_t callId = connectedCall("sip:bob@127.0.0.1:" + std::to_string(bob.port));
  ASSERT_EQ(Call_SendDtmf(host.module(), callId, "12#", c.durationMs, c.gapMs, 1), 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPeerWaitMs);
  while (loggedInfos(logPath).size() < 3 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(Call_Bye(host.module(), callId), 0);
  EXPECT_EQ(bob.process->waitForExit(kPeerWaitMs), 0);
  const std::vector<LoggedInfo> infos = loggedInfos(logPath);
  std::remove(logPath.c_str());
  ASSERT_EQ(infos.size(), 3u);
  const char* signals[] = {"1", "2", "#"};
  for (size_t i = 0; i < infos.size(); ++i) {
    EXPECT_EQ(infos[i].signal, signals[i]);
    EXPECT_EQ(infos[i].durationMs, c.sentDurationMs);
    if (i > 0) {
      const long gap = infos[i].clockMs - infos[i - 1].clockMs;
      EXPECT_GE(gap, c.sentGapMs - kSippClockSlackMs) << "between INFO " << i << " and " << i + 1;
      // Below the gap asked for when the module lowered it.
      if (c.gapMs > c.sentGapMs) {
        EXPECT_LT(gap, c.gapMs) << "between INFO " << i << " and " << i + 1;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Times, DtmfInfoTest, ::testing::ValuesIn(kInfoCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velto_test
