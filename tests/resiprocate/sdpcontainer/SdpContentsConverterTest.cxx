/*
 * Feeds SDP text to SdpContentsConverter and checks the objects that come out. The body tests send
 * a whole description through convert() and pick a medium with line(), while the others call the
 * static parsers for a single attribute. Together they draw the border between malformed input,
 * which throws ParseException, and values the converter does not support, which are left out or
 * reported by a false or null result. They also show which session values a medium takes over when
 * it has none of its own.
 */
#include "sdpcontainer/SdpContentsConverter.hxx"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <sstream>
#include <string>

#include "resiprocate/sdpcontainer/SdpTestText.hxx"
#include "rutil/ParseException.hxx"

using resip::Data;
using resip::ParseBuffer;
using resip::ParseException;
using resip::SdpContents;
using sdpcontainer::Sdp;
using sdpcontainer::SdpCandidate;
using sdpcontainer::SdpContentsConverter;
using sdpcontainer::SdpMediaLine;

namespace {

using sdptest::lines;

// Holds a session-level c= line, so a medium appended without its own connection gets 192.0.2.1.
const std::string kHeadWithConnection =
    lines({"v=0", "o=- 1 1 IN IP4 192.0.2.1", "s=-", "c=IN IP4 192.0.2.1", "t=0 0"});

std::unique_ptr<Sdp> convert(const std::string& text) {
  // The header value is built from a pointer into this buffer, so owned must be declared before
  // body and outlive it. Both are gone when the function returns, and the tests go on reading the
  // result, so the returned Sdp has to hold its own data.
  const Data owned(text);
  const SdpContents body(resip::HeaderFieldValue(owned.data(), owned.size()),
                         SdpContents::getStaticType());
  return SdpContentsConverter::convert(body);
}

// The list holds pointers, hence the double dereference. The index is not checked and must be
// below the number of media, and the reference is good only while the caller keeps the Sdp alive.
const SdpMediaLine& line(const Sdp& sdp, size_t index = 0) {
  return **std::next(sdp.getMediaLines().begin(), static_cast<long>(index));
}

// Joins the connections as "addr:port" with a space between them, in list order. An empty list
// gives an empty string, which is how the table below expresses that RTCP is off. The TTL is not
// included.
std::string ports(const SdpMediaLine::ConnectionList& connections) {
  std::string text;
  for (const SdpMediaLine::Connection& connection : connections) {
    text += (text.empty() ? "" : " ") + connection.addr.toString() + ":" +
            std::to_string(connection.port);
  }
  return text;
}

// RTP ports advance by two so that each can be followed by its RTCP port: 5000/2 gives 5000 and
// 5002, with 5001 and 5003 for RTCP. When the medium has several c= lines, the first address goes
// with the first port and the second with the next. RTCP disappears when both RS and RR are 0,
// even if a=rtcp names a port, and one non-zero value in the medium, RR:800, brings it back
// although the session set both to 0.
TEST(SdpContentsConverterTest, ConnectionsAndRtcpConnections) {
  struct Case {
    const char* name;
    std::string session;
    std::string media;
    const char* rtp;
    const char* rtcp;
  } cases[] = {
      {"port count", "", lines({"m=audio 5000/2 RTP/AVP 0"}), "192.0.2.1:5000 192.0.2.1:5002",
       "192.0.2.1:5001 192.0.2.1:5003"},
      {"address per port", "",
       lines({"m=audio 5000/2 RTP/AVP 0", "c=IN IP4 192.0.2.7", "c=IN IP4 192.0.2.8"}),
       "192.0.2.7:5000 192.0.2.8:5002", "192.0.2.7:5001 192.0.2.8:5003"},
      {"rtcp port", "", lines({"m=audio 5000 RTP/AVP 0", "a=rtcp:6000"}), "192.0.2.1:5000",
       "192.0.2.1:6000"},
      {"rtcp address", "", lines({"m=audio 5000 RTP/AVP 0", "a=rtcp:53020 IN IP4 224.2.1.9/127"}),
       "192.0.2.1:5000", "224.2.1.9:53020"},
      {"rtcp off in medium", "",
       lines({"m=audio 5000 RTP/AVP 0", "b=RS:0", "b=RR:0", "a=rtcp:6000"}), "192.0.2.1:5000", ""},
      {"rtcp off in session", lines({"b=RS:0", "b=RR:0"}), lines({"m=audio 5000 RTP/AVP 0"}),
       "192.0.2.1:5000", ""},
      {"medium turns rtcp back on", lines({"b=RS:0", "b=RR:0"}),
       lines({"m=audio 5000 RTP/AVP 0", "b=RR:800"}), "192.0.2.1:5000", "192.0.2.1:5001"},
  };
  for (const Case& c : cases) {
    // The head is spelled out here because the session's b= lines belong between c= and t=, where
    // kHeadWithConnection leaves no gap.
    const std::string text = lines({"v=0", "o=- 1 1 IN IP4 h", "s=-", "c=IN IP4 192.0.2.1"}) +
                             c.session + "t=0 0\r\n" + c.media;
    auto sdp = convert(text);
    EXPECT_EQ(c.rtp, ports(line(*sdp).getConnections())) << c.name;
    EXPECT_EQ(c.rtcp, ports(line(*sdp).getRtcpConnections())) << c.name;
  }
  auto sdp = convert(kHeadWithConnection +
                     lines({"m=audio 5000 RTP/AVP 0", "a=rtcp:53020 IN IP4 224.2.1.9/127"}));
  EXPECT_EQ(127u, line(*sdp).getRtcpConnections().front().ttl);
}

TEST(SdpContentsConverterTest, TooManyPortsIsMalformed) {
  // 255 is the largest port count accepted and 256 the first refused.
  EXPECT_NO_THROW(convert(kHeadWithConnection + lines({"m=audio 5000/255 RTP/AVP 0"})));
  EXPECT_THROW(convert(kHeadWithConnection + lines({"m=audio 5000/256 RTP/AVP 0"})),
               ParseException);
  // This count is 2^64 - 1, the largest unsigned 64-bit value, so a check that first added to it
  // or doubled it would wrap around.
  EXPECT_THROW(
      convert(kHeadWithConnection + lines({"m=audio 5000/18446744073709551615 RTP/AVP 0"})),
      ParseException);
  // 200 ports alone stay under the limit, but the c= line also asks for 200 addresses, and the
  // combination is refused.
  EXPECT_THROW(convert(kHeadWithConnection +
                       lines({"m=audio 5000/200 RTP/AVP 0", "c=IN IP4 224.2.1.1/1/200"})),
               ParseException);
}

// A body without any m= line converts too, so session fields can be tested alone. The unknown
// bandwidth type X-YZ is dropped, and of the three a=group lines only FID is kept.
TEST(SdpContentsConverterTest, SessionFields) {
  auto sdp = convert(lines({"v=0",
                            "o=jdoe 2890844526 2890842807 IN IP6 ::1",
                            "s=SDP Seminar",
                            "i=info",
                            "u=http://www.example.com/seminars/sdp.pdf",
                            "e=j.doe@example.com (Jane Doe)",
                            "p=+1 617 555-6011",
                            "b=CT:128",
                            "b=X-YZ:5",
                            "t=2873397496 2873404696",
                            "r=7d 1h 0 25h",
                            "z=2882844526 -1h",
                            "a=cat:x.y",
                            "a=tool:t 1",
                            "a=type:moderated",
                            "a=ice-passive",
                            "a=maxprate:12.5",
                            "a=group:FID 1 2",
                            "a=group:BUNDLE 0 1",
                            "a=group:LS"}));
  EXPECT_EQ(Sdp::ADDRESS_TYPE_IP6, sdp->getOriginatorAddressType());
  EXPECT_EQ(2890844526u, sdp->getOriginatorSessionId());
  EXPECT_EQ("http://www.example.com/seminars/sdp.pdf", sdp->getSessionUri());
  EXPECT_EQ("j.doe@example.com (Jane Doe)", sdp->getEmailAddresses().front());
  EXPECT_EQ("+1 617 555-6011", sdp->getPhoneNumbers().front());
  ASSERT_EQ(1u, sdp->getBandwidths().size());
  EXPECT_EQ(Sdp::BANDWIDTH_TYPE_CT, sdp->getBandwidths().front().type);
  ASSERT_EQ(1u, sdp->getTimes().size());
  // Offsets are stored in seconds, with the unit letter resolved: 25h becomes 25 * 3600 = 90000.
  EXPECT_EQ((std::vector<int64_t>{0, 90000}), sdp->getTimes().front().repeats.front().offsets);
  EXPECT_EQ(2882844526ll, sdp->getTimeZones().front().adjustmentTime);
  EXPECT_EQ("x.y", sdp->getCategory());
  EXPECT_EQ("t 1", sdp->getToolNameAndVersion());
  EXPECT_EQ(Sdp::CONFERENCE_TYPE_MODERATED, sdp->getConferenceType());
  EXPECT_TRUE(sdp->isIcePassiveOnlyMode());
  EXPECT_DOUBLE_EQ(12.5, sdp->getMaximumPacketRate());
  ASSERT_EQ(1u, sdp->getGroups().size());
  EXPECT_EQ((std::vector<Data>{"1", "2"}), sdp->getGroups().front().idTags);
}

// One body covers fields the audio medium sets itself, fields it takes from the session (direction
// and fingerprint), and unsupported values that must vanish without failing the conversion. The
// video medium then shows the defaults and what happens when it brings its own direction and
// fingerprint.
TEST(SdpContentsConverterTest, MediaFields) {
  auto sdp = convert(kHeadWithConnection +
                     lines({"a=sendonly",
                            "a=fingerprint:sha-1 AA:BB",
                            "m=audio 5000 RTP/SAVP 96 0",
                            "i=voice",
                            "b=AS:64",
                            "b=Q:1",
                            "k=base64:a2V5",
                            "a=rtpmap:96 opus/48000/2",
                            "a=fmtp:96 useinbandfec=1",
                            "a=rtcp-fb:96 nack",
                            "a=ptime:30",
                            "a=maxptime: +40",
                            "a=orient:landscape",
                            "a=framerate:29.97",
                            "a=quality:7",
                            "a=setup:actpass",
                            "a=connection:new",
                            "a=mid:audio",
                            "a=label:1",
                            "a=ice-ufrag:F7gI",
                            "a=ice-pwd:x9cml",
                            "a=key-mgmt:mikey AQAFgM0X",
                            "a=curr:qos local none",
                            "a=curr:qos bogus send",
                            "a=conf:qos e2e recv",
                            "a=des:qos mandatory remote sendrecv",
                            "a=remote-candidates:1 192.0.2.3 45664 2 192.0.2.3 45665",
                            "m=video 5002 RTP/AVP 34",
                            "a=recvonly",
                            "a=fingerprint:sha256 CC"}));
  const SdpMediaLine& audio = line(*sdp);
  EXPECT_EQ(SdpMediaLine::MEDIA_TYPE_AUDIO, audio.getMediaType());
  EXPECT_EQ(SdpMediaLine::PROTOCOL_TYPE_RTP_SAVP, audio.getTransportProtocolType());
  ASSERT_EQ(2u, audio.getCodecs().size());
  const auto& opus = audio.getCodecs().front();
  EXPECT_EQ("opus", opus.getMimeSubtype());
  EXPECT_EQ("audio", opus.getMimeType());
  EXPECT_EQ(2u, opus.getNumChannels());
  // Codecs keep the packet time in microseconds and the media line in milliseconds, so a=ptime:30
  // shows up as 30000 here and as 30 further down.
  EXPECT_EQ(30000u, opus.getPacketTime());
  EXPECT_EQ("useinbandfec=1", opus.getFormatParameters());
  // Payload 0 has no a=rtpmap line, and the channel count falls back to 1.
  EXPECT_EQ(1u, audio.getCodecs().back().getNumChannels());
  EXPECT_EQ(30u, audio.getPacketTime());
  EXPECT_EQ("voice", audio.getTitle());
  // Only AS:64 is left; Q is not a known bandwidth type.
  EXPECT_EQ(1u, audio.getBandwidths().size());
  EXPECT_EQ(SdpMediaLine::ENCRYPTION_METHOD_BASE64, audio.getEncryptionMethod());
  EXPECT_EQ("a2V5", audio.getEncryptionKey());
  // The medium has no direction of its own, so this comes from the session's a=sendonly.
  EXPECT_EQ(SdpMediaLine::DIRECTION_TYPE_SENDONLY, audio.getDirection());
  // The number is read past the leading space and plus sign in " +40".
  EXPECT_EQ(40u, audio.getMaxPacketTime());
  EXPECT_EQ(SdpMediaLine::ORIENTATION_TYPE_LANDSCAPE, audio.getOrientation());
  // The fraction is cut off, not rounded: 29.97 becomes 29.
  EXPECT_EQ(29u, audio.getFrameRate());
  EXPECT_EQ(7u, audio.getQuality());
  EXPECT_EQ(SdpMediaLine::TCP_SETUP_ATTRIBUTE_ACTPASS, audio.getTcpSetupAttribute());
  EXPECT_EQ(SdpMediaLine::TCP_CONNECTION_ATTRIBUTE_NEW, audio.getTcpConnectionAttribute());
  // Taken over from the session's a=fingerprint line, as the audio medium has none.
  EXPECT_EQ(SdpMediaLine::FINGERPRINT_HASH_FUNC_SHA_1, audio.getFingerPrintHashFunction());
  EXPECT_EQ("AA:BB", audio.getFingerPrint());
  EXPECT_EQ("audio", audio.getIdentificationTag());
  EXPECT_EQ("F7gI", audio.getIceUserFrag());
  EXPECT_EQ("x9cml", audio.getIcePassword());
  EXPECT_EQ(SdpMediaLine::KEYMANAGEMENT_PROTOCOL_MIKEY, audio.getKeyManagementProtocol());
  EXPECT_EQ("AQAFgM0X", audio.getKeyManagementData());
  // Of the two a=curr lines, the one with the unknown status type "bogus" is skipped.
  ASSERT_EQ(1u, audio.getPreConditionCurrentStatus().size());
  EXPECT_EQ(SdpMediaLine::PRECONDITION_DIRECTION_NONE,
            audio.getPreConditionCurrentStatus().front().direction);
  EXPECT_EQ(1u, audio.getPreConditionConfirmStatus().size());
  ASSERT_EQ(1u, audio.getPreConditionDesiredStatus().size());
  EXPECT_EQ(SdpMediaLine::PRECONDITION_STRENGTH_MANDATORY,
            audio.getPreConditionDesiredStatus().front().strength);
  // The attribute is a run of component, address and port triples, so six words make two entries.
  ASSERT_EQ(2u, audio.getRemoteCandidates().size());
  EXPECT_EQ(45665u, audio.getRemoteCandidates().back().port);

  const SdpMediaLine& video = line(*sdp, 1);
  // The medium's own direction wins over the session's.
  EXPECT_EQ(SdpMediaLine::DIRECTION_TYPE_RECVONLY, video.getDirection());
  // "sha256" without the hyphen is not a known hash name. The medium's own line still counts, so
  // the result is NONE and not the session's sha-1.
  EXPECT_EQ(SdpMediaLine::FINGERPRINT_HASH_FUNC_NONE, video.getFingerPrintHashFunction());
  EXPECT_EQ(0u, video.getPacketTime());
  // Without a=ptime the media line reports 0, while the codec uses a default of 20000
  // microseconds.
  EXPECT_EQ(20000u, video.getCodecs().front().getPacketTime());
}

// Candidates come out sorted by falling priority, not in the order of the text. Foundations
// therefore appear as 1, 1, 2, 8, 6, 5, 4, and the iterator steps below depend on exactly that
// sequence.
TEST(SdpContentsConverterTest, MediaCandidateLines) {
  auto sdp = convert(
      kHeadWithConnection +
      lines({"m=audio 5000 RTP/AVP 0", "a=rtcp:5001",
             "a=candidate:1 1 UDP 2130706431 192.0.2.1 5000 typ host",
             "a=candidate:1 2 UDP 2130706430 192.0.2.1 5001 typ host",
             "a=candidate:2 1 udp 1694498815 198.51.100.7 61000 typ srflx raddr 192.0.2.1 rport "
             "5000 generation 0 ufrag Ab network-id 1 network-cost 10",
             "a=candidate:3 1 TCP 2105524479 192.0.2.1 9 typ host tcptype active",
             "a=candidate:4 1 TCP-ACT 1 192.0.2.1 9 typ host",
             "a=candidate:5 1 UDP 5 2001:db8::5 6000 typ relay raddr 2001:db8::1 rport 7000",
             "a=candidate:6 1 UDP 6 3c1f9d4e-1a2b-4c5d-8e9f-0a1b2c3d4e5f.local 6001 typ host",
             "a=candidate:7 1 UDP 7 192.0.2.9 7000", "a=candidate:8 1 UDP 8 192.0.2.9 7002 typ"}));
  const SdpMediaLine& audio = line(*sdp);
  EXPECT_TRUE(audio.isIceSupported());
  // In priority order; the tcp line and the one ending after its port are gone.
  ASSERT_EQ(7u, audio.getCandidates().size());
  auto it = audio.getCandidates().begin();
  EXPECT_TRUE(it->isInUse());
  ++it;
  EXPECT_TRUE(it->isInUse());
  ++it;
  const SdpCandidate& srflx = *it;
  EXPECT_EQ(SdpCandidate::CANDIDATE_TYPE_SRFLX, srflx.getCandidateType());
  EXPECT_EQ("192.0.2.1", srflx.getRelatedAddress());
  EXPECT_EQ(5000u, srflx.getRelatedPort());
  // In a media description the words after rport, namely generation, ufrag, network-id and
  // network-cost, are kept as extension attributes. The dedicated fields stay empty, unlike in
  // parseCandidateAttribute.
  EXPECT_EQ(4u, srflx.getExtensionAttributes().size());
  EXPECT_EQ("network-cost", srflx.getExtensionAttributes().back().name);
  EXPECT_TRUE(srflx.getNetworkId().empty());
  // Foundation 8, whose line ends right after "typ": it is kept with type NONE, whereas the line
  // lacking the word "typ" was dropped.
  EXPECT_EQ(SdpCandidate::CANDIDATE_TYPE_NONE, (++it)->getCandidateType());
  EXPECT_EQ("3c1f9d4e-1a2b-4c5d-8e9f-0a1b2c3d4e5f.local", (++it)->getConnectionAddress());
  EXPECT_EQ(SdpCandidate::CANDIDATE_TYPE_RELAY, (++it)->getCandidateType());
  EXPECT_EQ("2001:db8::1", it->getRelatedAddress());
  EXPECT_EQ(SdpCandidate::CANDIDATE_TRANSPORT_TYPE_TCP_ACT, (++it)->getTransport());
}

// A single candidate line is accepted with or without the leading "a=". The result is false when
// the transport is plain tcp or the text stops before "typ", and such a call must leave the
// network id the candidate already had. With "typ" present but no value the call succeeds with
// type NONE.
TEST(SdpContentsConverterTest, CandidateAttributeParser) {
  struct Case {
    const char* text;
    bool filled;
    SdpCandidate::CandidateType type;
    const char* addr;
    uint32_t port;
    const char* networkId;
  } cases[] = {
      {"candidate:842163049 1 udp 1677729535 198.51.100.7 61000 typ srflx raddr 192.0.2.1 "
       "rport 5000 generation 0 ufrag 8BL2 network-id 3 network-cost 10",
       true, SdpCandidate::CANDIDATE_TYPE_SRFLX, "198.51.100.7", 61000, "3"},
      {"a=candidate:1 1 UDP 2122260223 192.0.2.1 5000 typ host generation 0 network-id 1", true,
       SdpCandidate::CANDIDATE_TYPE_HOST, "192.0.2.1", 5000, "1"},
      {"candidate:2 1 udp 2122262783 2001:db8::1 5002 typ host", true,
       SdpCandidate::CANDIDATE_TYPE_HOST, "2001:db8::1", 5002, ""},
      {"candidate:3 1 udp 2113937151 a1b2c3d4-0000-4000-8000-000000000001.local 5004 typ host",
       true, SdpCandidate::CANDIDATE_TYPE_HOST, "a1b2c3d4-0000-4000-8000-000000000001.local", 5004,
       ""},
      {"candidate:4 1 udp 41885439 203.0.113.5 3478 typ relay raddr 198.51.100.7 rport 61000", true,
       SdpCandidate::CANDIDATE_TYPE_RELAY, "203.0.113.5", 3478, ""},
      {"candidate:5 1 tcp 1518280447 192.0.2.1 9 typ host tcptype active", false,
       SdpCandidate::CANDIDATE_TYPE_NONE, "", 0, ""},
      {"candidate:6 1 tcp-pass 1 192.0.2.1 9 typ host", true, SdpCandidate::CANDIDATE_TYPE_HOST,
       "192.0.2.1", 9, ""},
      {"candidate:7 1 udp 1 192.0.2.1 9", false, SdpCandidate::CANDIDATE_TYPE_NONE, "", 0, ""},
      {"candidate:8 1 udp 1 192.0.2.1 9 typ", true, SdpCandidate::CANDIDATE_TYPE_NONE, "192.0.2.1",
       9, ""},
  };
  for (const Case& c : cases) {
    SdpCandidate candidate;
    // A marker that shows whether the parser wrote to the candidate. On success it is replaced
    // even when the line has no network-id, in which case the field becomes empty.
    candidate.setNetworkId("untouched");
    const std::string text = c.text;
    EXPECT_EQ(c.filled,
              SdpContentsConverter::parseCandidateAttribute(text.data(), text.size(), candidate))
        << c.text;
    if (c.filled) {
      EXPECT_EQ(c.type, candidate.getCandidateType()) << c.text;
      EXPECT_EQ(c.addr, candidate.getConnectionAddress()) << c.text;
      EXPECT_EQ(c.port, candidate.getPort()) << c.text;
      EXPECT_EQ(c.networkId, candidate.getNetworkId()) << c.text;
    } else {
      EXPECT_EQ("untouched", candidate.getNetworkId()) << c.text;
    }
  }
  SdpCandidate srflx;
  const std::string text = cases[0].text;
  ASSERT_TRUE(SdpContentsConverter::parseCandidateAttribute(text.data(), text.size(), srflx));
  EXPECT_EQ("192.0.2.1", srflx.getRelatedAddress());
  EXPECT_EQ(5000u, srflx.getRelatedPort());
  EXPECT_EQ("8BL2", srflx.getUfrag());
  EXPECT_EQ(0u, srflx.getGeneration());
  EXPECT_EQ(1677729535u, srflx.getPriority());
  // The trailing words went into the dedicated fields, or were passed over, so none of them turns
  // up as an extension.
  EXPECT_TRUE(srflx.getExtensionAttributes().empty());

  // A port that starts with a letter, a missing "candidate:" prefix and a component id that is not
  // a number are malformed, so they throw instead of returning false.
  for (const char* bad : {"candidate:1 1 udp 1 192.0.2.1 x9 typ host",
                          "1 1 udp 1 192.0.2.1 9 typ host", "candidate:1 x udp 1 h 9 typ host"}) {
    SdpCandidate candidate;
    EXPECT_THROW(SdpContentsConverter::parseCandidateAttribute(bad, strlen(bad), candidate),
                 ParseException)
        << bad;
  }
  SdpCandidate digits;
  // Digits are read up to the first other character and the rest of the word is skipped, so "9x"
  // counts as port 9.
  const char* letterAfterDigits = "candidate:1 1 udp 1 192.0.2.1 9x typ host";
  ASSERT_TRUE(SdpContentsConverter::parseCandidateAttribute(letterAfterDigits,
                                                            strlen(letterAfterDigits), digits));
  EXPECT_EQ(9u, digits.getPort());
}

// After the key come an optional lifetime and an optional MKI, told apart by the colon in the
// latter: "|1:4" alone leaves the lifetime at 0 and gives value 1 with length 4. A lifetime is
// either a plain number or a power of two, so 2^20 equals 1048576 and 2^0 equals 1. An exponent
// too large for 32 bits of result, as in 2^4294967295, gives 0, the same as no lifetime.
TEST(SdpContentsConverterTest, CryptoAttributes) {
  struct Case {
    const char* value;
    uint32_t lifetime;
    uint32_t mkiValue;
    uint32_t mkiLength;
  } cases[] = {
      {"1 AES_CM_128_HMAC_SHA1_80 inline:PS1uQCVeeCFCanVmcjkpPywjNWhcYD0mXXtxaVBR|2^20|1:32",
       1u << 20, 1, 32},
      {"1 AES_CM_128_HMAC_SHA1_32 inline:NzB4d1BINUAvLEw6UzF3WSJ+PSdFcGdUJShpX1Zj|1:4", 0, 1, 4},
      {"1 AES_CM_128_HMAC_SHA1_80 inline:key|2^0", 1, 0, 0},
      {"1 AES_CM_128_HMAC_SHA1_80 inline:key|1048576", 1048576, 0, 0},
      {"1 AES_CM_128_HMAC_SHA1_80 inline:key|2^4294967295", 0, 0, 0},
      {"1 AES_CM_128_HMAC_SHA1_80 inline:key", 0, 0, 0},
  };
  for (const Case& c : cases) {
    auto crypto = SdpContentsConverter::parseCryptoAttribute(c.value);
    ASSERT_NE(nullptr, crypto) << c.value;
    ASSERT_EQ(1u, crypto->keyParams.size()) << c.value;
    EXPECT_EQ(SdpMediaLine::CRYPTO_KEY_METHOD_INLINE, crypto->keyParams[0].method);
    EXPECT_EQ(c.lifetime, crypto->keyParams[0].srtpLifetime) << c.value;
    EXPECT_EQ(c.mkiValue, crypto->keyParams[0].srtpMkiValue) << c.value;
    EXPECT_EQ(c.mkiLength, crypto->keyParams[0].srtpMkiLength) << c.value;
  }
  // Key parameters are separated by semicolons and session parameters by spaces, so this text has
  // two keys followed by seven session parameters.
  auto crypto = SdpContentsConverter::parseCryptoAttribute(
      "2 F8_128_HMAC_SHA1_80 inline:MTIzNDU2Nzg5QUJDREUwMTIzNDU2Nzg5QUJjZGVm|2^20|1:4;"
      "inline:QUJjZGVmMTIzNDU2Nzg5QUJDREUwMTIzNDU2Nzg5|2^20|2:4 UNENCRYPTED_SRTCP KDR=23 "
      "FEC_ORDER=SRTP_FEC WSH=64 FEC_KEY=inline:a2V5|2^8 X_PARAM=1 FLAG");
  ASSERT_NE(nullptr, crypto);
  EXPECT_EQ(2u, crypto->tag);
  EXPECT_EQ(2u, crypto->keyParams.size());
  // UNENCRYPTED_SRTCP switches off encryption for SRTCP alone; SRTP keeps its default of true.
  EXPECT_FALSE(crypto->encryptSrtcp);
  EXPECT_TRUE(crypto->encryptSrtp);
  EXPECT_EQ(23u, crypto->kdr);
  EXPECT_EQ(SdpMediaLine::CRYPTO_SRTP_FEC_ORDER_SRTP_FEC, crypto->fecOrder);
  EXPECT_EQ(64u, crypto->wsh);
  EXPECT_EQ(SdpMediaLine::CRYPTO_KEY_METHOD_INLINE, crypto->fecKeyMethod);
  EXPECT_EQ("a2V5", crypto->fecKey);
  // The FEC key uses the same lifetime notation as the main keys: 2^8 = 256.
  EXPECT_EQ(256u, crypto->fecLifetime);
  // Unrecognised session parameters are kept word for word, in order, with or without a value.
  EXPECT_EQ((std::vector<Data>{"X_PARAM=1", "FLAG"}), crypto->sessParams);

  // An unknown crypto suite gives null, so callers must test the pointer. A missing colon after
  // "inline" or a KDR without a value counts as malformed and throws.
  EXPECT_EQ(nullptr, SdpContentsConverter::parseCryptoAttribute("1 AES_256 inline:key"));
  EXPECT_THROW(SdpContentsConverter::parseCryptoAttribute("1 AES_CM_128_HMAC_SHA1_80 inline"),
               ParseException);
  EXPECT_THROW(SdpContentsConverter::parseCryptoAttribute("1 AES_CM_128_HMAC_SHA1_80 inline:k KDR"),
               ParseException);
}

TEST(SdpContentsConverterTest, FingerprintAttribute) {
  SdpMediaLine::FingerPrintHashFuncType type = SdpMediaLine::FINGERPRINT_HASH_FUNC_NONE;
  Data text;
  EXPECT_TRUE(SdpContentsConverter::parseFingerprintAttribute("sha-256 4A:AD:B9", type, text));
  EXPECT_EQ(SdpMediaLine::FINGERPRINT_HASH_FUNC_SHA_256, type);
  EXPECT_EQ("4A:AD:B9", text);
  // An unknown hash name is reported by the return value and does not throw.
  EXPECT_FALSE(SdpContentsConverter::parseFingerprintAttribute("sha-3 AA", type, text));
}

// A configuration is built for each pairing of an attribute list with a transport, and whichever
// of a= and t= comes first in the text varies slowest. With a= first the transports run 1, 2, 1,
// 2; with t= first they run 1, 1, 2, 2. Ids in square brackets are counted as well, so
// -m:1,2,3,[4,5] has five attributes. A missing t= leaves transport id 0, a missing a= leaves no
// attributes, and with neither there is no configuration at all. Unknown keys such as x= are
// passed over.
TEST(SdpContentsConverterTest, PotentialConfigurations) {
  struct Case {
    const char* value;
    std::vector<std::pair<uint32_t, size_t>> transportAndAttributeCount;
  } cases[] = {
      {"1 a=-m:1,2,3,[4,5]|[6,7] x=blah t=1|2 y=foo", {{1, 5}, {2, 5}, {1, 2}, {2, 2}}},
      {"1 t=1|2 a=-m:1,2,3,[4,5]|[6,7]", {{1, 5}, {1, 2}, {2, 5}, {2, 2}}},
      {"3 t=4|5", {{4, 0}, {5, 0}}},
      {"3 a=1", {{0, 1}}},
      {"3 x=1", {}},
  };
  for (const Case& c : cases) {
    std::list<SdpContentsConverter::PotentialConfiguration> configurations;
    SdpContentsConverter::parsePotentialConfiguration(c.value, configurations);
    std::vector<std::pair<uint32_t, size_t>> found;
    for (const auto& configuration : configurations) {
      found.emplace_back(configuration.transportId, configuration.attributes.size());
    }
    EXPECT_EQ(c.transportAndAttributeCount, found) << c.value;
  }
  // The configuration number at the front must be numeric.
  EXPECT_THROW(
      {
        std::list<SdpContentsConverter::PotentialConfiguration> configurations;
        SdpContentsConverter::parsePotentialConfiguration("x a=1", configurations);
      },
      ParseException);

  // 2001 attribute lists combined with 2001 transports would make 4,004,001 configurations, so the
  // parser has to stop at its limit and return what it has built without throwing.
  std::string hostile = "1 a=1";
  std::string transports = " t=1";
  for (int i = 0; i < 2000; ++i) {
    hostile += "|1";
    transports += "|1";
  }
  std::list<SdpContentsConverter::PotentialConfiguration> configurations;
  SdpContentsConverter::parsePotentialConfiguration(Data(hostile + transports), configurations);
  EXPECT_EQ(SdpContentsConverter::MaxPotentialConfigurations, configurations.size());
}

// The self test writes to standard output, so capturing has to begin before the call and end
// before the checks. Each check looks for a fragment, which leaves room for other output around
// it. Protocol types are printed as numbers, so renumbering that enum would change the expected
// text.
TEST(SdpContentsConverterTest, SelfTestPrintsBothLists) {
  testing::internal::CaptureStdout();
  SdpContentsConverter::capabilityParserSelfTest();
  const std::string out = testing::internal::GetCapturedStdout();
  // The leading 1 is the id of the first protocol in the list, and the following one gets 2.
  EXPECT_NE(std::string::npos, out.find("Transport List: 1 UDP/TLS/RTP/AVP RTP/AVP\n"
                                        "  Tranpsort Id=1 protocolType=1\n"
                                        "  Tranpsort Id=2 protocolType=3\n"));
  EXPECT_NE(std::string::npos,
            out.find("  Config Id=1 deleteMediaAttr=1 deleteSessionAttr=0 transportId=2\n"
                     "   AttributeId=1 optional=0\n"));
}

// Capability ids belong to the medium that declares them: both the second audio medium and the
// video medium use a=tcap:1, for different protocols.
TEST(SdpContentsConverterTest, PotentialMediaViews) {
  // Two media with the same port and protocol: each view comes from its own.
  auto sdp =
      convert(kHeadWithConnection +
              lines({"m=audio 5000 RTP/AVP 0", "a=ptime:10", "m=audio 5000 RTP/AVP 0",
                     "a=tcap:1 RTP/SAVP RTP/SAVPF",
                     "a=acap:1 crypto:1 AES_CM_128_HMAC_SHA1_80 inline:key", "a=acap:2 ptime:30",
                     "a=acap:4 label:x", "a=pcfg:1 t=1 a=-m:1,2,3,[4,5]", "a=pcfg:2 t=2",
                     "m=video 5002 RTP/AVP 34", "a=tcap:1 UDP/TLS/RTP/SAVPF", "a=pcfg:7 t=1|9"}));
  EXPECT_TRUE(line(*sdp).getPotentialMediaViews().empty());
  const auto& views = line(*sdp, 1).getPotentialMediaViews();
  ASSERT_EQ(1u, views.size());
  // The view string is rebuilt from what could be resolved. Ids 3 and 5 have no a=acap line and
  // are left out, while 4 keeps its brackets as an optional attribute.
  EXPECT_EQ("1 t=1 a=-m:1,2,[4]", views[0].getPotentialMediaViewString());
  EXPECT_EQ("RTP/SAVP", views[0].getTransportProtocolTypeString());
  EXPECT_EQ(1u, views[0].getCryptos().size());
  // This comes from a=acap:2, not from the a=ptime:10 of the first audio medium.
  EXPECT_EQ(30u, views[0].getPacketTime());
  EXPECT_EQ("x", views[0].getLabel());
  const auto& video = line(*sdp, 2).getPotentialMediaViews();
  ASSERT_EQ(1u, video.size());
  // Transport 9 has no a=tcap entry, so of "1|9" only 1 remains and a single view is made.
  EXPECT_EQ("7 t=1", video[0].getPotentialMediaViewString());
  // UDP/TLS/RTP/SAVPF has no name in this lookup, yet the view is still created.
  EXPECT_EQ("UNKNOWN", video[0].getTransportProtocolTypeString());
}

}  // namespace
