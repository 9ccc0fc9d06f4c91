/*
 * Checks how an SDP body is read into a session model, changed there and printed back. Most tests
 * build text with lines(), get an unparsed body from received(), call session() to parse it and
 * codecs() to build a medium's codec list, then compare what the model prints. The order of calls
 * decides the result: getBodyData() gives the received text until the non-const session() has
 * parsed the body, and codec attributes are folded into codecs only once codecs() is called. The
 * last test also takes over the process-wide log level and callback and puts them back at its end.
 */
#include "stack/SdpContents.hxx"

#include <gtest/gtest.h>

#include <initializer_list>
#include <sstream>
#include <string>

#include "resiprocate/sdpcontainer/SdpTestText.hxx"
#include "rutil/Logger.hxx"
#include "rutil/ParseException.hxx"
#include "stack/ContentsFactory.hxx"

using resip::Data;
using resip::ParseBuffer;
using resip::ParseException;
using resip::SdpContents;
using Session = resip::SdpContents::Session;
using Codec = resip::SdpContents::Session::Codec;
using Direction = resip::SdpContents::Session::Direction;

namespace {

using sdptest::lines;
using sdptest::received;

// Ends in the 7 bytes of "t=0 0" plus CR LF. Tests that need lines ahead of t= cut exactly these
// off with size() - 7, so a change to the last line here breaks them.
const std::string kHead = lines({"v=0", "o=- 1 1 IN IP4 192.0.2.1", "s=-", "t=0 0"});

// The body printed from its model.
std::string print(SdpContents& sdp) {
  // The non-const call matters although its result is dropped: it makes getBodyData() print from
  // the model. Without it a body that was only read would give back the received text.
  sdp.session();
  return sdp.getBodyData().toString();
}

// Takes text through parse and print. With buildCodecs each medium's codec list is built first,
// which changes the output: a format 0 without an rtpmap then prints "a=rtpmap:0 PCMU/8000", while
// otherwise the attributes print as they were read.
std::string reprint(const std::string& text, bool buildCodecs = false) {
  auto sdp = received(text);
  if (buildCodecs) {
    for (SdpContents::Session::Medium& medium : sdp->session().media()) {
      medium.codecs();
    }
  }
  return print(*sdp);
}

// Needs a body with at least one m= line, since front() on an empty list is undefined. The
// reference points into sdp and must not outlive it.
Session::Medium& firstMedium(SdpContents& sdp) {
  return sdp.session().media().front();
}

// User name and session name are empty by default, so a blank follows "o=" at once and "s=" stands
// alone.
TEST(SdpContentsTest, DefaultBodyPrintsFourLines) {
  SdpContents body;
  EXPECT_EQ("v=0\r\no= 0 0 IN IP4 0.0.0.0\r\ns=\r\nt=0 0\r\n", body.getBodyData());
  EXPECT_EQ(body.getBodyData(), SdpContents::Empty.getBodyData());
}

TEST(SdpContentsTest, ReceivedBodyIsParsedLazilyAndSentOnAsReceived) {
  ASSERT_TRUE(resip::ContentsFactoryBase::isRegistered(SdpContents::getStaticType()));
  // Unusual but valid spacing that printing from the model would change.
  const std::string text = "v=0\no=- 1 1 IN IP4 h\ns=x\nm=audio 9 RTP/AVP 0 \na=sendrecv\n";
  auto sdp = received(text);
  ASSERT_NE(nullptr, sdp);
  EXPECT_FALSE(sdp->isParsed());
  // Reading goes through a const reference so that the parse does not give up the received text,
  // which the check after it relies on.
  const SdpContents& readOnly = *sdp;
  EXPECT_EQ(1u, readOnly.session().media().front().codecs().size());
  EXPECT_TRUE(sdp->isParsed());
  EXPECT_EQ(text, sdp->getBodyData());
  // Taken before the change below, so it shows that a clone keeps the received text when the
  // original is edited later.
  std::unique_ptr<resip::Contents> clone = sdp->clone();
  EXPECT_EQ(text, clone->getBodyData());

  // The non-const session() switches the body to printing from its model. That is why the text now
  // has CR LF ends and a "t=0 0" line that the input lacked.
  sdp->session().name() = "y";
  EXPECT_NE(std::string::npos, sdp->getBodyData().toString().find("s=y\r\nt=0 0\r\n"));
  EXPECT_EQ(text, clone->getBodyData());

  auto broken = received("v=0\r\nx");
  // Asked twice on purpose: a failed parse must not count as done, so the second call throws as
  // well. The received text stays readable afterwards, even though the non-const session() was
  // used.
  EXPECT_THROW(broken->session(), ParseException);
  EXPECT_THROW(broken->session(), ParseException);
  EXPECT_EQ("v=0\r\nx", broken->getBodyData());
}

TEST(SdpContentsTest, SessionLinesPrintAsRead) {
  struct Case {
    const char* name;
    std::string input;
    // Empty when the input itself is expected back.
    std::string expected;
  } cases[] = {
      {"no time line", "v=0\r\no=- 1 1 IN IP4 h\r\ns=x\r\n",
       "v=0\r\no=- 1 1 IN IP4 h\r\ns=x\r\nt=0 0\r\n"},
      {"LF line ends", "v=0\no=- 1 1 IN IP4 h\ns=x\nt=0 0\n",
       "v=0\r\no=- 1 1 IN IP4 h\r\ns=x\r\nt=0 0\r\n"},
      {"two CRs", "v=0\r\r\no=- 1 1 IN IP4 h\r\ns=x\r\n",
       "v=0\r\no=- 1 1 IN IP4 h\r\ns=x\r\nt=0 0\r\n"},
      {"unknown address type", "v=0\r\no=- 1 1 IN IP7 host\r\ns=x\r\n",
       "v=0\r\no=- 1 1 IN ??? host\r\ns=x\r\nt=0 0\r\n"},
      {"everything",
       kHead.substr(0, kHead.size() - 7) + lines({
                                               "i=info",
                                               "u=http://www.example.com/s.pdf",
                                               "e=j.doe@example.com (Jane Doe)",
                                               "p=+1 617 555-6011",
                                               "c=IN IP4 224.2.1.1/127",
                                               "b=AS:64",
                                               "t=2873397496 2873404696",
                                               "r=604800 3600s 0s 90000s",
                                               "z=2882844526 -3600s 2898848070 0s",
                                               "k=clear:secret",
                                               "a=recvonly",
                                           }),
       ""},
      {"IP6 connection without TTL", kHead + lines({"m=audio 9 RTP/AVP", "c=IN IP6 ::1"}), ""},
  };
  for (const Case& c : cases) {
    const std::string expected = c.expected.empty() ? c.input : c.expected;
    const std::string once = reprint(c.input);
    EXPECT_EQ(expected, once) << c.name;
    EXPECT_EQ(once, reprint(once)) << c.name;
  }
}

// Units are turned into seconds on reading: 7d is 7 * 86400 = 604800, 1h is 3600, 25h is 90000 and
// -1h is -3600. Printing uses seconds throughout, with no unit on the interval and an "s" on the
// other values.
TEST(SdpContentsTest, TypedTimesAndContactForms) {
  auto sdp = received(lines({"v=0", "o=- 1 1 IN IP4 h", "s=x", "p=Jane Doe <+1 617 555 6011>",
                             "t=3034423619 0", "r=7d 1h 0 25h", "z=3034423619 -1h"}));
  const Session& session = sdp->session();
  EXPECT_EQ("+1 617 555 6011", session.getPhones().front().getAddress());
  // The free text runs up to the "<", so its trailing blank is kept and shows again inside the
  // parentheses when the number is printed.
  EXPECT_EQ("Jane Doe ", session.getPhones().front().getFreeText());
  const auto& repeat = session.getTimes().front().getRepeats().front();
  EXPECT_EQ(604800u, repeat.getInterval());
  EXPECT_EQ(3600u, repeat.getDuration());
  EXPECT_EQ((std::list<int64_t>{0, 90000}), repeat.getOffsets());
  EXPECT_EQ(3034423619ull, session.getZones().getAdjustments().front().time);
  EXPECT_EQ(-3600, session.getZones().getAdjustments().front().offset);
  EXPECT_EQ(lines({"v=0", "o=- 1 1 IN IP4 h", "s=x", "p=+1 617 555 6011 (Jane Doe )",
                   "t=3034423619 0", "r=604800 3600s 0s 90000s", "z=3034423619 -3600s"}),
            print(*sdp));
}

// An unreadable number leaves its field at 0 and the parse goes on with the next one: "abc" gives
// session id 0, while version 2 and the address still land in their own fields.
TEST(SdpContentsTest, OriginNumbersThatCannotBeReadAreSkipped) {
  auto sdp = received(lines({"v=0", "o=- abc 2 IN IP4 10.0.0.1", "s=x"}));
  const Session::Origin& origin = sdp->session().origin();
  EXPECT_EQ(0u, origin.getSessionId());
  EXPECT_EQ(2u, origin.getVersion());
  EXPECT_EQ(SdpContents::IP4, origin.getAddressType());
  EXPECT_EQ("10.0.0.1", origin.getAddress());
}

TEST(SdpContentsTest, MalformedBodiesThrow) {
  // Valid up to the origin, so the rows that use it fail at a later line.
  const std::string prefix = "v=0\r\no=- 1 1 IN IP4 h\r\n";
  const std::string cases[] = {
      "v=0\ro=- 1 1 IN IP4 h\r\ns=x\r\n",
      prefix + "s=-",
      prefix + "s=x\r\nb=AS\r\n",
      prefix + "s=x\r\nt=x 0\r\n",
      prefix + "s=x\r\nm=audio 9 RTP/AVP 0",
      prefix + "s=x\r\nm=audio x RTP/AVP 0\r\n",
      prefix + "s=x\r\nm=audio 9 RTP/AVP 0\r\nc=IN IP4 224.2.1.1/127/256\r\n",
      prefix + "s=x\r\nm=audio 9 RTP/AVP 0\r\nc=IN IP4 /127/2\r\n",
      prefix + "s=x\r\nm=audio 9 RTP/AVP 0\r\nc=IN IP4 224.2.1.254/127/3\r\n",
      prefix + "s=x\r\nm=audio 9 RTP/AVP 0\r\nc=IN IP6 ff15::fffe/3\r\n",
      prefix + "s=x\r\nm=audio 9 RTP/AVP 0\r\nc=IN IP4 224.2.1.x/127/2\r\n",
      prefix + "s=x\r\nt=0 0\r\nr=1x\r\n",
  };
  for (const std::string& text : cases) {
    // The exception comes from session(), as received() does not parse yet.
    EXPECT_THROW(received(text)->session(), ParseException) << text;
  }
}

// Once an a= line was read, a t= line no longer fits. The session ends there without an exception,
// and everything after it is dropped, including the m= line that would have been valid.
TEST(SdpContentsTest, LinesOutOfOrderEndTheSession) {
  auto sdp = received(
      lines({"v=0", "o=- 1 1 IN IP4 h", "s=x", "a=tool:x", "t=0 0", "m=audio 9 RTP/AVP 0"}));
  EXPECT_TRUE(sdp->session().exists("tool"));
  EXPECT_TRUE(sdp->session().getTimes().empty());
  EXPECT_TRUE(sdp->session().media().empty());

  // A last attribute line needs no line end; k=prompt leaves later lines alone.
  sdp = received(
      "v=0\r\no=- 1 1 IN IP4 h\r\ns=x\r\nk=prompt\r\na=group:BUNDLE 0 1\r\na=group:LS 2 3");
  EXPECT_EQ(Session::Encryption::Prompt, sdp->session().encryption().getMethod());
  // Values of a repeated attribute are kept in the order received, and clearAttribute() removes
  // all of them at once.
  EXPECT_EQ((std::list<Data>{"BUNDLE 0 1", "LS 2 3"}), sdp->session().getValues("group"));
  sdp->session().clearAttribute("group");
  EXPECT_FALSE(sdp->session().exists("group"));
  EXPECT_EQ(std::string::npos, print(*sdp).find("group"));
}

TEST(SdpContentsTest, CodecBuildCollectsParametersAndFeedback) {
  auto sdp =
      received(kHead + lines({"m=audio 9 RTP/AVP 96 0 8", "a=rtpmap:96 opus/48000/2",
                              "a=fmtp:96 minptime=10;useinbandfec=1", "a=rtcp-fb:96 transport-cc",
                              "a=rtcp-fb:* nack", "a=sendrecv"}));
  // The list follows the format order of the m= line, 96 then 0 then 8, so front() is opus and
  // back() is type 8.
  auto& codecs = firstMedium(*sdp).codecs();
  ASSERT_EQ(3u, codecs.size());
  const Codec& opus = codecs.front();
  EXPECT_EQ("opus", opus.getName());
  EXPECT_EQ(48000u, opus.getRate());
  EXPECT_EQ("2", opus.encodingParameters());
  EXPECT_EQ("minptime=10;useinbandfec=1", opus.parameters());
  // The "*" line applies to each of the three codecs. Type 96 has its own line first and gets nack
  // after it, while type 8 gets nack alone.
  EXPECT_EQ((std::vector<Data>{"transport-cc", "nack"}), opus.rtcpFb());
  EXPECT_EQ((std::vector<Data>{"nack"}), codecs.back().rtcpFb());

  // After the build each codec prints its own group of rtpmap, fmtp and rtcp-fb lines. Types 0 and
  // 8 gain an rtpmap they did not arrive with, the "*" line is written out per type, and other
  // attributes such as sendrecv follow the codecs.
  const std::string media =
      lines({"m=audio 9 RTP/AVP 96 0 8", "a=rtpmap:96 opus/48000/2",
             "a=fmtp:96 minptime=10;useinbandfec=1", "a=rtcp-fb:96 transport-cc",
             "a=rtcp-fb:96 nack", "a=rtpmap:0 PCMU/8000", "a=rtcp-fb:0 nack",
             "a=rtpmap:8 PCMA/8000", "a=rtcp-fb:8 nack", "a=sendrecv"});
  EXPECT_EQ(kHead + media, print(*sdp));

  // codecs() hands out the list that is printed, not a copy, so an edit through the reference
  // shows in the next print.
  codecs.front().rtcpFb().erase(codecs.front().rtcpFb().begin());
  EXPECT_EQ(std::string::npos, print(*sdp).find("transport-cc"));
}

// Shows which formats survive the build. A numeric type stays if it has a usable rtpmap or is a
// known static type, so 97 alone disappears and 34 gains H263. Formats that are not numbers, such
// as t38, are kept as they stand. Feedback for 960 must not match type 96 by its first digits, and
// a later rtpmap for the same type replaces the name and rate of the earlier one. A missing rate
// becomes 0, but an unreadable one drops the format.
TEST(SdpContentsTest, CodecBuildTable) {
  struct Case {
    const char* name;
    std::string media;
    std::string printed;
  } cases[] = {
      {"dynamic type without rtpmap", lines({"m=audio 9 RTP/AVP 97"}),
       lines({"m=audio 9 RTP/AVP"})},
      {"rtpmap for an absent format", lines({"m=video 9 RTP/AVP 34", "a=rtpmap:100 VP8/90000"}),
       lines({"m=video 9 RTP/AVP 34", "a=rtpmap:34 H263/90000"})},
      {"feedback without value",
       lines({"m=audio 9 RTP/AVP 96", "a=rtpmap:96 x/8000", "a=rtcp-fb:96"}),
       lines({"m=audio 9 RTP/AVP 96", "a=rtpmap:96 x/8000", "a=rtcp-fb:96 "})},
      {"feedback of another type",
       lines({"m=audio 9 RTP/AVP 96", "a=rtpmap:96 x/8000", "a=rtcp-fb:960 nack"}),
       lines({"m=audio 9 RTP/AVP 96", "a=rtpmap:96 x/8000"})},
      {"trailing blanks",
       lines({"m=video 9 RTP/AVP 100", "a=rtpmap:100 VP8/90000 ", "a=rtcp-fb:100 nack "}),
       lines({"m=video 9 RTP/AVP 100", "a=rtpmap:100 VP8/90000", "a=rtcp-fb:100 nack"})},
      {"name without rate", lines({"m=audio 9 RTP/AVP 96", "a=rtpmap:96 foo"}),
       lines({"m=audio 9 RTP/AVP 96", "a=rtpmap:96 foo/0"})},
      {"rtpmap twice",
       lines({"m=audio 9 RTP/AVP 96", "a=rtpmap:96 a/8000", "a=rtcp-fb:* nack",
              "a=rtpmap:96 b/16000"}),
       lines({"m=audio 9 RTP/AVP 96", "a=rtpmap:96 b/16000", "a=rtcp-fb:96 nack",
              "a=rtcp-fb:96 nack"})},
      {"bad rate dropped", lines({"m=audio 9 RTP/AVP 96 0", "a=rtpmap:96 opus/x"}),
       lines({"m=audio 9 RTP/AVP 0", "a=rtpmap:0 PCMU/8000"})},
      {"data channel token kept",
       lines({"m=application 9 UDP/DTLS/SCTP webrtc-datachannel", "a=sctp-port:5000"}),
       lines({"m=application 9 UDP/DTLS/SCTP webrtc-datachannel", "a=sctp-port:5000"})},
      {"fax token kept", lines({"m=image 9 udptl t38"}), lines({"m=image 9 udptl t38"})},
      {"port count", lines({"m=audio 9/2 RTP/AVP 0"}),
       lines({"m=audio 9/2 RTP/AVP 0", "a=rtpmap:0 PCMU/8000"})},
      {"port count 1", lines({"m=audio 9/1 RTP/AVP 0"}),
       lines({"m=audio 9 RTP/AVP 0", "a=rtpmap:0 PCMU/8000"})},
  };
  for (const Case& c : cases) {
    auto sdp = received(kHead + c.media);
    // Called only for its effect: the build rewrites the formats and codec attributes that print()
    // shows next.
    firstMedium(*sdp).codecs();
    EXPECT_EQ(kHead + c.printed, print(*sdp)) << c.name;
    // The printed text has to survive another parse and build unchanged, including the row that
    // ends in a blank with no feedback value.
    EXPECT_EQ(print(*sdp), reprint(print(*sdp), true)) << c.name;
  }
}

TEST(SdpContentsTest, RtpmapWithoutNumberFailsTheBuildOnce) {
  const std::string text = kHead + lines({"m=audio 9 RTP/AVP 0", "a=rtpmap:x foo/8000"});
  auto sdp = received(text);
  EXPECT_THROW(firstMedium(*sdp).codecs(), ParseException);
  // The failed build is not tried again: the second call returns an empty list instead of
  // throwing. Formats and attributes stay as received, so the body still prints its original text.
  EXPECT_TRUE(firstMedium(*sdp).codecs().empty());
  EXPECT_EQ(text, print(*sdp));
}

// The first medium has no attributes and sees the session's; the second brings its own direction.
// Looking up session attributes through a medium does not move them, so they still print above the
// first m= line.
TEST(SdpContentsTest, SessionLevelAttributesReachTheMedia) {
  auto sdp = received(kHead + lines({"a=rtpmap:0 PCMU/8000", "a=inactive", "m=audio 9 RTP/AVP 0",
                                     "m=audio 10 RTP/AVP 0", "a=sendonly"}));
  auto& media = sdp->session().media();
  Session::Medium& plain = media.front();
  Session::Medium& own = media.back();
  EXPECT_EQ("PCMU", plain.codecs().front().getName());
  EXPECT_TRUE(plain.exists("inactive"));
  EXPECT_EQ(Direction::INACTIVE, plain.getDirection());
  // The medium's own direction replaces the session's.
  EXPECT_FALSE(own.exists("inactive"));
  // Directions hide each other as a group: having sendonly makes the session's inactive invisible
  // here, although the names differ.
  EXPECT_TRUE(own.getValues("inactive").empty());
  EXPECT_TRUE(own.exists("sendonly"));
  EXPECT_EQ(Direction::SENDONLY, own.getDirection());
  EXPECT_NE(std::string::npos, print(*sdp).find("a=rtpmap:0 PCMU/8000\r\na=inactive\r\nm="));

  // These edits come after the codec list of plain was built at its first codecs() call, and must
  // not add entries to it.
  sdp->session().addAttribute("rtpmap", "0 G711/8000");
  sdp->session().clearAttribute("rtpmap");
  sdp->session().addAttribute("rtpmap", "0 Mu/8000");
  EXPECT_EQ(1u, plain.codecs().size());
}

// For IP4 the first number is the TTL and the second the count, so /127/3 gives three addresses
// with TTL 127 and /127 gives one. IP6 has no TTL, so /3 is the count and ttl() is 0. Addresses
// rise by one in the last part, in hex for IP6: 9, a, b. The row that starts at 253 ends on 255,
// the highest value that fits.
TEST(SdpContentsTest, ConnectionCountsExpandAtMediaLevel) {
  struct Case {
    const char* line;
    std::list<std::string> addresses;
    unsigned long ttl;
  } cases[] = {
      {"c=IN IP4 224.2.1.1/127/3", {"224.2.1.1", "224.2.1.2", "224.2.1.3"}, 127},
      {"c=IN IP6 ff15::9/3", {"ff15::9", "ff15::a", "ff15::b"}, 0},
      {"c=IN IP4 224.2.1.253/127/3", {"224.2.1.253", "224.2.1.254", "224.2.1.255"}, 127},
      {"c=IN IP4 224.2.1.1/127", {"224.2.1.1"}, 127},
  };
  for (const Case& c : cases) {
    auto sdp = received(kHead + lines({"m=audio 9 RTP/AVP 0", c.line}));
    std::list<std::string> addresses;
    for (const Session::Connection& connection : firstMedium(*sdp).getConnections()) {
      addresses.push_back(connection.getAddress().toString());
      EXPECT_EQ(c.ttl, connection.ttl()) << c.line;
    }
    EXPECT_EQ(c.addresses, addresses) << c.line;
  }

  // At session level a count ends the session parse.
  auto sdp =
      received(lines({"v=0", "o=- 1 1 IN IP4 h", "s=x", "c=IN IP4 224.2.1.1/127/3", "t=0 0"}));
  // Unlike the media-level failures above nothing is thrown: the connection stays empty and the t=
  // line after it is not read.
  EXPECT_TRUE(sdp->session().connection().getAddress().empty());
  EXPECT_TRUE(sdp->session().getTimes().empty());
}

TEST(SdpContentsTest, MediumConnectionsFallBackToTheSession) {
  auto sdp = received(lines({"v=0", "o=- 1 1 IN IP4 h", "s=x", "c=IN IP4 192.0.2.7", "t=0 0",
                             "m=audio 9 RTP/AVP 0", "m=audio 9 RTP/AVP 0", "c=IN IP4 192.0.2.8"}));
  // The first medium has no c= line and gets the session's address; the second has one, which
  // takes the place of the session's.
  EXPECT_EQ("192.0.2.7", firstMedium(*sdp).getMediumConnections().front().getAddress());
  EXPECT_EQ("192.0.2.8", sdp->session().media().back().getMediumConnections().front().getAddress());
  firstMedium(*sdp).setConnection(Session::Connection(SdpContents::IP6, "::1"));
  firstMedium(*sdp).setBandwidth(Session::Bandwidth("AS", 30));
  // The c= line has to print before b=, the order that the SDP grammar asks for.
  EXPECT_NE(std::string::npos,
            print(*sdp).find("m=audio 9 RTP/AVP 0\r\nc=IN IP6 ::1\r\nb=AS:30\r\n"));
}

// A medium finds session-level values through a pointer to its session, so each kind of copy must
// set that pointer correctly or it would look into the wrong session.
TEST(SdpContentsTest, CopiesPointMediaAtTheirOwnSession) {
  auto sdp = received(kHead.substr(0, kHead.size() - 7) +
                      lines({"c=IN IP4 192.0.2.7", "t=0 0", "a=sendonly", "m=audio 9 RTP/AVP 0"}));
  // Built empty and then assigned, so that the assignment operator is tested and not the copy
  // constructor.
  Session::Medium detached;
  detached = firstMedium(*sdp);
  EXPECT_EQ(nullptr, detached.session());
  EXPECT_FALSE(detached.exists("sendonly"));
  EXPECT_TRUE(detached.getMediumConnections().empty());

  // Assigning a medium without a session over one that sits in a session leaves the target without
  // its link too, so the session's sendonly is no longer found.
  firstMedium(*sdp) = detached;
  EXPECT_FALSE(firstMedium(*sdp).exists("sendonly"));
  // Copying a whole session links its media to the copy, even the medium whose link was just lost.
  Session copy(sdp->session());
  EXPECT_EQ(&copy, copy.media().front().session());
  EXPECT_TRUE(copy.media().front().exists("sendonly"));

  SdpContents body(*sdp);
  EXPECT_EQ(&body.session(), body.session().media().front().session());
  // The medium held by the body is linked to the body's session, although the one passed in has
  // none.
  Session::Medium& added = body.session().addMedium(detached);
  EXPECT_EQ(&body.session(), added.session());
  EXPECT_EQ(print(*sdp) + lines({"m=audio 9 RTP/AVP 0"}), print(body));
}

TEST(SdpContentsTest, CodecEquality) {
  struct Case {
    Codec lhs;
    Codec rhs;
    bool equal;
  } cases[] = {
      {Codec("PCMU", 8000ul), Codec("pcmu", 8000ul), true},
      {Codec("opus", 48000ul, "", "2"), Codec("opus", 48000ul), false},
      {Codec("G722", 8000ul), Codec("G722", 8000ul, "", "1"), true},
      {Codec("G722", 8000ul), Codec("G722", 16000ul), false},
      {Codec("telephone-event", 101, 8000), Codec::TelephoneEvent, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.equal, c.lhs == c.rhs) << c.lhs << " vs " << c.rhs;
    EXPECT_EQ(!c.equal, c.lhs != c.rhs);
  }
  EXPECT_EQ(-1, Codec::Empty.payloadType());
  EXPECT_EQ(24u, Codec::staticPayloadCodecs().size());
  EXPECT_EQ("L16-2", Codec::staticPayloadCodecs().at(10).getName());
}

}  // namespace

namespace {

// The log callback gets no context argument, so the lines are kept in a static. They outlive a
// test case and must be cleared before each check.
std::vector<std::pair<int32_t, std::string>>& loggedLines() {
  static std::vector<std::pair<int32_t, std::string>> lines;
  return lines;
}

// Stores a copy of the text, so an entry does not depend on the logger's string after the call
// returns.
void collectLine(int32_t level, std::string& text) {
  loggedLines().emplace_back(level, text);
}

// The level of the first logged line that holds text, -1 when none does.
int32_t levelOfLine(const std::string& text) {
  for (const auto& line : loggedLines()) {
    if (line.second.find(text) != std::string::npos) {
      return line.first;
    }
  }
  return -1;
}

TEST(SdpContentsTest, SkippedValuesAreLogged) {
  struct Case {
    std::string media;
    int32_t level;
    const char* text;
  } cases[] = {
      {lines({"m=audio 9 RTP/AVP 96", "a=rtpmap:96 opus/x"}), resip::Log::Err,
       "Caught exception: "},
      {lines({"m=audio 9 RTP/AVP 96", "a=rtpmap:96 opus/48000", "a=fmtp:x y"}), resip::Log::Info,
       "Caught exception when parsing a=fmtp: "},
      {lines({"m=audio 9 RTP/AVP 96", "a=rtpmap:96 opus/48000", "a=rtcp-fb:x nack"}),
       resip::Log::Info, "Caught exception when parsing a=rtcp-fb: "},
  };
  const int32_t savedLevel = resip::stackLogLevel;
  // Lets Info lines through to the callback, which two of the cases look for.
  resip::stackLogLevel = resip::Log::Stack;
  resip::setLogCallback(collectLine);
  for (const Case& c : cases) {
    // levelOfLine() returns the first match, so lines left from an earlier case could satisfy or
    // spoil this one.
    loggedLines().clear();
    auto sdp = received(kHead + c.media);
    // The bad values are met while the codecs are built, not in the session parse, so this call is
    // what produces the messages.
    firstMedium(*sdp).codecs();
    EXPECT_EQ(c.level, levelOfLine(c.text)) << c.text;
  }
  loggedLines().clear();
  // Both numbers are unreadable and each logs its own warning, which shows that the first does not
  // stop the second from being tried.
  received(lines({"v=0", "o=- abc x IN IP4 h", "s=x"}))->session();
  EXPECT_EQ(resip::Log::Warning, levelOfLine("Exception parsing origin sessionid: "));
  EXPECT_EQ(resip::Log::Warning, levelOfLine("Exception parsing origin version: "));
  // The checks above are all EXPECT, which carries on after a failure. An ASSERT would return
  // early and leave the callback and level set for later tests.
  resip::setLogCallback(nullptr);
  resip::stackLogLevel = savedLevel;
}

}  // namespace
