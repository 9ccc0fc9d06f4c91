// Transfers through the exported functions: blind and attended transfers
// the host asks for (baresip as the transferee, baresip or SIPp as the
// target), a ringing call redirected, the REFERs of a SIPp peer that make
// the module call a third party, and REFERs outside any dialog.

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "interop/ExtraEvents.h"
#include "interop/ModuleHost.h"
#include "support/BaresipPeer.h"
#include "support/LoopbackPorts.h"
#include "support/Sipp.h"

namespace velto_test {
namespace {

using test_support::BaresipPeer;

std::string sipAddress(const std::string& user, int port) {
  return "sip:" + user + "@127.0.0.1:" + std::to_string(port);
}

// A number of the call's statistics, summed over its RTP streams of the
// type ("inbound-rtp", "outbound-rtp").
double statOf(ModuleHost& host, uint32_t callId, const std::string& type, const std::string& name) {
  char buffer[16384];
  uint32_t length = sizeof buffer;
  if (Call_GetStats(host.module(), callId, buffer, &length) != 0 || length > sizeof buffer) {
    return -1;
  }
  const nlohmann::json stats = nlohmann::json::parse(std::string(buffer, length), nullptr, false);
  double sum = 0;
  for (const auto& report : stats.is_array() ? stats : nlohmann::json::array()) {
    if (report.value("type", "") == type && report.contains(name)) {
      sum += report[name].get<double>();
    }
  }
  return sum;
}

// Whether RTP flows both ways on the call: its packet counts grow.
bool audioFlows(ModuleHost& host, uint32_t callId) {
  const double received = statOf(host, callId, "inbound-rtp", "packetsReceived");
  const double sent = statOf(host, callId, "outbound-rtp", "packetsSent");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPeerWaitMs);
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (statOf(host, callId, "inbound-rtp", "packetsReceived") > received &&
        statOf(host, callId, "outbound-rtp", "packetsSent") > sent) {
      return true;
    }
  }
  return false;
}

bool waitUntilUnknown(ModuleHost& host, uint32_t callId) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPeerWaitMs);
  while (!callUnknown(host, callId)) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

class TransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(host.initResult(), 0);
    listenToTransfersAndMessages(host);
    accId = addDirectAccount(host, localPort);
    ASSERT_NE(accId, 0u);
  }

  ModuleHost host;
  const uint16_t localPort = freeUdpPort();
  uint32_t accId = 0;
};

// B is referred to C (REFER, RFC 3515), calls C and reports success by its
// NOTIFY's sipfrag; the module then ends its own call with B.
TEST_F(TransferTest, BlindTransferHandsTheCallToTheTarget) {
  BaresipPeer bob(BaresipPeer::Options("bob"));
  BaresipPeer carol(BaresipPeer::Options("carol"));
  ASSERT_TRUE(bob.ready());
  ASSERT_TRUE(carol.ready());
  const uint32_t callId = connectedCall(host, accId, bob.uri());
  ASSERT_NE(callId, 0u);

  ASSERT_EQ(Call_TransferBlind(host.module(), callId, carol.uri().c_str()), 0);
  EXPECT_EQ(Call_TransferBlind(host.module(), callId, carol.uri().c_str()),
            VELTO_ERR_REFER_PENDING);
  const auto established = carol.waitForEvent("CALL_ESTABLISHED");
  ASSERT_TRUE(established);
  EXPECT_EQ(established->peerUri.rfind("sip:bob@127.0.0.1:", 0), 0u) << established->peerUri;
  CallEvent transferred;
  ASSERT_TRUE(host.events().waitForCall("transferred", callId, &transferred, kPeerWaitMs));
  EXPECT_EQ(transferred.detail, "0");
  ASSERT_TRUE(host.events().waitForCall("terminated", callId, nullptr, kPeerWaitMs));
}

// RFC 3261 section 21.3.3: an unanswered call is redirected with the
// target as the only Contact; the host hears success, then the call's end.
TEST_F(TransferTest, ARingingCallIsRedirectedWith302) {
  auto caller = test_support::startSipp(sippScenario("module/caller_redirected.xml"), "u1",
                                        {"127.0.0.1:" + std::to_string(localPort), "-s", "alice"});
  ASSERT_TRUE(caller);
  const uint32_t callId = host.events().waitForIncoming(0, kPeerWaitMs);
  ASSERT_NE(callId, 0u);
  ASSERT_EQ(Call_TransferBlind(host.module(), callId, "sip:carol@127.0.0.1:5999"), 0);
  EXPECT_EQ(caller.process->waitForExit(kPeerWaitMs), 0);
  CallEvent transferred;
  ASSERT_TRUE(host.events().waitForCall("transferred", callId, &transferred, kPeerWaitMs));
  EXPECT_EQ(transferred.detail, "0");
  ASSERT_TRUE(host.events().waitForCall("terminated", callId, nullptr, kPeerWaitMs));
}

// What the target's log says its INVITE's Replaces names: the call id
// ("call-id") and the tags. A Replaces header separates them with ";" and
// "="; baresip 1.0 leaves the Refer-To's escaped Replaces in its request
// URI, with "?" for both: any of them separates here.
std::map<std::string, std::string> loggedReplaces(const std::string& logPath) {
  std::ifstream log(logPath);
  std::string line;
  std::map<std::string, std::string> named;
  while (std::getline(log, line)) {
    const size_t at = line.find("Replaces: ");
    if (at == std::string::npos) {
      continue;
    }
    std::vector<std::string> tokens(1);
    for (size_t i = at + 10; i < line.size() && line[i] != '\r'; ++i) {
      const bool escaped = line.compare(i, 3, "%3B") == 0 || line.compare(i, 3, "%3D") == 0;
      if (escaped || std::string(";?=&").find(line[i]) != std::string::npos) {
        tokens.emplace_back();
        i += escaped ? 2 : 0;
      } else {
        tokens.back() += line[i];
      }
    }
    named["call-id"] = tokens.front();
    for (size_t i = 1; i + 1 < tokens.size(); ++i) {
      if (tokens[i] == "to-tag" || tokens[i] == "from-tag") {
        named[tokens[i]] = tokens[i + 1];
      }
    }
  }
  return named;
}

// A header of the last message the call received (its 200 OK).
std::string headerOf(ModuleHost& host, uint32_t callId, const char* name) {
  char value[512];
  uint32_t length = sizeof value;
  if (Call_GetSipHeader(host.module(), callId, name, value, &length) != 0) {
    return std::string();
  }
  return std::string(value, std::min<uint32_t>(length, sizeof value));
}

std::string tagOf(const std::string& party) {
  const size_t at = party.find("tag=");
  return at == std::string::npos ? std::string()
                                 : party.substr(at + 4, party.find(';', at) - at - 4);
}

// B is referred to C with a Replaces naming our dialog with C (RFC 3891):
// C takes B's call in place of ours and ends ours; the module ends its call
// with B on the transfer's success.
TEST_F(TransferTest, AttendedTransferReplacesTheConsultationCall) {
  const std::string logPath = "/tmp/velto-replaced-" + std::to_string(::getpid()) + ".log";
  BaresipPeer bob(BaresipPeer::Options("bob"));
  ASSERT_TRUE(bob.ready());
  auto carol = test_support::startSipp(sippScenario("module/callee_replaced.xml"), "u1",
                                       {"-m", "2", "-trace_logs", "-log_file", logPath});
  ASSERT_TRUE(carol);
  const uint32_t transferred = connectedCall(host, accId, bob.uri());
  ASSERT_NE(transferred, 0u);
  const uint32_t consultation = connectedCall(host, accId, sipAddress("carol", carol.port));
  ASSERT_NE(consultation, 0u);
  const std::string callIdHeader = headerOf(host, consultation, "Call-ID");
  const std::string ourTag = tagOf(headerOf(host, consultation, "From"));
  const std::string carolTag = tagOf(headerOf(host, consultation, "To"));

  ASSERT_EQ(Call_TransferAttended(host.module(), transferred, consultation), 0);
  EXPECT_EQ(Call_TransferAttended(host.module(), consultation, transferred),
            VELTO_ERR_REFER_PENDING);
  CallEvent outcome;
  ASSERT_TRUE(host.events().waitForCall("transferred", transferred, &outcome, kPeerWaitMs));
  EXPECT_EQ(outcome.detail, "0");
  EXPECT_EQ(carol.process->waitForExit(kPeerWaitMs), 0);
  EXPECT_TRUE(waitUntilUnknown(host, transferred));
  EXPECT_TRUE(waitUntilUnknown(host, consultation));

  const std::map<std::string, std::string> replaces = loggedReplaces(logPath);
  std::remove(logPath.c_str());
  EXPECT_EQ(replaces.count("call-id") ? replaces.at("call-id") : "", callIdHeader);
  EXPECT_EQ(replaces.count("to-tag") ? replaces.at("to-tag") : "", carolTag);
  EXPECT_EQ(replaces.count("from-tag") ? replaces.at("from-tag") : "", ourTag);
}

struct ReferredCase {
  const char* name;
  const char* scenario;
};

class TransferredTest : public TransferTest, public ::testing::WithParamInterface<ReferredCase> {};

const ReferredCase kReferred[] = {
    {"WithSubscription", "module/referrer.xml"},
    {"WithoutSubscription", "module/referrer_nosub.xml"},
};

// The peer refers us to C: we answer 202, call C under a new id that the
// host hears of as related to the old one, end the old call once C answers,
// and the new call carries audio.
TEST_P(TransferredTest, TheNewCallTakesOverWithAudio) {
  BaresipPeer carol(BaresipPeer::Options("carol"));
  ASSERT_TRUE(carol.ready());
  auto bob = test_support::startSipp(
      sippScenario(GetParam().scenario), "u1",
      {"127.0.0.1:" + std::to_string(localPort), "-s", "alice", "-key", "target", carol.uri()});
  ASSERT_TRUE(bob);
  const uint32_t old = host.events().waitForIncoming(0, kPeerWaitMs);
  ASSERT_NE(old, 0u);
  ASSERT_EQ(Call_Accept(host.module(), old, 0), 0);

  CallEvent redirected;
  ASSERT_TRUE(host.events().waitForCall("redirected", old, &redirected, kPeerWaitMs));
  const uint32_t newCall = static_cast<uint32_t>(std::stoul(redirected.detail));
  EXPECT_NE(newCall, old);
  EXPECT_EQ(redirected.detail.substr(redirected.detail.find(' ') + 1), carol.uri());
  ASSERT_TRUE(carol.waitForEvent("CALL_ESTABLISHED"));
  ASSERT_TRUE(host.events().waitForCall("connected", newCall, nullptr, kPeerWaitMs));
  EXPECT_EQ(bob.process->waitForExit(kPeerWaitMs), 0);
  ASSERT_TRUE(host.events().waitForCall("terminated", old, nullptr, kPeerWaitMs));
  EXPECT_TRUE(audioFlows(host, newCall));
  EXPECT_FALSE(host.events().waitForCall("terminated", newCall, nullptr, 0));
}

INSTANTIATE_TEST_SUITE_P(Refers, TransferredTest, ::testing::ValuesIn(kReferred),
                         [](const auto& info) { return std::string(info.param.name); });

// RFC 4538: a REFER outside the call whose Target-Dialog names it (the tags
// as the peer sees the dialog) transfers that call as an in-dialog REFER
// would.
TEST_F(TransferTest, AReferOutsideTheCallThatNamesItTransfersIt) {
  BaresipPeer bob(BaresipPeer::Options("bob"));
  BaresipPeer carol(BaresipPeer::Options("carol"));
  ASSERT_TRUE(bob.ready());
  ASSERT_TRUE(carol.ready());
  const uint32_t old = connectedCall(host, accId, bob.uri());
  ASSERT_NE(old, 0u);
  const std::string target = headerOf(host, old, "Call-ID") +
                             ";local-tag=" + tagOf(headerOf(host, old, "To")) +
                             ";remote-tag=" + tagOf(headerOf(host, old, "From"));
  auto referrer = test_support::startSipp(
      sippScenario("call/ood_refer_target_dialog.xml"), "u1",
      {"127.0.0.1:" + std::to_string(localPort), "-s", "alice", "-key", "target", target, "-key",
       "carolport", std::to_string(carol.sipPort())});
  ASSERT_TRUE(referrer);
  EXPECT_EQ(referrer.process->waitForExit(kPeerWaitMs), 0);
  CallEvent redirected;
  ASSERT_TRUE(host.events().waitForCall("redirected", old, &redirected, kPeerWaitMs));
  const uint32_t newCall = static_cast<uint32_t>(std::stoul(redirected.detail));
  ASSERT_TRUE(host.events().waitForCall("connected", newCall, nullptr, kPeerWaitMs));
  ASSERT_TRUE(host.events().waitForCall("terminated", old, nullptr, kPeerWaitMs));
  EXPECT_TRUE(carol.waitForEvent("CALL_ESTABLISHED"));
}

struct PendingReferCase {
  const char* name;
  const char* scenario;
};

class PendingReferTest : public TransferTest,
                         public ::testing::WithParamInterface<PendingReferCase> {};

const PendingReferCase kPendingRefers[] = {
    {"WithoutSubscription", "call/ood_refer_nosub.xml"},
    {"WithSubscription", "call/ood_refer_sub.xml"},
};

// A REFER outside any call that names none: the host has no way to take
// it, so it is declined (603) at once instead of after the 16 s that call
// control would wait, and no call of it is left behind.
TEST_P(PendingReferTest, AReferThatNoCallTakesIsDeclinedAtOnce) {
  const auto sent = std::chrono::steady_clock::now();
  auto referrer = test_support::startSipp(sippScenario(GetParam().scenario), "u1",
                                          {"127.0.0.1:" + std::to_string(localPort), "-s", "alice",
                                           "-key", "code", "603", "-key", "carolport", "5999"});
  ASSERT_TRUE(referrer);
  EXPECT_EQ(referrer.process->waitForExit(kPeerWaitMs), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(5));
  // The waiting leg had the first call id; the module never kept it.
  EXPECT_TRUE(callUnknown(host, 201));
  EXPECT_TRUE(host.events().callEvents().empty());
}

INSTANTIATE_TEST_SUITE_P(OutOfDialog, PendingReferTest, ::testing::ValuesIn(kPendingRefers),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velto_test
