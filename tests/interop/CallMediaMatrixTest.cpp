// Calls with audio through the exported functions against baresip on
// loopback, both ways, over every media set-up an account can choose: PCMU
// and Opus, RTCP multiplexed or not, SDES, DTLS-SRTP without ICE, ICE with
// DTLS, and relayed through coturn with and without ICE. Each call checks
// what the host sees: audio both ways (our tone in baresip's recording,
// baresip's in ours), each call event exactly once, the statistics naming
// the codec, our hold (sendonly from the real address on the wire, the
// peer's media stopping and coming back), the peer's hold, and the end from
// either side. Besides, a plain offer to an account that takes SDES only is
// refused with 488.

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "interop/CallPeers.h"
#include "interop/ModuleHost.h"
#include "support/BaresipPeer.h"
#include "support/LoopbackCapture.h"
#include "support/NetNamespace.h"
#include "support/ToneWav.h"

namespace velto_test {
namespace {

using test_support::BaresipPeer;
using test_support::MediaEncryption;

enum class Side { Us, Baresip };
enum class Relay { None, TurnWithIce, TurnWithoutIce };

struct MediaCase {
  const char* name;
  Side caller;
  Side ender;
  std::vector<uint8_t> ourCodecs;
  const char* baresipCodecs;
  uint8_t secureMode;
  MediaEncryption baresipEncryption;
  bool ice;
  bool rtcpMux;
  Relay relay;
  // The codec the statistics name ("PCMU", "opus").
  const char* codec;
};

// How many RTP packets the call has received, as Call_GetStats reports them;
// none when the statistics name no received stream.
std::optional<int64_t> packetsReceived(ModuleHost& host, uint32_t callId) {
  const nlohmann::json stats = nlohmann::json::parse(host.callStats(callId), nullptr, false);
  if (!stats.is_array()) {
    return std::nullopt;
  }
  for (const nlohmann::json& stream : stats) {
    if (stream.value("type", "") == "inbound-rtp" && stream.contains("packetsReceived")) {
      return stream["packetsReceived"].get<int64_t>();
    }
  }
  return std::nullopt;
}

// Whether the received count grows (or stands still) between two readings
// `gap` apart, the first taken after `settle`.
bool mediaFlows(ModuleHost& host, uint32_t callId, std::chrono::milliseconds settle,
                std::chrono::milliseconds gap) {
  std::this_thread::sleep_for(settle);
  const std::optional<int64_t> before = packetsReceived(host, callId);
  std::this_thread::sleep_for(gap);
  const std::optional<int64_t> after = packetsReceived(host, callId);
  return before && after && *after > *before;
}

// Whether the received count grows within a few seconds (a sanitizer build
// on a loaded machine takes its time).
bool mediaResumes(ModuleHost& host, uint32_t callId) {
  const std::optional<int64_t> before = packetsReceived(host, callId);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (before && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::optional<int64_t> now = packetsReceived(host, callId);
    if (now && *now > *before) {
      return true;
    }
  }
  return false;
}

class CallMediaMatrixTest : public ::testing::TestWithParam<MediaCase> {
 protected:
  void run();
  uint32_t establish(ModuleHost& host, uint32_t accId, BaresipPeer& baresip, uint16_t ourPort);
  void checkAudio(ModuleHost& host, uint32_t callId, BaresipPeer& baresip);
  void checkStats(ModuleHost& host, uint32_t callId);
  void checkRelayed(test_support::LoopbackCapture& capture, const TurnServer& turn,
                    uint16_t ourPort);
  void checkOurHold(ModuleHost& host, uint32_t callId, BaresipPeer& baresip,
                    test_support::LoopbackCapture& capture);
  void checkPeerHold(ModuleHost& host, uint32_t callId, BaresipPeer& baresip);
  void end(ModuleHost& host, uint32_t callId, BaresipPeer& baresip);
  void checkEventsOnce(ModuleHost& host, uint32_t callId);
};

uint32_t CallMediaMatrixTest::establish(ModuleHost& host, uint32_t accId, BaresipPeer& baresip,
                                        uint16_t ourPort) {
  uint32_t callId = 0;
  if (GetParam().caller == Side::Us) {
    EXPECT_EQ(host.call(accId, "baresip", &callId), 0);
  } else {
    EXPECT_TRUE(baresip.dial("sip:alice@127.0.0.1:" + std::to_string(ourPort)));
    callId = host.events().waitForIncoming(0, BaresipPeer::kWaitMs);
    EXPECT_NE(callId, 0u) << "no incoming call";
    EXPECT_EQ(Call_Accept(host.module(), callId, 0), 0);
  }
  if (callId == 0 ||
      !host.events().waitForCall("connected", callId, nullptr, BaresipPeer::kWaitMs)) {
    return 0;
  }
  return baresip.waitForEvent("CALL_ESTABLISHED") ? callId : 0;
}

// Our tone is the DTMF 5 of Call_PlayTone (770 + 1336 Hz); baresip plays
// 1500 Hz. baresip records from the start of the call, we from when asked.
void CallMediaMatrixTest::checkAudio(ModuleHost& host, uint32_t callId, BaresipPeer& baresip) {
  uint32_t player = 0;
  ASSERT_EQ(Call_PlayTone(host.module(), callId, "5", 0, &player), 0);
  const std::string heard = host.dir() + "/heard.wav";
  ASSERT_EQ(Call_RecordFile(host.module(), callId, heard.c_str()), 0);
  EXPECT_TRUE(waitForWav(heard, kRecordedSeconds)) << "we recorded too little";
  EXPECT_TRUE(baresip.waitForRecording(kRecordedSeconds + 0.5)) << "baresip recorded too little";
  EXPECT_EQ(Call_StopRecordFile(host.module(), callId), 0);
  EXPECT_EQ(Call_StopPlayFile(host.module(), player), 0);

  int rate = 0;
  // Its last half second: media through a relay may start late.
  std::vector<int16_t> ours = test_support::readMonoWav(heard, rate);
  ours.erase(ours.begin(), ours.end() - std::min<ptrdiff_t>(ours.size(), rate / 2));
  EXPECT_GT(test_support::findTone(ours, rate, kPeerToneHz).presentFraction, 0.5)
      << "we hear baresip";
  const std::vector<int16_t> theirs = test_support::readMonoWav(baresip.recordingPath(), rate);
  EXPECT_GT(test_support::findTone(theirs, rate, kOurToneHz, 20, -50).presentFraction, 0.2)
      << "baresip hears us";
}

// An account with TURN and ICE names its relayed address among its
// candidates; one without ICE offers only that, so its media cross coturn.
void CallMediaMatrixTest::checkRelayed(test_support::LoopbackCapture& capture,
                                       const TurnServer& turn, uint16_t ourPort) {
  if (GetParam().relay == Relay::TurnWithIce) {
    const auto withRelay = capture.datagrams([ourPort](const test_support::CapturedDatagram& d) {
      return d.sourcePort == ourPort && d.payload.find(" typ relay") != std::string::npos;
    });
    EXPECT_FALSE(withRelay.empty()) << "our SDP names no relayed candidate";
    return;
  }
  const auto relayed = capture.datagrams([&turn](const test_support::CapturedDatagram& d) {
    return d.sourcePort == turn.port() || d.destinationPort == turn.port();
  });
  // A second of audio both ways is some 100 packets.
  EXPECT_GT(relayed.size(), 100u) << "the media did not cross coturn";
}

void CallMediaMatrixTest::checkStats(ModuleHost& host, uint32_t callId) {
  const std::string text = host.callStats(callId);
  const nlohmann::json stats = nlohmann::json::parse(text, nullptr, false);
  ASSERT_TRUE(stats.is_array()) << text;
  bool found = false;
  for (const nlohmann::json& stream : stats) {
    if (stream.value("type", "") != "inbound-rtp") {
      continue;
    }
    found = true;
    EXPECT_GT(stream.value("packetsReceived", 0), 0) << text;
    const std::string mimeType =
        stream.value("codec", nlohmann::json::object()).value("mimeType", "");
    EXPECT_EQ(mimeType, std::string("audio/") + GetParam().codec) << text;
  }
  EXPECT_TRUE(found) << "no received stream in " << text;
}

// Our hold goes out as a re-INVITE with sendonly from the address the media
// really use (never 0.0.0.0 or port 0 or 9); baresip answers recvonly and
// stops within a second; the resume brings its media back.
void CallMediaMatrixTest::checkOurHold(ModuleHost& host, uint32_t callId, BaresipPeer& baresip,
                                       test_support::LoopbackCapture& capture) {
  ASSERT_EQ(Call_Hold(host.module(), callId), 0);
  CallEvent held;
  ASSERT_TRUE(host.events().waitForCallCount("held", callId, 1, &held, BaresipPeer::kWaitMs));
  EXPECT_EQ(held.detail, std::to_string(VELTO_HOLD_LOCAL));
  const std::string holdOffer = capture.waitForSipRequest("INVITE", baresip.sipPort(), "a=sendonly",
                                                          std::chrono::milliseconds(2000));
  ASSERT_FALSE(holdOffer.empty()) << "no re-INVITE with sendonly on the wire";
  EXPECT_EQ(holdOffer.find("0.0.0.0"), std::string::npos) << holdOffer;
  std::smatch port;
  ASSERT_TRUE(std::regex_search(holdOffer, port, std::regex("m=audio ([0-9]+) "))) << holdOffer;
  EXPECT_NE(port[1], "0");
  EXPECT_NE(port[1], "9");
  EXPECT_FALSE(
      mediaFlows(host, callId, std::chrono::milliseconds(1000), std::chrono::milliseconds(500)))
      << "baresip still sends a second after our hold";

  ASSERT_EQ(Call_Hold(host.module(), callId), 0);
  ASSERT_TRUE(host.events().waitForCallCount("held", callId, 2, &held, BaresipPeer::kWaitMs));
  EXPECT_EQ(held.detail, std::to_string(VELTO_HOLD_NONE));
  EXPECT_TRUE(mediaResumes(host, callId)) << "baresip's media did not come back after our resume";
}

void CallMediaMatrixTest::checkPeerHold(ModuleHost& host, uint32_t callId, BaresipPeer& baresip) {
  const size_t before = host.events().countCall("held", callId);
  ASSERT_TRUE(baresip.hold());
  CallEvent held;
  ASSERT_TRUE(
      host.events().waitForCallCount("held", callId, before + 1, &held, BaresipPeer::kWaitMs));
  EXPECT_EQ(held.detail, std::to_string(VELTO_HOLD_REMOTE));
  ASSERT_TRUE(baresip.resume());
  ASSERT_TRUE(
      host.events().waitForCallCount("held", callId, before + 2, &held, BaresipPeer::kWaitMs));
  EXPECT_EQ(held.detail, std::to_string(VELTO_HOLD_NONE));
}

void CallMediaMatrixTest::end(ModuleHost& host, uint32_t callId, BaresipPeer& baresip) {
  if (GetParam().ender == Side::Us) {
    EXPECT_EQ(Call_Bye(host.module(), callId), 0);
  } else {
    EXPECT_TRUE(baresip.hangup());
  }
  EXPECT_TRUE(host.events().waitForCall("terminated", callId, nullptr, BaresipPeer::kWaitMs));
  EXPECT_TRUE(baresip.waitForEvent("CALL_CLOSED"));
}

// The host hears each event of the call once (a provisional response once
// per status); the first RTP packet, which the host is not told of, once in
// the log.
void CallMediaMatrixTest::checkEventsOnce(ModuleHost& host, uint32_t callId) {
  EventLog& events = host.events();
  EXPECT_EQ(events.countCall("incoming", callId), GetParam().caller == Side::Us ? 0u : 1u);
  EXPECT_EQ(events.countCall("connected", callId), 1u);
  EXPECT_EQ(events.countCall("terminated", callId), 1u);
  std::vector<std::string> proceeding;
  for (const CallEvent& event : events.callEvents(callId)) {
    if (event.kind == "proceeding") {
      EXPECT_EQ(std::count(proceeding.begin(), proceeding.end(), event.detail), 0)
          << event.detail << " twice";
      proceeding.push_back(event.detail);
    }
  }
  EXPECT_EQ(proceeding.empty(), GetParam().caller == Side::Baresip);
  EXPECT_TRUE(host.waitForLogCount("OnFirstPacketReceived call:" + std::to_string(callId), 1));
}

void CallMediaMatrixTest::run() {
  const MediaCase& c = GetParam();
  // Under ThreadSanitizer the relayed rows are skipped: libnice sends through
  // a TURN relay from the media thread under its agent lock, a GMutex the
  // sanitizer cannot see (GLib and libnice are not built with it), and each
  // relayed packet's signing and slice allocation is reported as a race with
  // the network thread. The normal and address-sanitizer stages run them.
  if (c.relay != Relay::None && kThreadSanitizer) {
    GTEST_SKIP() << "relayed media under ThreadSanitizer: libnice's locks are invisible to it";
  }
  if (c.ice) {
    ASSERT_TRUE(givePeersAnAddress());
  }
  std::optional<TurnServer> turn;
  if (c.relay != Relay::None) {
    turn.emplace();
    ASSERT_TRUE(turn->ready()) << "coturn did not start";
  }
  test_support::LoopbackCapture capture;
  ASSERT_EQ(capture.whyNot(), "");
  test_support::BaresipOptions options;
  options.audioCodecs = c.baresipCodecs;
  options.encryption = c.baresipEncryption;
  options.ice = c.ice;
  options.rtcpMux = c.rtcpMux;
  options.toneHz = kPeerToneHz;
  options.record = true;
  BaresipPeer baresip(options);
  ASSERT_TRUE(baresip.ready());

  ModuleHost host;
  ASSERT_EQ(host.initResult(), 0);
  const uint16_t ourPort = freeUdpPort();
  AccData* acc = directAccount("127.0.0.1:" + std::to_string(baresip.sipPort()), ourPort);
  setMedia(acc, MediaSetup{c.ourCodecs, c.secureMode, c.ice, c.rtcpMux});
  if (turn) {
    turn->configure(acc);
  }
  uint32_t accId = 0;
  ASSERT_EQ(Account_Add(host.module(), acc, &accId), 0);
  ASSERT_TRUE(waitForAccountAddress(host));

  const uint32_t callId = establish(host, accId, baresip, ourPort);
  ASSERT_NE(callId, 0u) << "the call was not established";
  checkAudio(host, callId, baresip);
  if (turn) {
    checkRelayed(capture, *turn, ourPort);
  }
  checkStats(host, callId);
  checkOurHold(host, callId, baresip, capture);
  checkPeerHold(host, callId, baresip);
  end(host, callId, baresip);
  checkEventsOnce(host, callId);
}

void PrintTo(const MediaCase& c, std::ostream* out) {
  *out << c.name;
}

TEST_P(CallMediaMatrixTest, AudioEventsHoldAndEnd) {
  run();
}

const std::vector<uint8_t> kPcmu = {VELTO_CODEC_PCMU, VELTO_CODEC_TELEPHONE_EVENT};
const std::vector<uint8_t> kOpus = {VELTO_CODEC_OPUS, VELTO_CODEC_TELEPHONE_EVENT};
constexpr uint8_t kPlain = VELTO_SECURE_MEDIA_DISABLED;
constexpr uint8_t kSdes = VELTO_SECURE_MEDIA_SDES_SRTP;
constexpr uint8_t kDtls = VELTO_SECURE_MEDIA_DTLS_SRTP;

INSTANTIATE_TEST_SUITE_P(
    Baresip, CallMediaMatrixTest,
    ::testing::Values(
        MediaCase{"WeCallPcmu", Side::Us, Side::Us, kPcmu, "pcmu", kPlain, MediaEncryption::None,
                  false, false, Relay::None, "PCMU"},
        MediaCase{"BaresipCallsPcmuMux", Side::Baresip, Side::Baresip, kPcmu, "pcmu", kPlain,
                  MediaEncryption::None, false, true, Relay::None, "PCMU"},
        MediaCase{"WeCallOpusMux", Side::Us, Side::Baresip, kOpus, "opus/48000/2", kPlain,
                  MediaEncryption::None, false, true, Relay::None, "opus"},
        MediaCase{"BaresipCallsOpus", Side::Baresip, Side::Us, kOpus, "opus/48000/2", kPlain,
                  MediaEncryption::None, false, false, Relay::None, "opus"},
        MediaCase{"WeCallSdes", Side::Us, Side::Us, kPcmu, "pcmu", kSdes,
                  MediaEncryption::SrtpMandatory, false, false, Relay::None, "PCMU"},
        MediaCase{"BaresipCallsSdes", Side::Baresip, Side::Baresip, kOpus, "opus/48000/2", kSdes,
                  MediaEncryption::SrtpMandatory, false, true, Relay::None, "opus"},
        MediaCase{"WeCallDtls", Side::Us, Side::Baresip, kOpus, "opus/48000/2", kDtls,
                  MediaEncryption::DtlsSrtp, false, true, Relay::None, "opus"},
        MediaCase{"BaresipCallsDtls", Side::Baresip, Side::Us, kPcmu, "pcmu", kDtls,
                  MediaEncryption::DtlsSrtp, false, false, Relay::None, "PCMU"},
        MediaCase{"WeCallIceDtls", Side::Us, Side::Us, kOpus, "opus/48000/2", kDtls,
                  MediaEncryption::DtlsSrtp, true, true, Relay::None, "opus"},
        MediaCase{"BaresipCallsIceDtls", Side::Baresip, Side::Baresip, kOpus, "opus/48000/2", kDtls,
                  MediaEncryption::DtlsSrtp, true, true, Relay::None, "opus"},
        MediaCase{"WeCallThroughTurnWithIce", Side::Us, Side::Us, kPcmu, "pcmu", kPlain,
                  MediaEncryption::None, true, true, Relay::TurnWithIce, "PCMU"},
        MediaCase{"BaresipCallsThroughTurnWithoutIce", Side::Baresip, Side::Us, kPcmu, "pcmu",
                  kPlain, MediaEncryption::None, false, false, Relay::TurnWithoutIce, "PCMU"}),
    [](const auto& info) { return std::string(info.param.name); });

// An account that takes SDES only refuses a plain offer with 488, before
// the host hears of the call when it verifies incoming calls, else when the
// host accepts it.
class PlainOfferToSdesAccountTest : public ::testing::TestWithParam<bool> {};

TEST_P(PlainOfferToSdesAccountTest, IsRefusedWith488) {
  const bool verify = GetParam();
  test_support::BaresipOptions options;
  BaresipPeer baresip(options);
  ASSERT_TRUE(baresip.ready());
  ModuleHost host;
  ASSERT_EQ(host.initResult(), 0);
  const uint16_t ourPort = freeUdpPort();
  AccData* acc = directAccount("127.0.0.1:" + std::to_string(baresip.sipPort()), ourPort);
  setMedia(acc, MediaSetup{{VELTO_CODEC_PCMU}, VELTO_SECURE_MEDIA_SDES_SRTP});
  Acc_SetVerifyIncomingCall(acc, verify ? 1 : 0);
  uint32_t accId = 0;
  ASSERT_EQ(Account_Add(host.module(), acc, &accId), 0);
  ASSERT_TRUE(waitForAccountAddress(host));

  ASSERT_TRUE(baresip.dial("sip:alice@127.0.0.1:" + std::to_string(ourPort)));
  if (!verify) {
    const uint32_t callId = host.events().waitForIncoming(0, BaresipPeer::kWaitMs);
    ASSERT_NE(callId, 0u);
    ASSERT_EQ(Call_Accept(host.module(), callId, 0), 0);
    CallEvent terminated;
    ASSERT_TRUE(host.events().waitForCall("terminated", callId, &terminated));
  }
  const std::optional<test_support::BaresipEvent> closed = baresip.waitForEvent("CALL_CLOSED");
  ASSERT_TRUE(closed);
  EXPECT_NE(closed->param.find("488"), std::string::npos) << closed->param;
  if (verify) {
    EXPECT_TRUE(host.events().callEvents().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Calls, PlainOfferToSdesAccountTest, ::testing::Bool(),
                         [](const auto& info) {
                           return std::string(info.param ? "Verified" : "Accepted");
                         });

}  // namespace
}  // namespace velto_test
