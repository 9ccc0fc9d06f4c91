/*
 * Checks the media line model on its own, with objects built by hand and no SDP text parsed. It
 * covers keyword lookups, text dumps, copies, and the matching of ICE candidates with connections.
 * Matching joins the two kinds of data: a connection is added first, then a candidate is compared
 * with it, and the outcome shows in the candidate's in-use flag and in what the line reports about
 * ICE.
 */
#include "sdpcontainer/SdpMediaLine.hxx"

#include <gtest/gtest.h>

#include <sstream>
#include "resiprocate/sdpcontainer/SdpTestText.hxx"

using sdpcontainer::Sdp;
using sdpcontainer::SdpCandidate;
using sdpcontainer::SdpCodec;
using sdpcontainer::SdpMediaLine;

namespace {

using sdptest::dump;

// The last value is the TTL, which plays no part in these tests.
SdpMediaLine::Connection connection(const char* addr, uint32_t port) {
  return {Sdp::NET_TYPE_IN, Sdp::ADDRESS_TYPE_IP4, addr, port, 0};
}

// Only address, port and component vary. Two calls with the same arguments therefore give
// equivalent candidates, which the set test relies on. Component 1 stands for RTP in ICE and 2 for
// RTCP.
SdpCandidate candidate(const char* addr, uint32_t port, uint32_t component = 1) {
  return SdpCandidate("1", component, SdpCandidate::CANDIDATE_TRANSPORT_TYPE_UDP, 100, addr, port,
                      SdpCandidate::CANDIDATE_TYPE_HOST);
}

TEST(SdpMediaLineTest, KeywordLookupsAndTheirFallbacks) {
  struct Case {
    // Lambdas without captures convert to plain function pointers, and the cast to int lets
    // lookups with different enum types share one table.
    int (*lookup)(const char*);
    const char* text;
    // The numeric value of the enumerator, so reordering or inserting enumerators makes rows fail.
    int expected;
  } cases[] = {
      {[](const char* t) { return int(SdpMediaLine::getMediaTypeFromString(t)); }, "audio", 2},
      {[](const char* t) { return int(SdpMediaLine::getMediaTypeFromString(t)); }, "AUDIO", 2},
      {[](const char* t) { return int(SdpMediaLine::getMediaTypeFromString(t)); }, "", 1},
      {[](const char* t) { return int(SdpMediaLine::getMediaTypeFromString(t)); }, "image", 1},
      {[](const char* t) { return int(SdpMediaLine::getTransportProtocolTypeFromString(t)); },
       "RTP/SAVPF", 5},
      {[](const char* t) { return int(SdpMediaLine::getTransportProtocolTypeFromString(t)); },
       "UDP/TLS/RTP/SAVP", 12},
      {[](const char* t) { return int(SdpMediaLine::getTransportProtocolTypeFromString(t)); },
       "UDP/TLS/RTP/SAVPF", 1},
      {[](const char* t) { return int(SdpMediaLine::getTransportProtocolTypeFromString(t)); },
       "RTP/AVPF", 1},
      {[](const char* t) { return int(SdpMediaLine::getTransportProtocolTypeFromString(t)); },
       "UDP", 2},
      {[](const char* t) { return int(SdpMediaLine::getTransportProtocolTypeFromString(t)); },
       "udp", 2},
      {[](const char* t) { return int(SdpMediaLine::getPreConditionStrengthTypeFromString(t)); },
       "mandatory", 0},
      {[](const char* t) { return int(SdpMediaLine::getPreConditionStrengthTypeFromString(t)); },
       "none", 2},
      {[](const char* t) { return int(SdpMediaLine::getPreConditionStrengthTypeFromString(t)); },
       "bogus", 2},
      {[](const char* t) { return int(SdpMediaLine::getFingerPrintHashFuncTypeFromString(t)); },
       "SHA-256", 3},
      {[](const char* t) { return int(SdpMediaLine::getFingerPrintHashFuncTypeFromString(t)); },
       "sha256", 0},
      {[](const char* t) { return int(SdpMediaLine::getTcpSetupAttributeFromString(t)); },
       "actpass", 3},
      {[](const char* t) { return int(SdpMediaLine::getCryptoSuiteTypeFromString(t)); },
       "aes_cm_128_hmac_sha1_32", 2},
  };
  // Case is ignored, but the whole word has to match: UDP/TLS/RTP/SAVP gives 12, while the same
  // text with a final F falls back to 1. The fallback differs by lookup: 1 for media and transport
  // types, 0 for the hash, and 2 for the strength, the same value as "none".
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, c.lookup(c.text)) << c.text;
  }
}

TEST(SdpMediaLineTest, DefaultDump) {
  const std::string text = dump(SdpMediaLine());
  EXPECT_EQ(0u, text.find("MediaLine:\nType: \nTransportProtocol: \nTitle: ''\n"));
  EXPECT_NE(std::string::npos, text.find("\nDirection: NONE\nPacketTime: 0\n"));
  EXPECT_NE(std::string::npos, text.find("\nIceSupported: 0\nPotentialMediaViewString: ''\n"));
  // rfind() gives the last occurrence. Its start must lie exactly one line's length before the
  // end, which proves that nothing is printed after that line.
  EXPECT_EQ(text.size() - std::string("PotentialMediaViewString: ''\n").size(),
            text.rfind("PotentialMediaViewString"));
}

// Only tag and suite are given, so the other values are the defaults: encryption and
// authentication on, kdr and wsh 0. "FingerPrint:" follows directly because no key parameters were
// added.
TEST(SdpMediaLineTest, CryptoDefaultsDump) {
  SdpMediaLine line;
  line.addCrypto(SdpMediaLine::Crypto(1, SdpMediaLine::CRYPTO_SUITE_TYPE_AES_CM_128_HMAC_SHA1_80));
  const std::string text = dump(line);
  EXPECT_NE(std::string::npos,
            text.find("Crypto: tag=1, suite=AES_CM_128_HMAC_SHA1_80\n"
                      "        kdr=0, encryptSrtp=1, encryptSrtcp=1, authSrtp=1, "
                      "fecOrder=FEC_SRTP, wsh=0\nFingerPrint:"));
}

TEST(SdpMediaLineTest, CandidatesMarkTheConnectionsTheyMatch) {
  SdpMediaLine line;
  line.addConnection(connection("192.0.2.1", 5000));
  // The port agrees and the address does not, so one of the two alone is no match.
  SdpCandidate other = candidate("192.0.2.2", 5000);
  line.addCandidate(other);
  EXPECT_FALSE(other.isInUse());
  EXPECT_FALSE(line.isIceSupported());

  SdpCandidate rtp = candidate("192.0.2.1", 5000);
  line.addCandidate(rtp);
  // addCandidate() sets the flag on the caller's own object, so it needs a variable and not a
  // temporary.
  EXPECT_TRUE(rtp.isInUse());
  EXPECT_TRUE(line.isRtpCandidatePresent());
  EXPECT_TRUE(line.isIceSupported());

  line.addRtcpConnection(connection("192.0.2.1", 5001));
  // Adding an RTCP connection takes the support away again, because port 5001 has no candidate
  // yet. The component 2 candidate below restores it.
  EXPECT_FALSE(line.isIceSupported());
  line.addCandidate("1", 2, SdpCandidate::CANDIDATE_TRANSPORT_TYPE_UDP, 99, "192.0.2.1", 5001,
                    SdpCandidate::CANDIDATE_TYPE_HOST);
  EXPECT_TRUE(line.isIceSupported());
  // The candidate that matched no connection is kept as well.
  EXPECT_EQ(3u, line.getCandidates().size());
}

TEST(SdpMediaLineTest, CandidateSetKeepsFirstOfEquivalentCandidates) {
  SdpMediaLine line;
  SdpCandidate first = candidate("192.0.2.1", 5000);
  line.addCandidate(first);
  line.addCandidate(first);
  SdpCandidate twin = candidate("192.0.2.1", 5000);
  // Extension attributes do not count in the comparison, so twin is equivalent to first and is not
  // inserted. The empty attribute list below shows that the earlier entry stayed and was not
  // replaced.
  twin.addExtensionAttribute("generation", "0");
  line.addCandidate(twin);
  ASSERT_EQ(1u, line.getCandidates().size());
  EXPECT_TRUE(line.getCandidates().begin()->getExtensionAttributes().empty());
}

// Addresses are compared as text: fe80::a and FE80::A name the same IPv6 address but do not match
// here.
TEST(SdpMediaLineTest, AddressMatchIsCaseSensitive) {
  SdpMediaLine line;
  line.addConnection({Sdp::NET_TYPE_IN, Sdp::ADDRESS_TYPE_IP6, "fe80::a", 5000, 0});
  SdpCandidate upper = candidate("FE80::A", 5000);
  line.addCandidate(upper);
  EXPECT_FALSE(line.isRtpCandidatePresent());
  EXPECT_FALSE(upper.isInUse());
}

TEST(SdpMediaLineTest, CopyKeepsPotentialViews) {
  SdpMediaLine line;
  line.addCodec(SdpCodec(0, "audio", "PCMU", 8000, 20000, 1, ""));
  SdpMediaLine view;
  view.setPotentialMediaViewString("1 t=1");
  line.addPotentialMediaView(view);
  // The line holds its own copy of the view, so this change must not reach the entry added before
  // it.
  view.setPotentialMediaViewString("1 t=2");
  line.addPotentialMediaView(view);
  line.setPotentialMediaViewString("outer");

  SdpMediaLine copy(line);
  ASSERT_EQ(2u, copy.getPotentialMediaViews().size());
  EXPECT_EQ("1 t=1", copy.getPotentialMediaViews()[0].getPotentialMediaViewString());
  EXPECT_EQ("1 t=2", copy.getPotentialMediaViews()[1].getPotentialMediaViewString());
  EXPECT_EQ("outer", copy.getPotentialMediaViewString());
  // Comparing the dumps covers the printed fields not checked one by one, such as the codec.
  EXPECT_EQ(dump(line), dump(copy));
  EXPECT_NE(std::string::npos, dump(copy).find("PotentialMediaView:\nMediaLine:\n"));
}

// Null strings are accepted and print as empty text. The payload id is shown as an unsigned 32-bit
// number, so -1 prints as 4294967295.
TEST(SdpMediaLineTest, CodecDump) {
  EXPECT_EQ(
      "SdpCodec: payloadId=111, mime=audio/opus, rate=48000, packetTime=20000, numCh=2, "
      "fmtParam=\n",
      dump(SdpCodec(111, "audio", "opus", 48000, 20000, 2, nullptr)));
  EXPECT_EQ("SdpCodec: payloadId=4294967295, mime=/, rate=0, packetTime=0, numCh=0, fmtParam=x=1\n",
            dump(SdpCodec(-1, nullptr, nullptr, 0, 0, 0, "x=1")));
}

}  // namespace
