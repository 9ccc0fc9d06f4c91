// Real SDP bodies from tests/data/sdp: each parses, converts, is sent on as
// received while only read, and prints stably from its model.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "resiprocate/sdpcontainer/SdpTestText.hxx"
#include "rutil/ParseException.hxx"
#include "sdpcontainer/SdpContentsConverter.hxx"
#include "stack/SdpContents.hxx"

using resip::Data;
using resip::ParseException;
using resip::SdpContents;
using sdpcontainer::Sdp;
using sdpcontainer::SdpContentsConverter;
using sdpcontainer::SdpMediaLine;

namespace {

using sdptest::received;

struct Fixture {
  std::string name;
  std::string text;  // CR LF line ends, without the leading "#" notes
};

// Reads each .sdp file into one string with uniform line ends, so the tests don't depend on how
// the files were checked out.
std::vector<Fixture> loadFixtures() {
  std::vector<Fixture> fixtures;
  // The path is joined from adjacent string literals, so VELTO_TEST_DATA_DIR has to be defined as
  // a quoted string.
  for (const auto& entry : std::filesystem::directory_iterator(VELTO_TEST_DATA_DIR "/sdp")) {
    if (entry.path().extension() != ".sdp") {
      continue;
    }
    std::ifstream file(entry.path());
    std::string line;
    std::string text;
    while (std::getline(file, line)) {
      // getline() removes only the LF. A CR left in place would be doubled by the CR LF added
      // below.
      if (!line.empty() && line.back() == '\r') {
        line.pop_back();
      }
      // Drops empty lines and "#" lines wherever they stand, not only at the top.
      if (!line.empty() && line[0] != '#') {
        text += line + "\r\n";
      }
    }
    fixtures.push_back({entry.path().filename().string(), text});
  }
  // Directory order is unspecified; sorting by name keeps the order of the runs the same on each
  // machine.
  std::sort(fixtures.begin(), fixtures.end(),
            [](const Fixture& a, const Fixture& b) { return a.name < b.name; });
  return fixtures;
}

// Builds each medium's codec list for its effect on the model. It goes through the non-const
// session(), so it also makes the body print from that model.
void buildCodecs(SdpContents& sdp) {
  for (SdpContents::Session::Medium& medium : sdp.session().media()) {
    medium.codecs();
  }
}

std::string printModel(SdpContents& sdp, bool withCodecs) {
  if (withCodecs) {
    buildCodecs(sdp);
  }
  // Needed when no codecs were built, as getBodyData() would otherwise return the received text
  // and the comparison would prove nothing.
  sdp.session();
  return sdp.getBodyData().toString();
}

// The search resumes after the inserted text, so a replacement that contains the search text is
// not replaced again. From must not be empty, since an empty string is found at each position and
// the loop would never end.
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The received body is a temporary that is destroyed on return, so the converted Sdp has to hold
// its own data. An unknown name records a failure and yields an empty Sdp instead of null, which
// callers may dereference.
std::unique_ptr<Sdp> convertFixture(const std::vector<Fixture>& fixtures, const char* name) {
  for (const Fixture& fixture : fixtures) {
    if (fixture.name == name) {
      return SdpContentsConverter::convert(*received(fixture.text));
    }
  }
  ADD_FAILURE() << "no fixture " << name;
  return std::make_unique<Sdp>();
}

TEST(SdpFixtureTest, EveryFixtureParsesConvertsAndPrintsStably) {
  const std::vector<Fixture> fixtures = loadFixtures();
  // Guards against a wrong or empty directory, with which the loop below would pass without
  // checking a single body.
  ASSERT_GE(fixtures.size(), 9u);
  for (const Fixture& fixture : fixtures) {
    SCOPED_TRACE(fixture.name);
    auto body = received(fixture.text);
    // Const access for both the parse and the conversion, so that the received text can still be
    // expected afterwards.
    const SdpContents& readOnly = *body;
    ASSERT_NO_THROW(readOnly.session());
    EXPECT_FALSE(readOnly.session().media().empty());
    ASSERT_NO_THROW(SdpContentsConverter::convert(readOnly));
    EXPECT_EQ(fixture.text, body->getBodyData());

    // Each mode starts from a fresh body, because building codecs changes what the model prints.
    for (bool withCodecs : {false, true}) {
      auto first = received(fixture.text);
      const std::string printed = printModel(*first, withCodecs);
      auto second = received(printed);
      // The second print is compared with the first and not with the fixture, whose lines may be
      // written in a form that printing changes.
      EXPECT_EQ(printed, printModel(*second, withCodecs)) << "codecs built: " << withCodecs;
    }
    // Bare LF ends must give the same model as CR LF, seen through the printed text.
    auto lfOnly = received(replaceAll(fixture.text, "\r\n", "\n"));
    auto crlf = received(fixture.text);
    EXPECT_EQ(printModel(*crlf, true), printModel(*lfOnly, true));
  }
}

// What a peer may send cut off anywhere: parsed or refused, never a crash
// or another exception.
TEST(SdpFixtureTest, EveryPrefixParsesOrThrowsParseException) {
  for (const Fixture& fixture : loadFixtures()) {
    for (size_t length = 0; length <= fixture.text.size(); ++length) {
      // Each cut gets a new body, from the empty text up to the full one, so n bytes make n + 1
      // bodies. Cuts between CR and LF are among them.
      auto body = received(fixture.text.substr(0, length));
      try {
        // The codec build comes before the conversion, so cut attribute lines go through both.
        // Only ParseException is caught; another exception type leaves the test body and fails the
        // test.
        buildCodecs(*body);
        SdpContentsConverter::convert(*body);
      } catch (const ParseException&) {
      }
    }
  }
}

TEST(SdpFixtureTest, FixtureContents) {
  const std::vector<Fixture> fixtures = loadFixtures();
  auto seminar = convertFixture(fixtures, "rfc4566-example.sdp");
  ASSERT_EQ(2u, seminar->getMediaLines().size());
  // Refers to an object that the converted Sdp owns, so seminar has to stay alive while video is
  // used.
  const SdpMediaLine& video = *seminar->getMediaLines().back();
  EXPECT_EQ("h263-1998", video.getCodecs().front().getMimeSubtype());
  EXPECT_EQ(127u, video.getConnections().front().ttl);
  EXPECT_EQ(SdpMediaLine::DIRECTION_TYPE_RECVONLY, video.getDirection());

  auto times = convertFixture(fixtures, "rfc4566-times.sdp");
  EXPECT_EQ(2u, times->getTimes().front().repeats.size());
  EXPECT_EQ(6u, times->getMediaLines().front()->getConnections().size());
  EXPECT_EQ("FF15::103", times->getMediaLines().back()->getConnections().back().addr);

  auto hold = convertFixture(fixtures, "rfc4317-dtmf-hold.sdp");
  auto media = hold->getMediaLines().begin();
  EXPECT_EQ(SdpMediaLine::DIRECTION_TYPE_SENDONLY, (*media)->getDirection());
  EXPECT_EQ("0-15", (*media)->getCodecs().back().getFormatParameters());
  // The iterator is advanced inside the checks, here to the second line and below to the third, so
  // these statements cannot be reordered.
  EXPECT_EQ(0u, (*++media)->getConnections().front().port);
  EXPECT_EQ(SdpMediaLine::DIRECTION_TYPE_INACTIVE, (*++media)->getDirection());

  auto sdes = convertFixture(fixtures, "rfc4568-sdes.sdp");
  EXPECT_EQ(3u, sdes->getMediaLines().front()->getCryptos().size());
  EXPECT_EQ(2u, sdes->getMediaLines().front()->getCryptos().back().keyParams.size());
  EXPECT_FALSE(sdes->getMediaLines().back()->getCryptos().front().encryptSrtcp);

  auto capneg = convertFixture(fixtures, "rfc5939-capneg.sdp");
  const auto& views = capneg->getMediaLines().front()->getPotentialMediaViews();
  // Only the first a=pcfg of a medium is taken.
  ASSERT_EQ(1u, views.size());
  // The view keeps the configuration text as written, while its t=1 is already resolved to the
  // transport it refers to, RTP/SAVPF.
  EXPECT_EQ("1 t=1 a=1,[2]", views[0].getPotentialMediaViewString());
  EXPECT_EQ("RTP/SAVPF", views[0].getTransportProtocolTypeString());
  EXPECT_EQ(1u, views[0].getCryptos().size());
  EXPECT_EQ(1u, capneg->getMediaLines().back()->getPotentialMediaViews().size());

  auto qos = convertFixture(fixtures, "rfc3312-preconditions.sdp");
  const SdpMediaLine& audio = *qos->getMediaLines().front();
  EXPECT_EQ(1u, audio.getPreConditionCurrentStatus().size());
  EXPECT_EQ(1u, audio.getPreConditionDesiredStatus().size());
  EXPECT_EQ(1u, audio.getPreConditionConfirmStatus().size());

  auto ice = convertFixture(fixtures, "rfc5245-ice.sdp");
  const SdpMediaLine& iceAudio = *ice->getMediaLines().front();
  // With no RTCP connection, ICE counts as supported without a candidate for RTCP.
  EXPECT_TRUE(iceAudio.getRtcpConnections().empty());
  EXPECT_TRUE(iceAudio.isIceSupported());
  EXPECT_EQ("8hhY", iceAudio.getIceUserFrag());
  EXPECT_EQ(2u, iceAudio.getCandidates().size());

  auto dtls = convertFixture(fixtures, "baresip-offer-dtls-video.sdp");
  const SdpMediaLine& vp8 = *dtls->getMediaLines().back();
  // The enum has no value for this transport, so the type is unknown and only the string tells
  // what was received.
  EXPECT_EQ(SdpMediaLine::PROTOCOL_TYPE_UNKNOWN, vp8.getTransportProtocolType());
  EXPECT_EQ("UDP/TLS/RTP/SAVPF", vp8.getTransportProtocolTypeString());
  EXPECT_EQ(SdpMediaLine::FINGERPRINT_HASH_FUNC_SHA_256, vp8.getFingerPrintHashFunction());
  EXPECT_EQ(SdpMediaLine::TCP_SETUP_ATTRIBUTE_ACTPASS, vp8.getTcpSetupAttribute());
  EXPECT_EQ("pHSz6fm", vp8.getIceUserFrag());
  EXPECT_EQ(25u, vp8.getFrameRate());
  // Address and port are joined into one string, so a single check covers both and shows both on
  // failure.
  EXPECT_EQ("192.0.2.2:26107", vp8.getRtcpConnections().front().addr.toString() + ":" +
                                   std::to_string(vp8.getRtcpConnections().front().port));
  EXPECT_EQ(4u, vp8.getCandidates().size());
  // This line does have an RTCP connection, so its address and port need a matching candidate as
  // well.
  EXPECT_TRUE(vp8.isIceSupported());

  auto srtp = convertFixture(fixtures, "baresip-offer-srtp-ice.sdp");
  const SdpMediaLine& srtpAudio = *srtp->getMediaLines().front();
  EXPECT_EQ(1u, srtpAudio.getCryptos().size());
  EXPECT_EQ(5u, srtpAudio.getCodecs().size());
  EXPECT_EQ(2u, srtpAudio.getCodecs()[2].getNumChannels());
}

TEST(SdpFixtureTest, BrowserOffer) {
  const std::vector<Fixture> fixtures = loadFixtures();
  auto offer = convertFixture(fixtures, "chromium-offer.sdp");
  // The id has 19 digits and fits only in 64 bits, so a narrower type at one step between text and
  // model would change it.
  EXPECT_EQ(7849722860987459907u, offer->getOriginatorSessionId());
  ASSERT_EQ(3u, offer->getMediaLines().size());
  EXPECT_TRUE(offer->getGroups().empty());  // BUNDLE has no place in the model
  const SdpMediaLine& audio = *offer->getMediaLines().front();
  EXPECT_EQ("0", audio.getIdentificationTag());
  EXPECT_EQ("opus", audio.getCodecs().front().getMimeSubtype());
  ASSERT_EQ(2u, audio.getCandidates().size());
  // Candidates are kept in a set, so begin() is the first in the set's order, which need not be
  // the order of the lines.
  const auto& mdns = *audio.getCandidates().begin();
  EXPECT_NE(std::string::npos, mdns.getConnectionAddress().toString().find(".local"));
  EXPECT_EQ(2u, mdns.getExtensionAttributes().size());
  EXPECT_EQ("0.0.0.0", audio.getRtcpConnections().front().addr);
  const SdpMediaLine& data = *offer->getMediaLines().back();
  EXPECT_EQ(SdpMediaLine::MEDIA_TYPE_APPLICATION, data.getMediaType());
  // The format of this line is a token and not a payload number, so there is no codec to convert.
  EXPECT_TRUE(data.getCodecs().empty());

  // Goes back to the parsed body, as the converted model does not show how the offer would be
  // printed.
  for (const Fixture& fixture : fixtures) {
    if (fixture.name == "chromium-offer.sdp") {
      auto body = received(fixture.text);
      auto& media = body->session().media();
      EXPECT_EQ("transport-cc", media.front().codecs().front().rtcpFb().front());
      // Building leaves no codecs here, yet the format token has to survive, which the check on
      // the printed m= line confirms.
      EXPECT_TRUE(media.back().codecs().empty());
      EXPECT_NE(std::string::npos, body->getBodyData().toString().find(
                                       "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\n"));
    }
  }
}

TEST(SdpFixtureTest, WildcardFeedbackIsPrintedPerCodec) {
  for (const Fixture& fixture : loadFixtures()) {
    if (fixture.name != "baresip-offer-dtls-video.sdp") {
      continue;
    }
    auto body = received(fixture.text);
    auto& video = body->session().media().back();
    ASSERT_EQ(1u, video.codecs().size());
    EXPECT_EQ(std::vector<Data>{"nack pli"}, video.codecs().front().rtcpFb());
    // The "*" line belongs to the video medium and must not reach the audio codecs.
    EXPECT_EQ(std::vector<Data>{}, body->session().media().front().codecs().front().rtcpFb());
    // The body was reached through the non-const session() above, so this is printed from the
    // model with the codecs built.
    const std::string printed = body->getBodyData().toString();
    // Codec lines come first, in the order rtpmap, fmtp, rtcp-fb, and the medium's other
    // attributes such as a=rtcp follow.
    EXPECT_NE(std::string::npos, printed.find("a=rtpmap:96 VP8/90000\r\na=fmtp:96 max-fs=3600\r\n"
                                              "a=rtcp-fb:96 nack pli\r\na=rtcp:26107"));
    EXPECT_EQ(std::string::npos, printed.find("rtcp-fb:*"));
    // Leaves before FAIL(), which is reached only when no fixture has the name.
    return;
  }
  FAIL() << "fixture missing";
}

}  // namespace
