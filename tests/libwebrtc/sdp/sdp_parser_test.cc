/*
 * Feeds whole session descriptions to the parser and compares the fields it fills in. Two sample
 * offers, a browser's with CRLF line ends and a phone's with bare LF, cover accepted input, and a
 * table of short broken texts covers refusals and their messages. The last test goes through the
 * serializer as well: parse, write, parse again, write again. A parse reports failure through its
 * return value and puts the reason in a separate error string.
 */
#include "sdp/sdp_parser.h"

#include <gtest/gtest.h>

#include <string>

#include "sdp/sdp_serializer.h"

namespace {

using libwebrtc::sdp::Direction;
using libwebrtc::sdp::SessionDescription;

// What a browser offers: BUNDLE, ICE and DTLS at session level for media to
// inherit, a feedback line for every codec, SSRC lines.
const char kBrowserOffer[] =
    "v=0\r\n"
    "o=- 4611731400430051336 2 IN IP4 127.0.0.1\r\n"
    "s=-\r\n"
    "t=0 0\r\n"
    "a=group:BUNDLE 0 1\r\n"
    "a=extmap-allow-mixed\r\n"
    "a=msid-semantic: WMS stream\r\n"
    "a=ice-ufrag:F7gI\r\n"
    "a=ice-pwd:x9cml/YzichV2+XlhiMu8g0F\r\n"
    "a=fingerprint:SHA-256 D1:2C:BE:AD:C4:F6:64:5C:25:16:11:9C:AF:E7:0F:73\r\n"
    "a=setup:actpass\r\n"
    "m=audio 9 UDP/TLS/RTP/SAVPF 111 0 126\r\n"
    "c=IN IP4 0.0.0.0\r\n"
    "a=rtcp:9 IN IP4 0.0.0.0\r\n"
    "a=candidate:1 1 udp 2122260223 192.0.2.1 54400 typ host generation 0\r\n"
    "a=mid:0\r\n"
    "a=extmap:1 urn:ietf:params:rtp-hdrext:ssrc-audio-level\r\n"
    "a=sendrecv\r\n"
    "a=msid:stream track\r\n"
    "a=rtcp-mux\r\n"
    "a=rtpmap:111 opus/48000/2\r\n"
    "a=rtcp-fb:111 transport-cc\r\n"
    "a=fmtp:111 minptime=10;useinbandfec=1\r\n"
    "a=rtpmap:126 telephone-event/8000\r\n"
    "a=ssrc:3735928559 cname:abc\r\n"
    "m=video 9 UDP/TLS/RTP/SAVPF 96\r\n"
    "c=IN IP4 0.0.0.0\r\n"
    "a=mid:1\r\n"
    "a=recvonly\r\n"
    "a=rtpmap:96 VP8/90000\r\n"
    "a=rtcp-fb:* nack\r\n"
    "a=rtcp-fb:96 nack pli\r\n";

// What a SIP phone offers: SDES, static payload types without rtpmap,
// separate RTCP, LF line ends.
const char kPhoneOffer[] =
    "v=0\n"
    "o=phone 1 1 IN IP4 198.51.100.7\n"
    "s=call\n"
    "c=IN IP4 198.51.100.7\n"
    "t=0 0\n"
    "m=audio 4000 RTP/SAVP 0 8 101\n"
    "b=AS:80\n"
    "a=rtpmap:101 telephone-event/8000\n"
    "a=fmtp:101 0-15\n"
    "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz\n"
    "a=crypto:2 AES_CM_128_HMAC_SHA1_32 inline:NzB4d1BINUAvLEw6UzF3WSJ+PSdFcGdUJShpX1Zj|2^20|1:32\n"
    "a=rtcp:4001\n"
    "a=ptime:20\n"
    "a=sendonly\n";

TEST(SdpParserTest, ReadsABrowserOfferWithSessionAttributesInherited) {
  SessionDescription description;
  std::string error;
  // ASSERT and not EXPECT, as the checks below index into vectors that a failed parse could leave
  // empty.
  ASSERT_TRUE(libwebrtc::sdp::parse(kBrowserOffer, description, error)) << error;
  EXPECT_EQ(description.session_id, "4611731400430051336");
  EXPECT_EQ(description.session_version, 2u);
  ASSERT_EQ(description.bundle_groups.size(), 1u);
  // The extra parentheses keep the comma in the braced list from splitting the macro's arguments.
  EXPECT_EQ(description.bundle_groups[0], (std::vector<std::string>{"0", "1"}));
  EXPECT_TRUE(description.extmap_allow_mixed);
  ASSERT_EQ(description.media.size(), 2u);

  const auto& audio = description.media[0];
  EXPECT_EQ(audio.kind, "audio");
  EXPECT_EQ(audio.port, 9);
  EXPECT_TRUE(audio.isDtls());
  EXPECT_TRUE(audio.isSecure());
  EXPECT_TRUE(audio.hasFeedback());
  EXPECT_EQ(audio.ice_ufrag, "F7gI");
  EXPECT_EQ(audio.ice_pwd, "x9cml/YzichV2+XlhiMu8g0F");
  // The offer has SHA-256 in capitals, so this also fixes that the algorithm's name is kept in
  // lower case.
  EXPECT_EQ(audio.fingerprint_algorithm, "sha-256");
  EXPECT_EQ(audio.setup, "actpass");
  EXPECT_EQ(audio.mid, "0");
  EXPECT_TRUE(audio.rtcp_mux);
  EXPECT_EQ(audio.rtcp_port, 9);
  ASSERT_EQ(audio.candidates.size(), 1u);
  // The stored text begins after "candidate:", with the first value of the line.
  EXPECT_EQ(audio.candidates[0].substr(0, 6), "1 1 ud");
  // Codecs follow the payload types of the m= line, 111, 0, 126. The rtpmap lines could not give
  // this list, as 0 has none.
  ASSERT_EQ(audio.codecs.size(), 3u);
  EXPECT_EQ(audio.codecs[0].name, "opus");
  EXPECT_EQ(audio.codecs[0].channels, 2);
  EXPECT_EQ(audio.codecs[0].fmtp, "minptime=10;useinbandfec=1");
  EXPECT_EQ(audio.codecs[0].feedback, (std::vector<std::string>{"transport-cc"}));
  EXPECT_EQ(audio.codecs[1].name, "PCMU");  // static, without rtpmap
  EXPECT_EQ(audio.codecs[1].clock_rate, 8000);
  // The offer writes this name in lower case: isNamed() must ignore case.
  EXPECT_TRUE(audio.codecs[2].isNamed("TELEPHONE-EVENT"));
  // 3735928559 is above 2147483647, the largest signed 32-bit value, so the SSRC has to be read
  // and kept as unsigned.
  EXPECT_EQ(audio.firstSsrc(), 3735928559u);
  ASSERT_EQ(audio.extmaps.size(), 1u);
  EXPECT_EQ(audio.extmaps[0].id, 1);

  const auto& video = description.media[1];
  EXPECT_EQ(video.direction, Direction::kRecvOnly);
  EXPECT_EQ(video.ice_ufrag, "F7gI");
  ASSERT_EQ(video.codecs.size(), 1u);
  // The codec's own line comes first although the wildcard line stands before it in the offer:
  // "nack pli" from rtcp-fb:96, then "nack" from rtcp-fb:*.
  EXPECT_EQ(video.codecs[0].feedback, (std::vector<std::string>{"nack pli", "nack"}));
}

TEST(SdpParserTest, ReadsAPhoneOfferWithSdesAndSeparateRtcp) {
  SessionDescription description;
  std::string error;
  ASSERT_TRUE(libwebrtc::sdp::parse(kPhoneOffer, description, error)) << error;
  EXPECT_EQ(description.connection_address, "198.51.100.7");
  const auto& audio = description.media.at(0);
  EXPECT_EQ(audio.protocol, "RTP/SAVP");
  // Secure covers both ways of keying: true here with SDES, where isDtls() is false, and true in
  // the browser offer with DTLS.
  EXPECT_TRUE(audio.isSecure());
  EXPECT_FALSE(audio.isDtls());
  EXPECT_FALSE(audio.hasFeedback());
  EXPECT_FALSE(audio.rtcp_mux);
  EXPECT_EQ(audio.rtcp_port, 4001);
  EXPECT_EQ(audio.bandwidth_as_kbps, 80);
  EXPECT_EQ(audio.ptime_ms, 20);
  EXPECT_EQ(audio.direction, Direction::kSendOnly);
  ASSERT_EQ(audio.cryptos.size(), 2u);
  EXPECT_EQ(audio.cryptos[1].tag, 2);
  EXPECT_EQ(audio.cryptos[1].suite, "AES_CM_128_HMAC_SHA1_32");
  // The parts after each | stay in the text; the parser takes off the tag and the suite and leaves
  // the rest unsplit.
  EXPECT_EQ(audio.cryptos[1].key_params,
            "inline:NzB4d1BINUAvLEw6UzF3WSJ+PSdFcGdUJShpX1Zj|2^20|1:32");
  ASSERT_EQ(audio.codecs.size(), 3u);
  EXPECT_EQ(audio.codecs[0].name, "PCMU");
  EXPECT_EQ(audio.codecs[1].name, "PCMA");
  EXPECT_EQ(audio.codecs[2].fmtp, "0-15");
  // The offer has no ice-ufrag or mid line at either level. Such gaps leave the fields empty and
  // do not fail the parse.
  EXPECT_TRUE(audio.ice_ufrag.empty());
  EXPECT_TRUE(audio.mid.empty());
}

TEST(SdpParserTest, RefusesBrokenDescriptionsNamingTheLine) {
  struct Case {
    const char* name;
    std::string text;
    // A piece of the error text, not all of it, so the wording around it may change.
    const char* expected;
  };
  const Case cases[] = {
      {"empty", "", "no v= line"},
      {"no version first", "o=- 1 1 IN IP4 1.2.3.4\r\nv=0\r\n", "line 1"},
      {"bad version", "v=1\r\n", "unsupported version"},
      {"garbage line", "v=0\r\nhello\r\n", "line 2 (hello)"},
      {"port not a number", "v=0\r\nm=audio x RTP/AVP 0\r\n", "the port is not a number"},
      {"port too large", "v=0\r\nm=audio 70000 RTP/AVP 0\r\n", "from 0 to 65535"},
      {"short media line", "v=0\r\nm=audio 5000\r\n", "a media line"},
      {"bad rtpmap", "v=0\r\nm=audio 5000 RTP/AVP 96\r\na=rtpmap:96 opus\r\n", "clock rate"},
      {"payload type out of range", "v=0\r\nm=audio 5000 RTP/AVP 0\r\na=rtpmap:300 x/8000\r\n",
       "an rtpmap"},
      {"bad connection", "v=0\r\nc=IN IPX 1.2.3.4\r\n", "IN IP4 or IN IP6"},
      {"bad crypto", "v=0\r\nm=audio 5000 RTP/SAVP 0\r\na=crypto:x AES inline:k\r\n",
       "a crypto line"},
      {"bad ssrc", "v=0\r\nm=audio 5000 RTP/AVP 0\r\na=ssrc:abc cname:x\r\n", "an ssrc line"},
      {"bad origin", "v=0\r\no=- 1 x IN IP4 1.2.3.4\r\n", "session version"},
      {"feedback without a type", "v=0\r\nm=audio 5000 RTP/AVP 0\r\na=rtcp-fb:0 \r\n",
       "an rtcp-fb"},
      {"fmtp without parameters", "v=0\r\nm=audio 5000 RTP/AVP 0\r\na=fmtp:0  \r\n", "an fmtp"},
      {"ssrc without attribute", "v=0\r\nm=audio 5000 RTP/AVP 0\r\na=ssrc:5 \r\n", "an ssrc line"},
  };
  for (const Case& c : cases) {
    SessionDescription description;
    std::string error;
    // EXPECT lets the remaining rows run after a failure, and the name tells which row it was.
    EXPECT_FALSE(libwebrtc::sdp::parse(c.text, description, error)) << c.name;
    EXPECT_NE(error.find(c.expected), std::string::npos) << c.name << ": " << error;
  }
}

// Compares the two written texts with each other and not with the offer, so the serializer may lay
// out its lines in its own way as long as parser and serializer agree.
TEST(SdpParserTest, WhatItWritesReadsBackTheSame) {
  SessionDescription original;
  std::string error;
  ASSERT_TRUE(libwebrtc::sdp::parse(kBrowserOffer, original, error)) << error;
  const std::string text = libwebrtc::sdp::serialize(original);
  // The leading line end ties the match to the start of a line, right after the session part or
  // another section.
  EXPECT_NE(text.find("\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111 0 126\r\n"), std::string::npos);
  EXPECT_NE(text.find("a=rtcp-fb:111 transport-cc\r\n"), std::string::npos);
  SessionDescription reread;
  ASSERT_TRUE(libwebrtc::sdp::parse(text, reread, error)) << error;
  EXPECT_EQ(libwebrtc::sdp::serialize(reread), text);
  // Equal texts would not reveal a value that the serializer leaves out both times, so some fields
  // are also compared with the first parse.
  EXPECT_EQ(reread.media[0].codecs[0].fmtp, original.media[0].codecs[0].fmtp);
  EXPECT_EQ(reread.media[1].codecs[0].feedback, original.media[1].codecs[0].feedback);
}

}  // namespace
