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

std::vector<std::unique_ptr<SipMessage>> drain(SipStreamParser& parser) {
  std::vector<std::unique_ptr<SipMessage>> messages;
  while (auto msg = parser.nextMessage()) {
    messages.push_back(std::move(msg));
  }
  return messages;
}

}  // namespace

TEST(SipStreamParserTest, FramesMessagesWhateverTheReadBoundaries) {
  std::string stream = "\r\n\r\n" + kFirst + "\r\n" + kSecond + "\r\n\r\n";
  for (size_t chunk : {size_t{1}, size_t{3}, size_t{17}, stream.size()}) {
    SipStreamParser parser;
    std::vector<std::unique_ptr<SipMessage>> messages;
    for (size_t at = 0; at < stream.size(); at += chunk) {
      ASSERT_TRUE(parser.addBytes(stream.data() + at, std::min(chunk, stream.size() - at)));
      for (auto& msg : drain(parser)) {
        messages.push_back(std::move(msg));
      }
    }
    ASSERT_EQ(messages.size(), 2u) << "chunk " << chunk;
    EXPECT_EQ(messages[0]->getRawBody(), "hello");
    EXPECT_TRUE(messages[1]->isResponse());
    EXPECT_EQ(parser.takeKeepAlivePings(), 2u);
    EXPECT_EQ(parser.bufferedBytes(), 0u);
  }
}

TEST(SipStreamParserTest, WaitsForTheWholeBody) {
  SipStreamParser parser;
  parser.addBytes(kFirst.data(), kFirst.size() - 2);
  EXPECT_EQ(parser.nextMessage(), nullptr);
  parser.addBytes(kFirst.data() + kFirst.size() - 2, 2);
  auto msg = parser.nextMessage();
  ASSERT_NE(msg, nullptr);
  EXPECT_EQ(msg->getRawBody(), "hello");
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
    EXPECT_EQ(parser.nextMessage(), nullptr) << c.name;
    EXPECT_TRUE(parser.hasFailed()) << c.name;
    EXPECT_FALSE(parser.addBytes("x", 1)) << c.name;
  }
}

TEST(SipStreamParserTest, SkipsAnUnparsableMessageAndKeepsGoing) {
  std::string stream = "garbage line\r\n\r\n" + kSecond;
  SipStreamParser parser;
  parser.addBytes(stream.data(), stream.size());
  auto msg = parser.nextMessage();
  ASSERT_NE(msg, nullptr);
  EXPECT_TRUE(msg->isResponse());
}
