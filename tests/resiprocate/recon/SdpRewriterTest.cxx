// The rewriting rules between the SDP of SIP peers and the SDP of the
// call's peer connection, on short texts and on the captured offers of
// tests/data/sdp (baresip, linphone, Chromium).

#include "recon/SdpRewriter.hxx"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "resiprocate/sdpcontainer/SdpTestText.hxx"

namespace recon {
namespace {

using resip::Data;
using resip::SdpContents;
using Medium = SdpContents::Session::Medium;
using sdptest::lines;
using sdptest::received;

// A fixture of tests/data/sdp without its "#" notes, CR LF line ends.
std::string fixture(const std::string& name) {
  // A path that does not open gives an empty text, because the loop then reads no line.
  std::ifstream file(std::string(VELTO_TEST_DATA_DIR) + "/sdp/" + name);
  std::string line;
  std::string text;
  while (std::getline(file, line)) {
    // getline strips only the LF, so a CR left at the end goes here. Files with either line ending
    // then give the same text: "v=0" and "v=0" with a CR both become "v=0" and one CR LF.
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    // This runs after the CR is gone, so a blank line of a CR LF file counts as empty too. Only a
    // "#" in the first column marks a note; one further along an SDP line stays.
    if (!line.empty() && line[0] != '#') {
      text += line + "\r\n";
    }
  }
  return text;
}

// Encodes the container after a rewrite. Checks on this text see what field checks cannot: the
// order of the lines, and leftovers anywhere in the SDP.
std::string printed(SdpContents& sdp) {
  return sdp.getBodyData().toString();
}

// Plain substring search, not anchored to a line. A short part such as "a=group" therefore stands
// for every line that starts with it, and a check of a whole line has to include its CR LF.
bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The search resumes one character after the last hit, so overlapping hits count as well: "aa" is
// found twice in "aaa".
size_t count(const std::string& text, const std::string& part) {
  size_t found = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++found;
  }
  return found;
}

// The index is not checked, so it must be below the number of media. The reference points into the
// SDP and holds only while that SDP and its medium exist.
const Medium& medium(SdpContents& sdp, size_t index) {
  auto it = sdp.session().media().begin();
  std::advance(it, index);
  return *it;
}

// A local SDP of the shape the peer connection writes: BUNDLE, ICE, mux.
std::string webrtcOffer(const char* audioDirection = "a=sendrecv",
                        const char* videoDirection = "a=sendrecv") {
  // The values differ on purpose per medium, so that a test can tell where a line came from: AAAA
  // and BBBB for the ICE credentials, ssrc 1 and 2. Only the audio has a crypto line, and the
  // video mixes feedback that is removed (goog-remb, transport-cc) with feedback that stays.
  return lines({"v=0",
                "o=- 1 2 IN IP4 127.0.0.1",
                "s=-",
                "t=0 0",
                "a=group:BUNDLE 0 1",
                "a=extmap-allow-mixed",
                "a=msid-semantic: WMS",
                "m=audio 9 RTP/AVPF 111 0",
                "c=IN IP4 0.0.0.0",
                "a=rtcp:9 IN IP4 0.0.0.0",
                "a=ice-ufrag:AAAA",
                "a=ice-pwd:aaaaaaaaaaaaaaaaaaaaaaaa",
                "a=ice-options:trickle",
                "a=mid:0",
                "a=extmap:1 urn:ietf:params:rtp-hdrext:ssrc-audio-level",
                audioDirection,
                "a=rtcp-mux",
                "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:WRAPPERKEY",
                "a=rtpmap:111 opus/48000/2",
                "a=rtcp-fb:111 transport-cc",
                "a=rtpmap:0 PCMU/8000",
                "a=ssrc:1 cname:x",
                "m=video 9 RTP/AVPF 96",
                "c=IN IP4 0.0.0.0",
                "a=rtcp:9 IN IP4 0.0.0.0",
                "a=ice-ufrag:BBBB",
                "a=ice-pwd:bbbbbbbbbbbbbbbbbbbbbbbb",
                "a=mid:1",
                videoDirection,
                "a=rtcp-mux",
                "a=rtpmap:96 VP8/90000",
                "a=rtcp-fb:96 goog-remb",
                "a=rtcp-fb:96 transport-cc",
                "a=rtcp-fb:96 nack",
                "a=rtcp-fb:96 nack pli",
                "a=rtcp-fb:96 ccm fir",
                "a=ssrc:2 cname:x"});
}

// What a peer sends: one audio and one video stream, without ICE.
std::string sipOffer(const char* audioDirection = "a=sendrecv") {
  // Payloads 0 and 8 have no rtpmap and rely on their static assignment, PCMU and PCMA. That makes
  // three audio codecs and two video codecs, the counts ApplyCodecFilter starts from. Only the
  // audio takes a direction; the video has none.
  return lines({"v=0", "o=- 1 1 IN IP4 192.0.2.1", "s=-", "c=IN IP4 192.0.2.1", "t=0 0",
                "m=audio 4000 RTP/AVP 0 8 101", audioDirection, "a=rtpmap:101 telephone-event/8000",
                "m=video 4002 RTP/AVP 96 97", "a=rtpmap:96 VP8/90000", "a=rtpmap:97 H264/90000",
                "a=fmtp:97 profile-level-id=42001f", "b=AS:2000"});
}

// Sets audio and video alike, so one pair of flags decides both media. PerKindFlags covers the
// case where the kinds differ.
SdpRewriter::Settings holdSettings(bool localHold, bool remoteHold) {
  SdpRewriter::Settings settings;
  settings.localAudioHold = settings.localVideoHold = localHold;
  settings.remoteAudioHold = settings.remoteVideoHold = remoteHold;
  return settings;
}

// --- Directions ---

struct DirectionCase {
  bool localHold;
  bool remoteHold;
  // The direction expected from updateDirectionAttrsPC.
  const char* towardsPeerConnection;
  // The direction expected from updateDirectionAttrs. It differs from the one above when only our
  // side holds.
  const char* towardsSipPeer;
};

class DirectionRules : public ::testing::TestWithParam<DirectionCase> {};

TEST_P(DirectionRules, FollowTheHoldFlagsOfEachSide) {
  const DirectionCase& c = GetParam();
  const SdpRewriter rewriter(holdSettings(c.localHold, c.remoteHold));
  // Each rewrite changes its SDP in place, so each gets a freshly parsed one that starts at
  // sendrecv on both media.
  for (bool peerConnection : {true, false}) {
    auto sdp = received(webrtcOffer());
    if (peerConnection) {
      rewriter.updateDirectionAttrsPC(*sdp);
    } else {
      rewriter.updateDirectionAttrs(*sdp);
    }
    const char* expected = peerConnection ? c.towardsPeerConnection : c.towardsSipPeer;
    for (size_t index : {0, 1}) {
      EXPECT_EQ(medium(*sdp, index).getDirection().name(), expected)
          << "medium " << index << (peerConnection ? " for the peer connection" : " for SIP");
    }
  }
}

// A remote hold alone gives recvonly on both sides. A local hold alone makes the peer connection
// inactive, while the SIP peer is told sendonly, which asks it to stop sending but leaves our
// direction open. With both holds neither side sends, so both directions are inactive.
INSTANTIATE_TEST_SUITE_P(HoldFlags, DirectionRules,
                         ::testing::Values(DirectionCase{false, false, "sendrecv", "sendrecv"},
                                           DirectionCase{false, true, "recvonly", "recvonly"},
                                           DirectionCase{true, false, "inactive", "sendonly"},
                                           DirectionCase{true, true, "inactive", "inactive"}));

TEST(DirectionRulesEdges, KeepAMatchingDirectionAndARefusedInactiveStream) {
  // With only the local hold set, sendonly is the direction wanted for SIP. The first medium has
  // it already, the second is refused with port 0, and the third has no direction line.
  const SdpRewriter rewriter(holdSettings(true, false));
  auto sdp = received(
      lines({"v=0", "o=- 1 1 IN IP4 127.0.0.1", "s=-", "t=0 0", "m=audio 9 RTP/AVP 0", "a=sendonly",
             "a=mid:0", "m=video 0 RTP/AVP 96", "a=inactive", "m=audio 9 RTP/AVP 0"}));
  rewriter.updateDirectionAttrs(*sdp);
  const std::string text = printed(*sdp);
  // A direction that was removed and added again would end up behind a=mid:0, so the order shows
  // that the line was left alone.
  EXPECT_TRUE(has(text, "a=sendonly\r\na=mid:0")) << "a matching direction stays in place";
  EXPECT_EQ(medium(*sdp, 1).getDirection().name(), "inactive");
  EXPECT_EQ(count(text, "a=sendonly"), 1u) << "a medium without a direction gets none";
}

TEST(DirectionRulesEdges, PerKindFlags) {
  SdpRewriter::Settings settings;
  // The other three hold flags keep their defaults, so the video must stay at sendrecv while the
  // audio goes inactive.
  settings.localAudioHold = true;
  const SdpRewriter rewriter(settings);
  auto sdp = received(webrtcOffer());
  rewriter.updateDirectionAttrsPC(*sdp);
  EXPECT_EQ(medium(*sdp, 0).getDirection().name(), "inactive");
  EXPECT_EQ(medium(*sdp, 1).getDirection().name(), "sendrecv");
}

// --- The local SDP for the peer connection ---

TEST(SetProtocolAndSdesCrypto, TwoCryptoLinesWithOneKeyPerKind) {
  // The offer has one crypto line on the audio and none on the video. Both media must end with
  // exactly two, so the wrapper's line has to be replaced and not merely added to.
  SdpRewriter::Settings settings;
  settings.sdesSrtp = true;
  settings.transportProfile = "RTP/SAVPF";
  settings.sdesKeyAudio = "AUDIOKEY";
  settings.sdesKeyOther = "VIDEOKEY";
  auto sdp = received(webrtcOffer());
  SdpRewriter(settings).setProtocolAndSdesCrypto(*sdp);
  const std::string text = printed(*sdp);
  EXPECT_EQ(count(text, "m=audio 9 RTP/SAVPF "), 1u);
  EXPECT_EQ(count(text, "m=video 9 RTP/SAVPF "), 1u);
  EXPECT_FALSE(has(text, "WRAPPERKEY"));
  // The two lines differ in tag and suite and share one key, so the key is the same whichever
  // suite the peer picks. The audio takes sdesKeyAudio and the video takes sdesKeyOther.
  EXPECT_EQ(medium(*sdp, 0).getValues("crypto"),
            (std::list<Data>{"1 AES_CM_128_HMAC_SHA1_80 inline:AUDIOKEY",
                             "2 AES_CM_128_HMAC_SHA1_32 inline:AUDIOKEY"}));
  EXPECT_EQ(medium(*sdp, 1).getValues("crypto"),
            (std::list<Data>{"1 AES_CM_128_HMAC_SHA1_80 inline:VIDEOKEY",
                             "2 AES_CM_128_HMAC_SHA1_32 inline:VIDEOKEY"}));
}

TEST(SetProtocolAndSdesCrypto, WithoutSdesTheWrappersCryptoStays) {
  SdpRewriter::Settings settings;
  // The profile is rewritten even without SDES, here from RTP/AVPF to RTP/AVP. Only the crypto
  // lines depend on sdesSrtp.
  settings.transportProfile = "RTP/AVP";
  auto sdp = received(webrtcOffer());
  SdpRewriter(settings).setProtocolAndSdesCrypto(*sdp);
  const std::string text = printed(*sdp);
  EXPECT_TRUE(has(text, "m=audio 9 RTP/AVP 111 0"));
  EXPECT_TRUE(has(text, "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:WRAPPERKEY"));
}

TEST(RemoveUnsupportedRtcpFb, KeepsTheOtherFeedbackInOrder) {
  auto sdp = received(webrtcOffer());
  SdpRewriter::removeUnsupportedRtcpFb(*sdp);
  // The audio's first codec had transport-cc as its only feedback, so its list ends up empty. The
  // video's codec loses goog-remb and transport-cc, two of its five entries.
  EXPECT_TRUE(medium(*sdp, 0).codecs().front().rtcpFb().empty());
  EXPECT_EQ(medium(*sdp, 1).codecs().front().rtcpFb(),
            (std::vector<Data>{"nack", "nack pli", "ccm fir"}));
}

TEST(RemoveRtcpWhenRtcpMux, OnlyMultiplexedMediaLoseTheirRtcpLine) {
  // Without rtcp-mux the a=rtcp line is what names the RTCP port, so the video must keep it. With
  // mux RTCP shares the RTP port and the line can go.
  auto sdp = received(lines({"v=0", "o=- 1 1 IN IP4 127.0.0.1", "s=-", "t=0 0",
                             "m=audio 9 RTP/AVP 0", "a=rtcp:9 IN IP4 0.0.0.0", "a=rtcp-mux",
                             "m=video 9 RTP/AVP 96", "a=rtcp:9 IN IP4 0.0.0.0"}));
  SdpRewriter::removeRtcpWhenRtcpMux(*sdp);
  EXPECT_FALSE(medium(*sdp, 0).exists("rtcp"));
  EXPECT_TRUE(medium(*sdp, 1).exists("rtcp"));
}

TEST(UnifyIceCredentials, LaterMediaTakeTheFirstMediumsWithoutIce) {
  auto sdp = received(webrtcOffer());
  // The default settings leave ICE off. The second medium's BBBB credentials are overwritten with
  // the first's AAAA, user fragment and password together, as the two form a pair.
  SdpRewriter(SdpRewriter::Settings{}).unifyIceCredentials(*sdp);
  EXPECT_EQ(medium(*sdp, 1).getValues("ice-ufrag"), std::list<Data>{"AAAA"});
  EXPECT_EQ(medium(*sdp, 1).getValues("ice-pwd"), std::list<Data>{"aaaaaaaaaaaaaaaaaaaaaaaa"});
  EXPECT_EQ(medium(*sdp, 0).getValues("ice-ufrag"), std::list<Data>{"AAAA"});

  // With ICE on, the credentials of each medium stay its own, so the second keeps BBBB.
  SdpRewriter::Settings ice;
  ice.iceEnabled = true;
  auto withIce = received(webrtcOffer());
  SdpRewriter(ice).unifyIceCredentials(*withIce);
  EXPECT_EQ(medium(*withIce, 1).getValues("ice-ufrag"), std::list<Data>{"BBBB"});
}

// --- The local SDP for the SIP peer ---

struct SipDropCase {
  const char* name;
  bool iceEnabled;
  bool rtcpMux;
  // Prefixes that may not occur anywhere in the result, neither at session level nor in a medium.
  std::vector<const char*> gone;
  // Prefixes or whole lines that must survive. They catch a rewrite that removes too much.
  std::vector<const char*> kept;
};

class PrepareLocalOfferForSip : public ::testing::TestWithParam<SipDropCase> {};

TEST_P(PrepareLocalOfferForSip, DropsWhatThePeerCannotUse) {
  SdpRewriter::Settings settings;
  settings.iceEnabled = GetParam().iceEnabled;
  settings.rtcpMux = GetParam().rtcpMux;
  auto sdp = received(webrtcOffer());
  // The empty list stands for a session without earlier m-lines, so there is no refused line to
  // put back and only the attributes change.
  SdpRewriter(settings).prepareLocalOfferForSip(*sdp, {});
  const std::string text = printed(*sdp);
  for (const char* line : GetParam().gone) {
    EXPECT_FALSE(has(text, line)) << line;
  }
  for (const char* line : GetParam().kept) {
    EXPECT_TRUE(has(text, line)) << line;
  }
}

// In these cases a=ice-options always goes and a=rtcp-mux follows the rtcpMux setting alone. The
// credentials, extmap, ssrc and msid-semantic lines follow ICE. The BUNDLE group needs both: it
// goes with mux but no ICE, and with ICE but no mux.
INSTANTIATE_TEST_SUITE_P(
    Accounts, PrepareLocalOfferForSip,
    ::testing::Values(
        SipDropCase{"NoIce",
                    false,
                    true,
                    {"a=ice-ufrag", "a=ice-pwd", "a=candidate", "a=extmap", "a=ssrc", "a=group",
                     "a=msid-semantic", "a=extmap-allow-mixed", "a=ice-options"},
                    {"a=rtcp-mux", "a=mid:0"}},
        SipDropCase{"IceWithoutMux",
                    true,
                    false,
                    {"a=rtcp-mux", "a=group", "a=ice-options"},
                    {"a=ice-ufrag:AAAA", "a=extmap:1", "a=ssrc:1", "a=msid-semantic"}},
        SipDropCase{"IceAndMux",
                    true,
                    true,
                    {"a=ice-options"},
                    {"a=group:BUNDLE 0 1", "a=rtcp-mux", "a=ice-pwd"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct AnswerCase {
  // The audio direction line of the peer's offer.
  const char* offered;
  // Whether our side holds the call when it answers.
  bool localHold;
  const char* answered;
};

class PrepareLocalAnswerForSip : public ::testing::TestWithParam<AnswerCase> {};

// RFC 3264 section 6.1, whatever the peer connection was told.
TEST_P(PrepareLocalAnswerForSip, AnswersTheOfferedDirection) {
  const AnswerCase& c = GetParam();
  auto offer = received(sipOffer(c.offered));
  // The description is taken from the offer alone. The answer below starts at sendrecv in every
  // case, so a different result can only come from the offered direction and the local hold.
  const auto offered = SdpRewriter::describeOffer(*offer);
  auto answer = received(webrtcOffer("a=sendrecv"));
  SdpRewriter(holdSettings(c.localHold, false)).prepareLocalAnswerForSip(*answer, offered);
  EXPECT_EQ(medium(*answer, 0).getDirection().name(), c.answered);
}

// Without a hold the answer mirrors the offer: sendonly becomes recvonly, and the other way round.
// A local hold then takes away receiving: sendrecv shrinks to sendonly, and a sendonly offer,
// which would be answered recvonly, leaves nothing but inactive.
INSTANTIATE_TEST_SUITE_P(Rfc3264, PrepareLocalAnswerForSip,
                         ::testing::Values(AnswerCase{"a=sendrecv", false, "sendrecv"},
                                           AnswerCase{"a=sendonly", false, "recvonly"},
                                           AnswerCase{"a=recvonly", false, "sendonly"},
                                           AnswerCase{"a=inactive", false, "inactive"},
                                           AnswerCase{"a=sendrecv", true, "sendonly"},
                                           AnswerCase{"a=sendonly", true, "inactive"}));

TEST(PrepareLocalAnswerForSipShape, RefusedStreamsKeepTheirPlace) {
  auto offer = received(fixture("chromium-offer.sdp"));
  // The offer has to be described before its media are removed. The description keeps all three
  // m-lines, and removeUnsupportedMedia marks in it those that it takes out of the SDP. Described
  // afterwards, the third one would be lost.
  auto offered = SdpRewriter::describeOffer(*offer);
  SdpRewriter::removeUnsupportedMedia(*offer, &offered);
  ASSERT_EQ(offered.size(), 3u);
  EXPECT_FALSE(offered[2].reachesPeerConnection);

  auto answer = received(webrtcOffer());
  // The peer connection answered only two m-lines, but an SDP answer needs as many as the offer.
  // The third comes back from the description, with port 0 and its offered protocol and format.
  SdpRewriter(SdpRewriter::Settings{}).prepareLocalAnswerForSip(*answer, offered);
  ASSERT_EQ(answer->session().media().size(), 3u);
  EXPECT_EQ(medium(*answer, 2).name(), "application");
  EXPECT_EQ(medium(*answer, 2).port(), 0);
  EXPECT_TRUE(has(printed(*answer), "m=application 0 UDP/DTLS/SCTP webrtc-datachannel\r\n"));
}

// RFC 3264 section 8.2: a refused m-line keeps a format even when the
// peer's offer named none.
TEST(PrepareLocalOfferForSipShape, ARefusedMediaLineKeepsAFormat) {
  // The text m-line ends after its protocol, with no format for the refused line to copy. An
  // m-line needs at least one, so 0 is written in its place.
  auto offer = received(lines({"v=0", "o=- 1 1 IN IP4 192.0.2.1", "s=-", "c=IN IP4 192.0.2.1",
                               "t=0 0", "m=audio 4000 RTP/AVP 0", "m=text 5000 RTP/AVP"}));
  auto session = SdpRewriter::describeOffer(*offer);
  SdpRewriter::removeUnsupportedMedia(*offer, &session);
  auto ours = received(webrtcOffer());
  // Dropping the video leaves audio alone, so the refused text line follows as the session's
  // second m-line.
  ours->session().media().pop_back();
  SdpRewriter(SdpRewriter::Settings{}).prepareLocalOfferForSip(*ours, session);
  EXPECT_TRUE(has(printed(*ours), "m=text 0 RTP/AVP 0\r\n")) << printed(*ours);
}

// --- The peer's SDP for the peer connection ---

// One live stream of each kind reaches the peer connection: the first
// live one, never a refused one before it.
TEST(RemoveUnsupportedMedia, KeepsTheFirstLiveAudioAndVideo) {
  struct Case {
    const char* name;
    std::vector<std::string> media;
    // One entry per m-line of the offer, in its order: whether that line reaches the peer
    // connection.
    std::vector<bool> reaches;
  };
  // In both cases the lines that must survive have ports 4000 and 4004, so the checks below can
  // tell by port which line of a kind was kept. The second case puts a port 0 line before the live
  // one of each kind; taking simply the first line would leave a dead stream.
  const Case cases[] = {
      {"extra lines of each kind",
       {"m=audio 4000 RTP/AVP 0", "m=audio 4002 RTP/AVP 8",
        "m=application 5000 UDP/DTLS/SCTP webrtc-datachannel", "m=video 4004 RTP/AVP 96",
        "m=video 4006 RTP/AVP 96"},
       {true, false, false, true, false}},
      {"refused lines first",
       {"m=audio 0 RTP/AVP 8", "m=audio 4000 RTP/AVP 0", "m=video 0 RTP/AVP 96",
        "m=video 4004 RTP/AVP 96", "m=video 4006 RTP/AVP 96"},
       {false, true, false, true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text =
        lines({"v=0", "o=- 1 1 IN IP4 192.0.2.1", "s=-", "c=IN IP4 192.0.2.1", "t=0 0"});
    for (const std::string& line : c.media) {
      text += line + "\r\n";
    }
    auto sdp = received(text);
    // Described before the removal, so there are still five entries to mark after the SDP has
    // shrunk to two media.
    std::vector<SdpRewriter::OfferedMedium> offered = SdpRewriter::describeOffer(*sdp);
    SdpRewriter::removeUnsupportedMedia(*sdp, &offered);
    ASSERT_EQ(sdp->session().media().size(), 2u);
    EXPECT_EQ(medium(*sdp, 0).port(), 4000);
    EXPECT_EQ(medium(*sdp, 1).port(), 4004);
    std::vector<bool> reaches;
    for (const auto& medium : offered) {
      reaches.push_back(medium.reachesPeerConnection);
    }
    EXPECT_EQ(reaches, c.reaches);
  }
}

// RFC 3264 section 6: the peer's answer pairs with the peer connection's
// offer m-line by m-line, so none of its m-lines goes, neither a second
// one of a kind (a refused video m-line before a new one) nor one of a
// kind the call does not carry.
TEST(PrepareRemoteAnswer, KeepsEveryMediaLineInItsPlace) {
  auto sdp = received(
      lines({"v=0", "o=- 1 1 IN IP4 192.0.2.1", "s=-", "c=IN IP4 192.0.2.1", "t=0 0",
             "m=audio 4000 RTP/AVP 0", "m=video 0 RTP/AVP 96", "m=video 4004 RTP/AVP 96",
             "a=rtpmap:96 VP8/90000", "m=application 0 UDP/DTLS/SCTP webrtc-datachannel"}));
  SdpRewriter::Settings settings;
  settings.videoEnabled = true;
  settings.hasPeerConnection = true;
  // With an empty session no m-line is known to be missing from the peer connection, so none may
  // be dropped. SessionMediaLines covers the other case, where lines we added ourselves are taken
  // out of the answer.
  SdpRewriter(settings).prepareRemoteAnswer(*sdp, {});
  std::vector<std::string> kept;
  for (const Medium& medium : sdp->session().media()) {
    kept.push_back(medium.name().c_str() + std::string(" ") + std::to_string(medium.port()));
  }
  EXPECT_EQ(kept,
            (std::vector<std::string>{"audio 4000", "video 0", "video 4004", "application 0"}));
}

struct CodecFilterCase {
  const char* name;
  // The list starts and ends with a comma, as in ",PCMU,telephone-event,", so that removeCodec
  // below can look for whole names.
  std::string allowedAudio;  // codec names; empty allows all
  std::string allowedVideo;
  bool videoEnabled;
  bool hasPeerConnection;
  // The expected port, where 0 means that the stream is refused.
  int audioPort;
  int videoPort;
  // How many codecs the m-line still lists afterwards, also when it is refused.
  size_t audioCodecs;
  size_t videoCodecs;
};

class ApplyCodecFilter : public ::testing::TestWithParam<CodecFilterCase> {};

TEST_P(ApplyCodecFilter, RemovesCodecsOrRefusesTheStream) {
  const CodecFilterCase& c = GetParam();
  SdpRewriter::Settings settings;
  settings.videoEnabled = c.videoEnabled;
  settings.hasPeerConnection = c.hasPeerConnection;
  // Returns true for a codec that has to go. The commas around the name keep it from matching a
  // part of a longer one. The lambda refers to the test's parameter, which lives as long as the
  // test.
  settings.removeCodec = [&c](const std::string& name, bool audio) {
    const std::string& allowed = audio ? c.allowedAudio : c.allowedVideo;
    return !allowed.empty() && allowed.find("," + name + ",") == std::string::npos;
  };
  auto sdp = received(sipOffer());
  SdpRewriter(settings).applyCodecFilter(*sdp);
  EXPECT_EQ(medium(*sdp, 0).port(), c.audioPort);
  EXPECT_EQ(medium(*sdp, 1).port(), c.videoPort);
  EXPECT_EQ(medium(*sdp, 0).codecs().size(), c.audioCodecs);
  EXPECT_EQ(medium(*sdp, 1).codecs().size(), c.videoCodecs);
}

// In SomeRemoved PCMU and telephone-event remain of three audio codecs and VP8 of two video
// codecs. In NoneLeft nothing would remain, so the port becomes 0 and the codecs stay at 3 and 2,
// since a refused m-line still needs a format. Video that is switched off is refused only while
// there is no peer connection; during the call its port stays 4002.
INSTANTIATE_TEST_SUITE_P(
    Accounts, ApplyCodecFilter,
    ::testing::Values(CodecFilterCase{"AllAllowed", "", "", true, false, 4000, 4002, 3, 2},
                      CodecFilterCase{"SomeRemoved", ",PCMU,telephone-event,", ",VP8,", true, false,
                                      4000, 4002, 2, 1},
                      CodecFilterCase{"NoneLeft", ",opus,", ",AV1,", true, false, 0, 0, 3, 2},
                      CodecFilterCase{"VideoOffBeforeTheCall", "", "", false, false, 4000, 0, 3, 2},
                      CodecFilterCase{"VideoOffInTheCall", "", "", false, true, 4000, 4002, 3, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PrepareRemoteSdpForNoIce, OurUfragNoPasswordNoCandidates) {
  SdpRewriter::Settings settings;
  settings.iceUfrag = "OURS";
  auto sdp = received(fixture("baresip-offer-dtls-video.sdp"));
  SdpRewriter(settings).prepareRemoteSdpForNoIce(*sdp);
  // The fixture brings credentials and candidates of its own. Each medium must end with exactly
  // one user fragment, ours, and with no candidate.
  for (size_t index : {0, 1}) {
    EXPECT_EQ(medium(*sdp, index).getValues("ice-ufrag"), std::list<Data>{"OURS"});
    EXPECT_FALSE(medium(*sdp, index).exists("candidate"));
  }

  // With ICE on, the same call must leave the peer's candidates in place: all four of the audio
  // are still there.
  settings.iceEnabled = true;
  auto withIce = received(fixture("baresip-offer-dtls-video.sdp"));
  SdpRewriter(settings).prepareRemoteSdpForNoIce(*withIce);
  EXPECT_EQ(medium(*withIce, 0).getValues("candidate").size(), 4u);
}

struct H264Case {
  const char* name;
  const char* parameters;
  // The profile-level-ids the media library supports, separated by commas, in its order of
  // preference.
  const char* supported;
  // The packetization mode to set; an empty one leaves the parameters as they are.
  const char* mode;
  const char* expected;
};

class H264Fmtp : public ::testing::TestWithParam<H264Case> {};

TEST_P(H264Fmtp, TakesWhatTheMediaLibraryCodes) {
  // A copy of its own, because both calls edit the text in place and the second works on the
  // result of the first.
  Data parameters = GetParam().parameters;
  SdpRewriter::replaceH264ProfileLevelId(parameters, GetParam().supported);
  SdpRewriter::replaceH264PacketizationMode(parameters, GetParam().mode);
  EXPECT_EQ(parameters, GetParam().expected);
}

// 640032 is not supported, so 42e01f replaces it although 42001f comes first in the list; without
// 42e01f the first entry is taken. A supported 4d001f stays. The text "42e01" has five characters,
// one short of an id, so nothing is replaced. A mode that is present is changed where it stands, a
// missing one is appended after a semicolon, and empty parameters get no leading semicolon.
INSTANTIATE_TEST_SUITE_P(
    Parameters, H264Fmtp,
    ::testing::Values(
        H264Case{"UnknownProfileGetsBaseline", "profile-level-id=640032;packetization-mode=1",
                 "42001f,42e01f,4d001f", "1", "profile-level-id=42e01f;packetization-mode=1"},
        H264Case{"KnownProfileStays", "profile-level-id=4d001f;packetization-mode=1",
                 "42001f,42e01f,4d001f", "1", "profile-level-id=4d001f;packetization-mode=1"},
        H264Case{"NoBaselineTakesTheFirst", "profile-level-id=640032", "4d001f,640c1f", "",
                 "profile-level-id=4d001f"},
        H264Case{"ShortSupportedTextChangesNothing", "profile-level-id=640032", "42e01", "",
                 "profile-level-id=640032"},
        H264Case{"ModeReplacedInPlace", "packetization-mode=0;level-asymmetry-allowed=1", "", "1",
                 "packetization-mode=1;level-asymmetry-allowed=1"},
        H264Case{"ModeAppended", "profile-level-id=42e01f", "42e01f", "1",
                 "profile-level-id=42e01f;packetization-mode=1"},
        H264Case{"ModeOnEmptyParameters", "", "42e01f", "1", "packetization-mode=1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AdaptH264Fmtp, OnlyH264OfVideo) {
  SdpRewriter::Settings settings;
  settings.h264ProfileLevelIds = "42e01f,42001f";
  settings.h264PacketizationMode = "1";
  auto sdp = received(sipOffer());
  SdpRewriter(settings).adaptH264Fmtp(*sdp);
  const auto& codecs = medium(*sdp, 1).codecs();
  // VP8 comes first and had no parameters; it must not be given H264's packetization mode.
  EXPECT_EQ(codecs.front().parameters(), "");
  // The offered 42001f is the second entry of the supported list, so it stays and is not swapped
  // for the first. Only the mode is added.
  EXPECT_EQ(codecs.back().parameters(), "profile-level-id=42001f;packetization-mode=1");
}

struct BandwidthCase {
  const char* name;
  const char* bandwidth;  // of the video medium, "" for none
  int limitKbps;
  unsigned long expected;  // the video medium's first AS value, 0 for none
};

class LimitVideoBandwidth : public ::testing::TestWithParam<BandwidthCase> {};

TEST_P(LimitVideoBandwidth, CapsVideoOnly) {
  SdpRewriter::Settings settings;
  settings.videoBitrateKbps = GetParam().limitKbps;
  // The audio's 2000 is above every limit used here, so it would change if the cap reached beyond
  // video. The video m-line comes last, so a line appended to the text belongs to it.
  std::string text = lines({"v=0", "o=- 1 1 IN IP4 192.0.2.1", "s=-", "c=IN IP4 192.0.2.1", "t=0 0",
                            "m=audio 4000 RTP/AVP 0", "b=AS:2000", "m=video 4002 RTP/AVP 96"});
  if (*GetParam().bandwidth != '\0') {
    text += std::string(GetParam().bandwidth) + "\r\n";
  }
  auto sdp = received(text);
  SdpRewriter(settings).limitVideoBandwidth(*sdp);
  EXPECT_EQ(medium(*sdp, 0).bandwidths().front().kbPerSecond(), 2000u);
  const auto& video = medium(*sdp, 1).bandwidths();
  // The list may be empty, and front() on an empty list is undefined, so 0 stands for no bandwidth
  // line.
  EXPECT_EQ(video.empty() ? 0 : video.front().kbPerSecond(), GetParam().expected);
  // The cap has to replace the peer's value. A second line next to the first would leave two
  // limits in one medium.
  EXPECT_LE(video.size(), 1u);
}

// Only a value above the limit is lowered: 2000 becomes 600, while 600 and 300 stay. A medium
// without a value gets the limit as its own. A limit of 0 means no cap, so no line is added.
INSTANTIATE_TEST_SUITE_P(Bitrates, LimitVideoBandwidth,
                         ::testing::Values(BandwidthCase{"Above", "b=AS:2000", 600, 600},
                                           BandwidthCase{"Equal", "b=AS:600", 600, 600},
                                           BandwidthCase{"Below", "b=AS:300", 600, 300},
                                           BandwidthCase{"None", "", 600, 600},
                                           BandwidthCase{"NoLimit", "", 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CheckRtcpMuxAndGroup, GroupGoesWithoutMux) {
  SdpRewriter::Settings mux;
  mux.rtcpMux = true;
  auto chromium = received(fixture("chromium-offer.sdp"));
  SdpRewriter(mux).checkRtcpMuxAndGroup(*chromium);
  EXPECT_TRUE(chromium->session().exists("group"));
  EXPECT_TRUE(medium(*chromium, 0).exists("rtcp-mux"));

  // The same SDP is used again, which works because the first pass left its group and mux in
  // place. Turning mux off on our side is enough to remove both.
  SdpRewriter::Settings noMux;
  noMux.rtcpMux = false;
  SdpRewriter(noMux).checkRtcpMuxAndGroup(*chromium);
  EXPECT_FALSE(chromium->session().exists("group"));
  EXPECT_FALSE(medium(*chromium, 0).exists("rtcp-mux"));

  // Here our side allows mux and the peer does not offer it. The group must go all the same, since
  // bundled media share one transport and that needs RTCP on the RTP port.
  auto peerWithoutMux = received(webrtcOffer());
  for (Medium& m : peerWithoutMux->session().media()) {
    m.clearAttribute("rtcp-mux");
  }
  SdpRewriter(mux).checkRtcpMuxAndGroup(*peerWithoutMux);
  EXPECT_FALSE(peerWithoutMux->session().exists("group"));
}

struct SrtpCase {
  const char* name;
  int secureMode;  // 0 none, 1 SDES, 2 DTLS
  std::string offer;
  // Whether the call may go on with this offer.
  bool acceptable;
  // Whether the active media all agree on being secured, so that the call can be secured as a
  // whole.
  bool uniform;
};

class CheckSrtpPolicy : public ::testing::TestWithParam<SrtpCase> {};

TEST_P(CheckSrtpPolicy, AcceptsAndTellsWhetherToSecure) {
  // At most one of the two methods is on, and secureMedia is set with either. Mode 0 leaves all
  // three off: an account that does not ask for security but may still accept an offer of it.
  SdpRewriter::Settings settings;
  settings.sdesSrtp = GetParam().secureMode == 1;
  settings.dtlsSrtp = GetParam().secureMode == 2;
  settings.secureMedia = GetParam().secureMode != 0;
  // The parsed offer is a temporary that ends with this statement; the policy is a value of its
  // own and outlives it.
  const auto policy = SdpRewriter(settings).checkSrtpPolicy(*received(GetParam().offer));
  EXPECT_EQ(policy.acceptable, GetParam().acceptable);
  EXPECT_EQ(policy.uniform, GetParam().uniform);
}

std::string twoMedia(const char* audio, const char* video) {
  // The crypto line stands between the two m-lines and so belongs to the audio only. The video
  // never has a key, which makes the offer mixed whenever both streams are active.
  return lines({"v=0", "o=- 1 1 IN IP4 192.0.2.1", "s=-", "c=IN IP4 192.0.2.1", "t=0 0", audio,
                "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:KEY", video});
}

// A plain account refuses RTP/SAVP but accepts keys offered under RTP/AVP, and a secure account
// refuses a plain offer. In MixedActiveMedia only the audio has a key, so uniform is false. Once
// the video's port is 0 the audio alone counts, and uniform turns true. An offer without media has
// nothing to object to, so both answers are true even for a secure account.
INSTANTIATE_TEST_SUITE_P(
    Offers, CheckSrtpPolicy,
    ::testing::Values(
        SrtpCase{"PlainOfferPlainAccount", 0, fixture("baresip-offer-audio.sdp"), true, false},
        SrtpCase{"SavpOfferPlainAccount", 0,
                 twoMedia("m=audio 4000 RTP/SAVP 0", "m=video 4002 RTP/SAVP 96"), false, false},
        SrtpCase{"PlainOfferSecureAccount", 1, fixture("baresip-offer-audio.sdp"), false, false},
        SrtpCase{"DtlsOfferDtlsAccount", 2, fixture("baresip-offer-dtls-video.sdp"), true, true},
        SrtpCase{"BestEffortSdes", 0, fixture("baresip-offer-srtp-ice.sdp"), true, true},
        SrtpCase{"MixedActiveMedia", 0,
                 twoMedia("m=audio 4000 RTP/AVP 0", "m=video 4002 RTP/AVP 96"), true, false},
        SrtpCase{"RefusedStreamDoesNotCount", 0,
                 twoMedia("m=audio 4000 RTP/AVP 0", "m=video 0 RTP/AVP 96"), true, true},
        SrtpCase{"NoMedia", 1, lines({"v=0", "o=- 1 1 IN IP4 192.0.2.1", "s=-", "t=0 0"}), true,
                 true}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Remote candidates for a peer without ICE ---

TEST(RemoteCandidatesFromSdp, RtpAndRtcpOfEveryAddressedStream) {
  SdpRewriter::Settings settings;
  settings.iceUfrag = "OURS";
  settings.preferredLocalNetId = "3";
  auto sdp = received(
      lines({"v=0", "o=- 1 1 IN IP4 192.0.2.1", "s=-", "t=0 0", "m=audio 4000 RTP/AVP 0",
             "m=audio 5000 RTP/AVP 0", "c=IN IP4 192.0.2.1", "a=mid:a", "m=video 5002 RTP/AVP 96",
             "c=IN IP6 2001:db8::1", "a=rtcp:6000", "m=video 0 RTP/AVP 96", "c=IN IP4 192.0.2.1",
             "m=audio 7000 RTP/AVP 0", "c=IN IP4 192.0.2.1", "a=rtcp:7005 IN IP4 192.0.2.9"}));
  // There is no session-level address, so the first of the five streams has none and the fourth is
  // refused. The other three give two candidates each, one for RTP and one for RTCP, hence six.
  const auto candidates = SdpRewriter(settings).remoteCandidatesFromSdp(*sdp);
  ASSERT_EQ(candidates.size(), 6u);
  // The stream without an address is not counted in the m-line index.
  EXPECT_EQ(candidates[0].mid, "a");
  EXPECT_EQ(candidates[0].mlineIndex, 0);
  // Component 1 is RTP at the m-line's own port. Component 2 below is RTCP, and without an a=rtcp
  // line it takes the next port, 5001.
  EXPECT_EQ(candidates[0].text,
            "candidate:velto_no_ice 1 UDP 555 192.0.2.1 5000 typ host ufrag OURS network-id 3");
  EXPECT_EQ(candidates[1].text,
            "candidate:velto_no_ice 2 UDP 555 192.0.2.1 5001 typ host ufrag OURS network-id 3");
  // This stream has no a=mid, so its index, 1, serves as the mid.
  EXPECT_EQ(candidates[2].mid, "1");
  // a=rtcp:6000 gives only a port. It replaces the default 5003, while the address still comes
  // from the medium's c= line.
  EXPECT_EQ(candidates[3].text,
            "candidate:velto_no_ice 2 UDP 555 2001:db8::1 6000 typ host ufrag OURS network-id 3");
  // The refused stream has no candidate but keeps its index.
  EXPECT_EQ(candidates[4].mlineIndex, 3);
  EXPECT_EQ(candidates[4].mid, "3");
  EXPECT_EQ(candidates[5].text,
            "candidate:velto_no_ice 2 UDP 555 192.0.2.9 7005 typ host ufrag OURS network-id 3");
}

TEST(RemoteCandidatesFromSdp, RelayWithTurnNoneWithIce) {
  SdpRewriter::Settings settings;
  settings.useTurn = true;
  settings.iceUfrag = "OURS";
  auto sdp = received(fixture("baresip-offer-audio.sdp"));
  const auto candidates = SdpRewriter(settings).remoteCandidatesFromSdp(*sdp);
  ASSERT_EQ(candidates.size(), 2u);
  // TURN changes the candidate type from host to relay. No preferred network is set here, so the
  // text ends with the blank after network-id.
  EXPECT_EQ(candidates[0].text,
            "candidate:velto_no_ice 1 UDP 555 127.0.0.1 41206 typ relay ufrag OURS network-id ");

  // ICE takes precedence over TURN: such a peer sends candidates of its own, so none are made up
  // for it.
  settings.iceEnabled = true;
  EXPECT_TRUE(SdpRewriter(settings).remoteCandidatesFromSdp(*sdp).empty());
}

// --- The session's m-lines across offers ---

// "kind port" of every m-line, in order.
std::vector<std::string> mediaLines(const SdpContents& sdp) {
  // The port is part of each entry because it tells a refused line, "video 0", from a live one,
  // "video 9". The lists can then be compared whole.
  std::vector<std::string> found;
  for (const Medium& medium : sdp.session().media()) {
    found.push_back(medium.name().c_str() + std::string(" ") + std::to_string(medium.port()));
  }
  return found;
}

// An SDP with one m-line per "kind port" entry, every RTP one sendrecv; a
// peer connection's has port 9 on every line.
std::string sdpWith(const std::vector<std::string>& media) {
  std::vector<std::string> text{"v=0", "o=- 1 1 IN IP4 192.0.2.1", "s=-", "c=IN IP4 192.0.2.1",
                                "t=0 0"};
  for (const std::string& line : media) {
    // Everything before the blank is the kind; the entry itself already has the form "kind port"
    // that an m-line starts with.
    const std::string kind = line.substr(0, line.find(' '));
    if (kind == "application") {
      text.push_back("m=" + line + " TCP/BFCP *");
    } else if (kind == "text") {
      text.push_back("m=" + line + " RTP/AVP 98");
      text.push_back("a=rtpmap:98 t140/1000");
    } else {
      text.push_back("m=" + line + " RTP/AVP 96");
      text.push_back(std::string("a=rtpmap:96 ") +
                     (kind == "audio" ? "opus/48000/2" : "VP8/90000"));
    }
    // Data streams get no direction line, so a count of direction lines in the text counts RTP
    // streams only.
    if (kind != "application") {
      text.push_back("a=sendrecv");
    }
  }
  std::string joined;
  for (const std::string& line : text) {
    joined += line + "\r\n";
  }
  return joined;
}

struct SessionCase {
  const char* name;
  // The peer's offer we answered.
  std::vector<std::string> peerOffer;
  // The m-lines the peer connection took of it.
  std::vector<std::string> peerConnectionTook;
  // The peer connection's later offer (a hold, an upgrade to video).
  std::vector<std::string> peerConnectionOffer;
  // What the SIP peer gets of it.
  std::vector<std::string> sent;
};

// GoogleTest finds this by argument-dependent lookup. Without it a failing case would be printed
// as the raw bytes of the struct.
void PrintTo(const SessionCase& c, std::ostream* out) {
  *out << c.name;
}

class SessionMediaLines : public ::testing::TestWithParam<SessionCase> {};

// RFC 3264 section 8: our later offer has every m-line of the session in
// its order, those the peer connection does not carry refused (port 0) with
// their formats; the peer's answer to it reaches the peer connection with
// the peer connection's own m-lines only.
TEST_P(SessionMediaLines, OurLaterOfferKeepsTheSessionsMediaLines) {
  const SessionCase& c = GetParam();
  auto peerOffer = received(sdpWith(c.peerOffer));
  // The list has an entry for every m-line the peer offered, and the next call marks those it
  // removes. It then serves as the memory of the session for both the later offer and its answer.
  std::vector<SdpRewriter::OfferedMedium> session = SdpRewriter::describeOffer(*peerOffer);
  SdpRewriter::removeUnsupportedMedia(*peerOffer, &session);
  EXPECT_EQ(mediaLines(*peerOffer), c.peerConnectionTook);

  // Our side holds, so every live stream goes out as sendonly, which the count of directions below
  // relies on.
  SdpRewriter::Settings held = holdSettings(true, false);
  held.videoEnabled = true;
  held.hasPeerConnection = true;
  const SdpRewriter rewriter(held);
  auto offer = received(sdpWith(c.peerConnectionOffer));
  rewriter.prepareLocalOfferForSip(*offer, session);
  EXPECT_EQ(mediaLines(*offer), c.sent);
  const std::string text = printed(*offer);
  // A refused application line must come back with its own protocol and format, once for each one
  // the peer offered and not at all in the cases without one.
  EXPECT_EQ(
      count(text, "m=application 0 TCP/BFCP *\r\n"),
      static_cast<size_t>(std::count(c.peerOffer.begin(), c.peerOffer.end(), "application 5000")));
  // One sendonly for each stream of the peer connection, and no more: the refused lines that were
  // put back carry no sendonly.
  EXPECT_EQ(count(text, "a=sendonly"), c.peerConnectionOffer.size());

  // The peer answers every m-line of the offer.
  auto answer = received(text);
  // The offer's own text serves as the answer, since only the m-lines matter here. In
  // AudioApplicationVideo "audio 9, application 0, video 9, text 0" must shrink to "audio 9, video
  // 9", or the peer connection would get an answer with more m-lines than it offered.
  rewriter.prepareRemoteAnswer(*answer, session);
  EXPECT_EQ(mediaLines(*answer), c.peerConnectionOffer);
}

// The peer connection's streams take the places of the lines it carries. With a refused video
// before a live one, its video goes to the third place and the second stays "video 0". A video
// that is new to the session goes after all its lines: "audio 9, application 0, video 9". Putting
// it in the middle would shift the application line, and the peer pairs streams by position.
INSTANTIATE_TEST_SUITE_P(
    Rfc3264, SessionMediaLines,
    ::testing::Values(SessionCase{"AudioAndApplication",
                                  {"audio 4000", "application 5000"},
                                  {"audio 4000"},
                                  {"audio 9"},
                                  {"audio 9", "application 0"}},
                      SessionCase{"AudioApplicationVideo",
                                  {"audio 4000", "application 5000", "video 4004", "text 4006"},
                                  {"audio 4000", "video 4004"},
                                  {"audio 9", "video 9"},
                                  {"audio 9", "application 0", "video 9", "text 0"}},
                      SessionCase{"RefusedVideoBeforeALiveOne",
                                  {"audio 4000", "video 0", "video 4004"},
                                  {"audio 4000", "video 4004"},
                                  {"audio 9", "video 9"},
                                  {"audio 9", "video 0", "video 9"}},
                      SessionCase{"UpgradeAddsVideoAfterTheSession",
                                  {"audio 4000", "application 5000"},
                                  {"audio 4000"},
                                  {"audio 9", "video 9"},
                                  {"audio 9", "application 0", "video 9"}},
                      SessionCase{"NothingRemoved",
                                  {"audio 4000", "video 4004"},
                                  {"audio 4000", "video 4004"},
                                  {"audio 9", "video 9"},
                                  {"audio 9", "video 9"}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Whole chains on captured offers ---

// The peer's offer as the peer connection gets it, for an account without
// ICE that allows PCMU and Opus.
TEST(PeerOfferChain, LinphoneOfferReachesThePeerConnectionTrimmed) {
  SdpRewriter::Settings settings;
  settings.iceUfrag = "OURS";
  // Only audio codecs are filtered; for video the result is false, so nothing is removed there.
  settings.removeCodec = [](const std::string& name, bool audio) {
    return audio && name != "PCMU" && name != "opus" && name != "telephone-event";
  };
  const SdpRewriter rewriter(settings);
  auto sdp = received(fixture("linphonec-offer-audio.sdp"));
  // No session list is passed, so removed lines are not recorded. The chain ends at the peer
  // connection and builds no answer that would need them.
  rewriter.removeUnsupportedMedia(*sdp);
  rewriter.applyCodecFilter(*sdp);
  rewriter.prepareRemoteSdpForNoIce(*sdp);
  rewriter.adaptH264Fmtp(*sdp);
  rewriter.limitVideoBandwidth(*sdp);
  rewriter.checkRtcpMuxAndGroup(*sdp);
  const std::string text = printed(*sdp);
  // Five formats remain from three allowed names, so some name covers several payload types; the
  // filter goes by name and keeps them all, in the order offered.
  EXPECT_TRUE(has(text, "m=audio 44560 RTP/AVP 96 0 99 100 101\r\n")) << text;
  // Searching the whole text shows that the rtpmap lines of removed codecs are gone too, not only
  // their numbers in the m-line.
  EXPECT_FALSE(has(text, "speex"));
  EXPECT_TRUE(has(text, "a=ice-ufrag:OURS"));
  // What the peer connection reads parses again.
  EXPECT_EQ(received(text)->session().media().front().codecs().size(), 5u);
}

}  // namespace
}  // namespace recon
