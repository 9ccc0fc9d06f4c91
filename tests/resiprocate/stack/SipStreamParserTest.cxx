#include "stack/SipStreamParser.hxx"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace resip;

namespace {

const std::string kFirst =
    "MESSAGE sip:a@example.com SIP/2.0\r\n"
    "Via: SIP/2.0/TCP h.example.com;branch=z9hG4bK1\r\n"
    "CSeq: 1 MESSAGE\r\n"
    "l: 5\r\n"
    "\r\n"
    "hello";
const std::string kSecond =
    "SIP/2.0 200 OK\r\n"
    "Via: SIP/2.0/TCP h.example.com;branch=z9hG4bK1\r\n"
    "CSeq: 1 MESSAGE\r\n"
    "\r\n";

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
  std::string stream = "\r\n\r\n" + kFirst + "\r\n" + kSecond + "\r\n\r\n";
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

TEST(SipStreamParserTest, WaitsForTheWholeBody) {
  SipStreamParser parser;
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
    SipStreamParser parser(128, 1024);
    parser.addBytes(c.bytes.data(), c.bytes.size());
    EXPECT_TRUE(drain(parser).empty()) << c.name;
    EXPECT_TRUE(parser.hasFailed()) << c.name;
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
