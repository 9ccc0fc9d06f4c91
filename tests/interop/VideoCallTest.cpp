// Video calls through the exported functions with baresip, which sends its
// fake source's colour bars in VP8 and decodes ours. The module sends the
// media library's test pattern (its test switch, as a host without a
// camera would), so both pictures are known: the host's renderers count the
// frames and read their size and colours, baresip's snapshot shows what it
// decoded. Incoming video calls are accepted with or without video, and
// upgrades of audio calls to video go both ways.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "interop/CallPeers.h"
#include "interop/ModuleHost.h"
#include "interop/VideoProbe.h"
#include "support/BaresipPeer.h"
#include "support/PngImage.h"
#include "support/WebrtcbinPeer.h"
#include "support/WebrtcbinVideoPeer.h"

namespace velto_test {
namespace {

using test_support::BaresipPeer;

// fakevideo's picture: three upright bars, red, green and blue.
constexpr int kPeerWidth = 352;
constexpr int kPeerHeight = 288;
// The module's capture size when the host sets none.
constexpr int kOurWidth = 640;
constexpr int kOurHeight = 480;
constexpr int kFramesWanted = 15;  // a second of video at 15 fps
constexpr int kVideoWaitMs = 10000;

bool showsPeerBars(const SeenFrame& frame) {
  return looksLike(frame.columns[0], 255, 0, 0) && looksLike(frame.columns[4], 0, 255, 0) &&
         looksLike(frame.columns[7], 0, 0, 255);
}

// The quadrants of a snapshot, read where VideoProbe reads them.
SeenFrame quadrantsOf(const test_support::RgbImage& image) {
  SeenFrame seen;
  seen.width = image.width;
  seen.height = image.height;
  const int xs[2] = {image.width / 4, 3 * image.width / 4};
  const int ys[2] = {3 * image.height / 8, 3 * image.height / 4};
  for (int quadrant = 0; quadrant < 4; ++quadrant) {
    const uint8_t* pixel = image.at(xs[quadrant % 2], ys[quadrant / 2]);
    seen.quadrants[quadrant] = Rgb{pixel[0], pixel[1], pixel[2]};
  }
  return seen;
}

// The next picture baresip decodes, as it saved it; width 0 when none came
// within 3 s.
SeenFrame peerSnapshot(BaresipPeer& baresip, const std::string& path) {
  ::unlink(path.c_str());
  if (!baresip.snapshotReceived(path)) {
    return SeenFrame{};
  }
  for (int attempt = 0; attempt < 30; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const test_support::RgbImage image = test_support::readPng(path);
    if (image.width != 0) {
      return quadrantsOf(image);
    }
  }
  return SeenFrame{};
}

// The audio packets the call received so far, from its statistics.
int audioPacketsReceived(ModuleHost& host, uint32_t callId) {
  const nlohmann::json stats = nlohmann::json::parse(host.callStats(callId), nullptr, false);
  if (!stats.is_array()) {
    return -1;
  }
  for (const nlohmann::json& entry : stats) {
    if (entry.value("type", "") == "inbound-rtp" && entry.value("mediaType", "") == "audio") {
      return entry.value("packetsReceived", -1);
    }
  }
  return -1;
}

class BaresipVideoTest : public ::testing::Test {
 protected:
  // upgradeMode: the account's answer to a peer's upgrade (3: the host is
  // asked).
  void start(uint8_t upgradeMode = 1) {
    ::setenv("VELTO_VIDEO_TEST_PATTERN", "1", 1);
    host = std::make_unique<ModuleHost>();
    ASSERT_EQ(host->initResult(), 0);
    test_support::BaresipOptions options;
    options.video = true;
    baresip = std::make_unique<BaresipPeer>(options);
    ASSERT_TRUE(baresip->ready());
    AccData* acc = directAccount("127.0.0.1:" + std::to_string(baresip->sipPort()), ourPort);
    Acc_ResetVideoCodecs(acc);
    Acc_AddVideoCodec(acc, VELTO_CODEC_VP8);
    Acc_SetUpgradeToVideoMode(acc, upgradeMode);
    ASSERT_EQ(Account_Add(host->module(), acc, &accId), 0);
    ASSERT_TRUE(waitForAccountAddress(*host));
  }
  void TearDown() override {
    if (callId != 0) {
      EXPECT_EQ(Call_Bye(host->module(), callId), 0);
      EXPECT_TRUE(host->events().waitForCall("terminated", callId));
    }
    baresip.reset();
    host.reset();
    ::unsetenv("VELTO_VIDEO_TEST_PATTERN");
  }

  // A call to baresip, answered, with the host's renderer on it.
  void call(bool withVideo) {
    DestData* dest = Dest_GetDefault();
    Dest_SetExtension(dest, "baresip");
    Dest_SetAccountId(dest, accId);
    Dest_SetVideoCall(dest, withVideo ? 1 : 0);
    ASSERT_EQ(Call_Invite(host->module(), dest, &callId), 0);
    ASSERT_EQ(Call_SetVideoRenderer(host->module(), callId, &received), 0);
    ASSERT_TRUE(host->events().waitForCall("connected", callId, nullptr, kVideoWaitMs));
    ASSERT_TRUE(baresip->waitForEvent("CALL_ESTABLISHED"));
  }
  bool hasVideo() {
    VeltoBool withVideo = 0;
    EXPECT_EQ(Call_GetVideoState(host->module(), callId, &withVideo), 0);
    return withVideo != 0;
  }
  // Whether kFramesWanted more frames of the peer's bars came.
  bool peerVideoArrives() {
    if (!received.waitForFrames(received.count(), kFramesWanted, kVideoWaitMs)) {
      return false;
    }
    const SeenFrame last = received.frames().back();
    EXPECT_EQ(last.width, kPeerWidth);
    EXPECT_EQ(last.height, kPeerHeight);
    return showsPeerBars(last);
  }

  std::unique_ptr<ModuleHost> host;
  std::unique_ptr<BaresipPeer> baresip;
  const uint16_t ourPort = freeUdpPort();
  uint32_t accId = 0;
  uint32_t callId = 0;
  // The host's renderers outlive the module, which may call them until it
  // ends.
  VideoProbe received;
  VideoProbe preview;
};

// Both ways: the host sees baresip's bars, its preview shows the pattern it
// sends, and baresip decodes that pattern; a muted camera sends black.
TEST_F(BaresipVideoTest, Vp8CrossesBothWaysAndAMutedCameraSendsBlack) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_EQ(Call_SetVideoRenderer(host->module(), 0, &preview), 0);
  ASSERT_NO_FATAL_FAILURE(call(true));
  EXPECT_TRUE(hasVideo());
  EXPECT_TRUE(peerVideoArrives());
  ASSERT_TRUE(preview.waitForFrames(0, kFramesWanted, kVideoWaitMs));
  const SeenFrame ours = preview.frames().back();
  EXPECT_EQ(ours.width, kOurWidth);
  EXPECT_EQ(ours.height, kOurHeight);
  EXPECT_TRUE(showsTestPattern(ours));

  const std::string snapshot = host->dir() + "/baresip.png";
  const SeenFrame decoded = peerSnapshot(*baresip, snapshot);
  EXPECT_EQ(decoded.width, kOurWidth);
  EXPECT_EQ(decoded.height, kOurHeight);
  EXPECT_TRUE(showsTestPattern(decoded)) << "baresip decodes our pattern";

  ASSERT_EQ(Call_MuteCam(host->module(), callId, 1), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(isBlack(peerSnapshot(*baresip, snapshot))) << "baresip sees black";
}

// The pattern is the only camera the library lists; a size set before a
// camera is chosen stays with it, and the call sends at that size.
TEST_F(BaresipVideoTest, CaptureParametersSetBeforeTheCameraStayWithIt) {
  ASSERT_NO_FATAL_FAILURE(start());
  int32_t count = 0;
  ASSERT_EQ(Dvc_GetVideoDevices(host->module(), &count), 0);
  EXPECT_EQ(count, 1);
  char name[64] = {};
  char id[64] = {};
  EXPECT_EQ(Dvc_GetVideoDevice(host->module(), 0, name, sizeof name, id, sizeof id), 0);
  EXPECT_NE(name[0], '\0');
  EXPECT_EQ(Dvc_GetVideoDevice(host->module(), 1, name, sizeof name, id, sizeof id),
            VELTO_ERR_BAD_DEVICE_INDEX);
  EXPECT_EQ(Dvc_SetVideoDevice(host->module(), 1), VELTO_ERR_BAD_DEVICE_INDEX);

  VdoData* vdo = Vdo_GetDefault();
  Vdo_SetWidth(vdo, 320);
  Vdo_SetHeight(vdo, 240);
  ASSERT_EQ(Dvc_SetVideoParams(host->module(), vdo), 0);
  ASSERT_EQ(Dvc_SetVideoDevice(host->module(), 0), 0);
  ASSERT_EQ(Call_SetVideoRenderer(host->module(), 0, &preview), 0);
  ASSERT_NO_FATAL_FAILURE(call(true));
  ASSERT_TRUE(preview.waitForFrames(0, kFramesWanted, kVideoWaitMs));
  EXPECT_EQ(preview.frames().back().width, 320);
  EXPECT_EQ(preview.frames().back().height, 240);
  const SeenFrame decoded = peerSnapshot(*baresip, host->dir() + "/baresip.png");
  EXPECT_EQ(decoded.width, 320);
  EXPECT_EQ(decoded.height, 240);
  EXPECT_TRUE(showsTestPattern(decoded));
}

class BaresipAcceptTest : public BaresipVideoTest, public ::testing::WithParamInterface<bool> {};

// baresip's video call, accepted with video, shows its bars; accepted
// without, it stays an audio call.
TEST_P(BaresipAcceptTest, AnIncomingVideoCallIsAcceptedAsTheHostSays) {
  const bool withVideo = GetParam();
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_TRUE(baresip->dial("sip:alice@127.0.0.1:" + std::to_string(ourPort)));
  callId = host->events().waitForIncoming(0, kVideoWaitMs);
  ASSERT_NE(callId, 0u);
  ASSERT_EQ(Call_SetVideoRenderer(host->module(), callId, &received), 0);
  ASSERT_EQ(Call_Accept(host->module(), callId, withVideo ? 1 : 0), 0);
  ASSERT_TRUE(host->events().waitForCall("connected", callId, nullptr, kVideoWaitMs));
  EXPECT_EQ(hasVideo(), withVideo);
  if (withVideo) {
    EXPECT_TRUE(peerVideoArrives());
  } else {
    EXPECT_FALSE(received.waitForFrames(0, 1, 1000)) << "no video without it";
  }
}

INSTANTIATE_TEST_SUITE_P(Answers, BaresipAcceptTest, ::testing::Bool(), [](const auto& info) {
  return std::string(info.param ? "WithVideo" : "WithoutVideo");
});

// Who asks for video once the call is connected, and again after a refusal.
enum class Asker { kNobody, kPeer, kHost };

struct UpgradeCase {
  const char* name;
  Asker first;
  bool accepted;
  Asker again;  // after a refused upgrade
};

class BaresipUpgradeTest : public BaresipVideoTest,
                           public ::testing::WithParamInterface<UpgradeCase> {
 protected:
  // The peer offers video and the host answers, or the host offers it.
  void askForVideo(Asker asker, bool accepted) {
    if (asker == Asker::kPeer) {
      const size_t requests = host->events().countCall("upgradeRequested", callId);
      ASSERT_TRUE(baresip->command("video_dir", "sendrecv"));
      ASSERT_TRUE(host->events().waitForCallCount("upgradeRequested", callId, requests + 1));
      ASSERT_EQ(Call_AcceptVideoUpgrade(host->module(), callId, accepted ? 1 : 0), 0);
    } else {
      ASSERT_EQ(Call_UpgradeToVideo(host->module(), callId), 0);
    }
  }
  // One "upgraded (1)" event, then the peer's bars reach the host and
  // baresip decodes the host's pattern.
  void expectVideoBothWays() {
    CallEvent upgraded;
    ASSERT_TRUE(host->events().waitForCall("videoUpgraded", callId, &upgraded));
    EXPECT_EQ(upgraded.detail, "1");
    EXPECT_EQ(host->events().countCall("videoUpgraded", callId), 1u);
    EXPECT_TRUE(hasVideo());
    EXPECT_TRUE(peerVideoArrives());
    const SeenFrame decoded = peerSnapshot(*baresip, host->dir() + "/baresip.png");
    EXPECT_EQ(decoded.width, kOurWidth);
    EXPECT_EQ(decoded.height, kOurHeight);
    EXPECT_TRUE(showsTestPattern(decoded)) << "baresip decodes our pattern";
  }
  // A refused upgrade leaves a connected audio call that still carries
  // audio, without video and without an event.
  void expectStillAudio() {
    EXPECT_EQ(Call_MuteMic(host->module(), callId, 1), 0) << "the call is connected";
    const int before = audioPacketsReceived(*host, callId);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_GT(audioPacketsReceived(*host, callId), before + 25) << "20 ms packets keep coming";
    EXPECT_FALSE(hasVideo());
    EXPECT_EQ(received.count(), 0u);
    EXPECT_EQ(host->events().countCall("videoUpgraded", callId), 0u) << "nothing was upgraded";
  }
};

// Each upgrade gives its event; the host's answer to the peer's decides. A
// refused upgrade gives none and leaves the call settled: a re-offer (a
// hold) keeps the refused video out, and a later upgrade, by either side,
// brings video both ways (RFC 3264 section 8: the new stream takes up the
// rejected m-line's slot or a new one).
TEST_P(BaresipUpgradeTest, AnAudioCallUpgradesOrStaysAudio) {
  const UpgradeCase& upgrade = GetParam();
  ASSERT_NO_FATAL_FAILURE(start(3));
  ASSERT_NO_FATAL_FAILURE(call(false));
  EXPECT_FALSE(hasVideo());
  ASSERT_NO_FATAL_FAILURE(askForVideo(upgrade.first, upgrade.accepted));
  if (upgrade.accepted) {
    expectVideoBothWays();
    return;
  }
  expectStillAudio();
  if (upgrade.again != Asker::kNobody) {
    ASSERT_EQ(Call_MuteMic(host->module(), callId, 0), 0);
    ASSERT_NO_FATAL_FAILURE(askForVideo(upgrade.again, true));
    expectVideoBothWays();
    return;
  }
  ASSERT_EQ(Call_Hold(host->module(), callId), 0);
  EXPECT_TRUE(host->events().waitForCall("held", callId));
  EXPECT_FALSE(hasVideo());
}

INSTANTIATE_TEST_SUITE_P(
    Upgrades, BaresipUpgradeTest,
    ::testing::Values(UpgradeCase{"ByThePeerAccepted", Asker::kPeer, true, Asker::kNobody},
                      UpgradeCase{"ByThePeerRefused", Asker::kPeer, false, Asker::kNobody},
                      UpgradeCase{"ByTheHost", Asker::kHost, true, Asker::kNobody},
                      UpgradeCase{"RefusedThenByTheHost", Asker::kPeer, false, Asker::kHost},
                      UpgradeCase{"RefusedThenByThePeer", Asker::kPeer, false, Asker::kPeer}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velto_test

namespace velto_test {
namespace {

// webrtcbin's picture: SMPTE colour bars, 320x240.
constexpr int kGstWidth = 320;
constexpr int kGstHeight = 240;

bool showsSmpteBars(const SeenFrame& frame) {
  return looksLike(frame.columns[0], 255, 255, 255) && looksLike(frame.columns[1], 255, 255, 0) &&
         looksLike(frame.columns[7], 0, 0, 255);
}

struct GstCodecCase {
  const char* codec;
  uint8_t veltoCodec;
};

class WebrtcbinVideoTest : public ::testing::TestWithParam<GstCodecCase> {
 protected:
  void SetUp() override { ::setenv("VELTO_VIDEO_TEST_PATTERN", "1", 1); }
  void TearDown() override { ::unsetenv("VELTO_VIDEO_TEST_PATTERN"); }

  VideoProbe received;  // outlives the module
};

// Over ICE, DTLS-SRTP and one BUNDLE transport, in each codec: the host
// sees webrtcbin's bars, webrtcbin decodes the module's pattern.
TEST_P(WebrtcbinVideoTest, VideoCrossesBothWaysOverOneTransport) {
  const GstCodecCase& codec = GetParam();
  ModuleHost host;
  ASSERT_EQ(host.initResult(), 0);
  test_support::WebrtcbinVideoPeer peer(codec.codec);
  ASSERT_TRUE(peer.ready()) << "the webrtcbin peer did not start";
  test_support::SipAnswerer bob;
  AccData* acc = directAccount("127.0.0.1:" + std::to_string(bob.port()), freeUdpPort());
  setMedia(acc, MediaSetup{{VELTO_CODEC_OPUS}, VELTO_SECURE_MEDIA_DTLS_SRTP, true, true});
  Acc_ResetVideoCodecs(acc);
  Acc_AddVideoCodec(acc, codec.veltoCodec);
  uint32_t accId = 0;
  ASSERT_EQ(Account_Add(host.module(), acc, &accId), 0);
  ASSERT_TRUE(waitForAccountAddress(host));

  DestData* dest = Dest_GetDefault();
  Dest_SetExtension(dest, "bob");
  Dest_SetAccountId(dest, accId);
  Dest_SetVideoCall(dest, 1);
  uint32_t callId = 0;
  ASSERT_EQ(Call_Invite(host.module(), dest, &callId), 0);
  ASSERT_EQ(Call_SetVideoRenderer(host.module(), callId, &received), 0);
  const std::string offer = bob.nextOffer(10000);
  ASSERT_NE(offer.find("a=group:BUNDLE 0 1"), std::string::npos) << offer;
  const std::string answer = peer.answer(offer, 10000);
  ASSERT_FALSE(answer.empty()) << "no answer with candidates from webrtcbin";
  bob.answer(answer);
  ASSERT_TRUE(host.events().waitForCall("connected", callId));
  const std::string reanswer = peer.answer(bob.nextOffer(10000), 10000);
  ASSERT_FALSE(reanswer.empty()) << "webrtcbin did not take the re-offer";
  bob.answer(reanswer);

  ASSERT_TRUE(received.waitForFrames(0, kFramesWanted, kVideoWaitMs));
  const SeenFrame last = received.frames().back();
  EXPECT_EQ(last.width, kGstWidth);
  EXPECT_EQ(last.height, kGstHeight);
  EXPECT_TRUE(showsSmpteBars(last));
  test_support::WebrtcbinVideoReport report;
  for (int attempt = 0; attempt < 50 && report.patternFrames < kFramesWanted; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    report = peer.report();
  }
  EXPECT_EQ(report.width, kOurWidth);
  EXPECT_EQ(report.height, kOurHeight);
  EXPECT_GE(report.patternFrames, kFramesWanted) << "webrtcbin decodes our pattern";

  EXPECT_TRUE(peer.stop());
  ASSERT_EQ(Call_Bye(host.module(), callId), 0);
  bob.serve(500, reanswer);
  EXPECT_TRUE(host.events().waitForCall("terminated", callId));
}

INSTANTIATE_TEST_SUITE_P(Codecs, WebrtcbinVideoTest,
                         ::testing::Values(GstCodecCase{"VP8", VELTO_CODEC_VP8},
                                           GstCodecCase{"H264", VELTO_CODEC_H264}),
                         [](const auto& info) { return std::string(info.param.codec); });

}  // namespace
}  // namespace velto_test
