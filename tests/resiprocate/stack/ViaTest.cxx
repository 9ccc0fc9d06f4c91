/*
 * Checks the parsing of Via header values, their limits, and copying. The values come from a test
 * helper that holds the text next to the value parsed from it. Building one does not report
 * malformed text; the error appears when parsing is forced, for example by checkParsed(). An
 * untouched value is written back exactly as received.
 */
#include "stack/Via.hxx"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "SipTestUtil.hxx"

using namespace resip;

TEST(ViaTest, ParsesSentProtocolSentByAndParameters) {
  // A port of 0 stands for none given. White space around the slashes and the colon is allowed,
  // names keep their case, and an unknown version or transport is still parsed.
  struct Case {
    const char* text;
    const char* protocol;
    const char* version;
    const char* transport;
    const char* host;
    int port;
  } cases[] = {
      {"SIP/2.0/UDP host.example.com:5060;branch=z9hG4bK776;rport;received=192.0.2.1", "SIP", "2.0",
       "UDP", "host.example.com", 5060},
      {"SIP/2.0/TLS [2001:db8::1]:5061;branch=z9hG4bK1", "SIP", "2.0", "TLS", "2001:db8::1", 5061},
      {"sip/2.0/tcp h;branch=z9hG4bK1", "sip", "2.0", "tcp", "h", 0},
      {"SIP / 2.0 / UDP h ; branch=z9hG4bK1", "SIP", "2.0", "UDP", "h", 0},
      {"SIP/3.0/UDP h;branch=z9hG4bK1", "SIP", "3.0", "UDP", "h", 0},
      {"SIP/2.0/X-NEW h:1;branch=z9hG4bK1", "SIP", "2.0", "X-NEW", "h", 1},
      {"SIP/2.0/UDP h : 05060;branch=z9hG4bK1", "SIP", "2.0", "UDP", "h", 5060},
      {"SIP/2.0/UDP\th;branch=z9hG4bK1", "SIP", "2.0", "UDP", "h", 0},
      {"SIP/2.0/ UDP  h;branch=z9hG4bK1", "SIP", "2.0", "UDP", "h", 0},
      {"SIP/2.0/UDP h:65535;branch=z9hG4bK1", "SIP", "2.0", "UDP", "h", 65535},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    test::ParsedValue<Via> parsed(c.text, Headers::Via);
    const Via& via = parsed.value;
    EXPECT_EQ(via.protocolName(), c.protocol);
    EXPECT_EQ(via.protocolVersion(), c.version);
    EXPECT_EQ(via.transport(), c.transport);
    EXPECT_EQ(via.sentHost(), c.host);
    EXPECT_EQ(via.sentPort(), c.port);
    // Seven is the length of the z9hG4bK prefix, so the branch z9hG4bK776 must give the
    // transaction id 776.
    EXPECT_EQ(via.param(p_branch).getTransactionId(), via.param(p_branch).value().substr(7));
    // Odd spacing and the leading zero of 05060 survive, because nothing was changed.
    EXPECT_EQ(via.toData(), c.text);
  }
  test::ParsedValue<Via> full("SIP/2.0/UDP h:5060;branch=z9hG4bK776;rport=5062;received=192.0.2.1",
                              Headers::Via);
  EXPECT_EQ(full.value.param(p_rport).port(), 5062u);
  EXPECT_EQ(full.value.param(p_received), "192.0.2.1");
}

TEST(ViaTest, RefusesMalformedSentProtocolAndSentBy) {
  for (const char* text :
       {"", "SIP/2.0/", "SIP/2.0/UDP", "SIP/2.0 UDP h", "SIP/2.0/U@P h", "SIP/2.0/UDP/x h",
        "SIP/2.0/UDP :5060", "SIP/2.0/UDP h:99999", "SIP/2.0/UDP h:65536", "SIP/2.0/UDP h:",
        "SIP/2.0/UDP h:x", "SIP/2.0/UDP [::1", "SIP/2.0/UDP [1::2::3]", "SIP//2.0/UDP h",
        "SIP/2.0//UDP h", "SIP/2.0/UDP h;rport=x", "SIP/2.0/UDP h;=v", "SIP/2.0/UDP h x"}) {
    SCOPED_TRACE(text);
    // Creating the value must not throw, even for the empty text; the exception is expected only
    // from the check on the next line.
    test::ParsedValue<Via> parsed(text, Headers::Via);
    EXPECT_THROW(parsed.value.checkParsed(), ParseException);
  }
}

TEST(ViaTest, ParametersBeyondOneBatchAndNumbersOfEverySize) {
  std::string text = "SIP/2.0/UDP h;branch=z9hG4bK1";
  for (int i = 0; i < 40; ++i) {
    text += ";x" + std::to_string(i) + "=" + std::to_string(i);
  }
  test::ParsedValue<Via> many(text, Headers::Via);
  // The forty numbered parameters plus the branch. Looking up the last one and comparing the whole
  // text show that none was lost or moved.
  EXPECT_EQ(many.value.getParameters().size(), 41u);
  EXPECT_EQ(many.value.param(ExtensionParameter("x39")), "39");
  EXPECT_EQ(many.value.toData(), text);

  // The number is held in 32 bits and is not limited to the range of a port: 4294967295 is the
  // largest accepted, and one more is refused below. Leading zeros do not change the value, so 007
  // is 7.
  struct Case {
    const char* text;
    uint32_t rport;
  } numbers[] = {{"SIP/2.0/UDP h;rport=0", 0},
                 {"SIP/2.0/UDP h;rport=007", 7},
                 {"SIP/2.0/UDP h;rport=999999999", 999999999},
                 {"SIP/2.0/UDP h;rport=4294967295", 4294967295u}};
  for (const Case& c : numbers) {
    SCOPED_TRACE(c.text);
    test::ParsedValue<Via> parsed(c.text, Headers::Via);
    EXPECT_EQ(parsed.value.param(p_rport).port(), c.rport);
  }
  // Besides the overflow, an equals sign with nothing after it, a plus sign and trailing letters
  // are refused. A bare rport without the equals sign is valid, as the first table shows.
  for (const char* text : {"SIP/2.0/UDP h;rport=4294967296", "SIP/2.0/UDP h;rport=",
                           "SIP/2.0/UDP h;rport=+1", "SIP/2.0/UDP h;rport=1a"}) {
    SCOPED_TRACE(text);
    test::ParsedValue<Via> parsed(text, Headers::Via);
    EXPECT_THROW(parsed.value.checkParsed(), ParseException);
  }
}

TEST(ViaTest, CopyKeepsExtensionNamesAfterTheTextIsGone) {
  // Declared outside the block so that it outlives both the original and its text.
  std::unique_ptr<Via> copy;
  {
    test::ParsedValue<Via> parsed("SIP/2.0/UDP h;branch=z9hG4bK1;X-Trace=abc;flag", Headers::Via);
    // Forces the parse first, so that what gets copied is the parsed form with its parameter
    // names.
    parsed.value.checkParsed();
    copy = std::make_unique<Via>(parsed.value);
    parsed.buffer.assign(parsed.buffer.size(), '#');  // overwrite what the original shares
  }
  EXPECT_EQ(copy->param(ExtensionParameter("x-trace")), "abc");
  EXPECT_TRUE(copy->exists(ExtensionParameter("flag")));
  // Index 0 is the branch. The name keeps the capitals it was received with, although the lookup
  // above ignores case.
  EXPECT_EQ(copy->getParameters()[1].getName(), "X-Trace");
  copy->sentHost() = "other";  // re-encodes from the parsed form
  EXPECT_EQ(copy->toData(), "SIP/2.0/UDP other;branch=z9hG4bK1;X-Trace=abc;flag");
}
