/*
 * Feeds byte streams to a SipStreamParser in pieces of chosen sizes and compares the messages it
 * cuts out with the exact text that went in. Bytes enter through addBytes, and drain then pulls
 * frames until nextFrame has no more to give. The tests vary where reads break, how the length
 * header is spelled and how framing goes wrong, and most put a second message behind the first, so
 * that a wrongly placed end shows up in the next frame.
 */
#include "stack/SipStreamParser.hxx"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "resiprocate/stack/SipTestUtil.hxx"

using namespace resip;

namespace {

// The compact header "l: 5" covers exactly the five bytes of "hello".
const std::string kFirst =
    "MESSAGE sip:a@example.com SIP/2.0\r\n"
    "Via: SIP/2.0/TCP h.example.com;branch=z9hG4bK1\r\n"
    "CSeq: 1 MESSAGE\r\n"
    "l: 5\r\n"
    "\r\n"
    "hello";
// With no Content-Length, this message ends at its blank line.
const std::string kSecond =
    "SIP/2.0 200 OK\r\n"
    "Via: SIP/2.0/TCP h.example.com;branch=z9hG4bK1\r\n"
    "CSeq: 1 MESSAGE\r\n"
    "\r\n";

// A MESSAGE with the body "hello" whose length the given line announces.
std::string messageAnnouncing(const std::string& contentLength) {
  // The caller gives the header line without its line end, which is added here together with the
  // blank line.
  return "MESSAGE sip:a@example.com SIP/2.0\r\n"
         "Via: SIP/2.0/TCP h.example.com;branch=z9hG4bK2\r\n"
         "CSeq: 2 MESSAGE\r\n" +
         contentLength + "\r\n\r\nhello";
}

// Stops at the first false from nextFrame, so bytes of an unfinished message stay in the parser
// for a later call.
std::vector<std::string> drain(SipStreamParser& parser) {
  std::vector<std::string> frames;
  Data frame;
  while (parser.nextFrame(frame)) {
    frames.push_back(frame.toString());
  }
  return frames;
}

}  // namespace

TEST(SipStreamParserTest, FramesMessagesWhateverTheReadBoundaries) {
  // Holds two pings, the double CRLF at either end. The single CRLF between the messages must
  // yield neither a frame nor a ping.
  std::string stream = "\r\n\r\n" + kFirst + "\r\n" + kSecond + "\r\n\r\n";
  // Size 1 splits every CRLF and header name across calls, while stream.size() delivers everything
  // in one.
  for (size_t chunk : {size_t{1}, size_t{3}, size_t{17}, stream.size()}) {
    SipStreamParser parser;
    std::vector<std::string> frames;
    for (size_t at = 0; at < stream.size(); at += chunk) {
      ASSERT_TRUE(parser.addBytes(stream.data() + at, std::min(chunk, stream.size() - at)));
      for (std::string& frame : drain(parser)) {
        frames.push_back(std::move(frame));
      }
    }
    ASSERT_EQ(frames.size(), 2u) << "chunk " << chunk;
    EXPECT_EQ(frames[0], kFirst);
    EXPECT_EQ(frames[1], kSecond);
    EXPECT_EQ(parser.takeKeepAlivePings(), 2u);
    EXPECT_EQ(parser.bufferedBytes(), 0u);
  }
}

// RFC 3261 section 7.3.1 allows blanks between a header's name and its
// colon, in either name form and any case; RFC 4475's wsinv message has
// "Content-Length   : 150". Each spelling frames the body it announces, and
// the message after it is found where it starts.
TEST(SipStreamParserTest, ContentLengthIsReadWhateverItsLegalSpelling) {
  const std::string wsinv = test::readSipFixture("torture/wsinv.sip").toString();
  struct Case {
    const char* name;
    std::string message;
  } cases[] = {
      {"plain", messageAnnouncing("Content-Length: 5")},
      {"no blank after the colon", messageAnnouncing("content-length:5")},
      {"compact", messageAnnouncing("l: 5")},
      {"blanks before the colon", messageAnnouncing("Content-Length   : 5")},
      {"tab before the colon", messageAnnouncing("Content-Length\t: 5")},
      {"compact with blanks", messageAnnouncing("L \t :  5")},
      {"trailing blanks", messageAnnouncing("CONTENT-LENGTH : 5 \t")},
      {"wsinv", wsinv},
  };
  for (const Case& c : cases) {
    // Were a length read as 0, "hello" would be left in front of kSecond and spoil the second
    // frame.
    const std::string stream = c.message + kSecond;
    for (size_t chunk : {size_t{1}, stream.size()}) {
      SipStreamParser parser;
      std::vector<std::string> frames;
      for (size_t at = 0; at < stream.size(); at += chunk) {
        parser.addBytes(stream.data() + at, std::min(chunk, stream.size() - at));
        for (std::string& frame : drain(parser)) {
          frames.push_back(std::move(frame));
        }
      }
      EXPECT_EQ(frames, (std::vector<std::string>{c.message, kSecond})) << c.name;
      EXPECT_FALSE(parser.hasFailed()) << c.name;
    }
  }
}

TEST(SipStreamParserTest, WaitsForTheWholeBody) {
  SipStreamParser parser;
  // Only "hel" of the body has arrived, so the complete header block alone must not release a
  // frame.
  parser.addBytes(kFirst.data(), kFirst.size() - 2);
  EXPECT_TRUE(drain(parser).empty());
  parser.addBytes(kFirst.data() + kFirst.size() - 2, 2);
  EXPECT_EQ(drain(parser), std::vector<std::string>{kFirst});
}

TEST(SipStreamParserTest, FailsOnBadOrOversizedFraming) {
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"bad length", "OPTIONS sip:a@b SIP/2.0\r\nContent-Length: ten\r\n\r\n"},
      {"huge length", "OPTIONS sip:a@b SIP/2.0\r\nContent-Length: 99999999999\r\n\r\n"},
      {"endless headers", "OPTIONS sip:a@b SIP/2.0\r\n" + std::string(200, 'x')},
  };
  for (const Case& c : cases) {
    // The endless header case is 25 + 200 = 225 bytes without a blank line, past 128 but well
    // under 1024.
    SipStreamParser parser(128, 1024);
    parser.addBytes(c.bytes.data(), c.bytes.size());
    EXPECT_TRUE(drain(parser).empty()) << c.name;
    EXPECT_TRUE(parser.hasFailed()) << c.name;
    // Failure is lasting: even one harmless byte is refused afterwards.
    EXPECT_FALSE(parser.addBytes("x", 1)) << c.name;
  }
}

// Framing needs only the header block and Content-Length: what the message
// holds is for the transport to judge.
TEST(SipStreamParserTest, FramesAMessageThatWillNotParse) {
  const std::string garbage = "garbage line\r\n\r\n";
  const std::string stream = garbage + kSecond;
  SipStreamParser parser;
  parser.addBytes(stream.data(), stream.size());
  EXPECT_EQ(drain(parser), (std::vector<std::string>{garbage, kSecond}));
}
