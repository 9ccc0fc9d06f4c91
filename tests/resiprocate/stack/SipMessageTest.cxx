/*
 * Parses, changes, builds, copies and encodes whole SIP messages. Many tests parse a text or
 * fixture, work on typed headers through header(), encode with toData and parse the result again,
 * to show that what goes out is still one message with the expected fields. Two rules run through
 * them: a message that was only read goes out as it was received, and a changed one keeps the
 * received text of the values that were left alone. Framing faults make SipMessage::make return
 * null, while a malformed value throws when it is read.
 */
#include "stack/SipMessage.hxx"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SipTestUtil.hxx"
#include "rutil/Logger.hxx"
#include "stack/Helper.hxx"
#include "stack/PlainContents.hxx"

using namespace resip;

namespace {

// Takes a C string, so the text ends at its first NUL; fixtures with other bytes go to
// SipMessage::make directly. The result is null when the framing is refused.
std::unique_ptr<SipMessage> parse(const char* text) {
  return SipMessage::make(Data(text), true);
}

// Has no Supported, Allow, Subject or extension header, so whatever the tests below find under
// those names they have added themselves. Some also rely on its Expires of 7200 being replaced.
const char* const kRegister =
    "REGISTER sip:registrar.example.com SIP/2.0\r\n"
    "Via: SIP/2.0/UDP host.example.com:5060;branch=z9hG4bKnashds7\r\n"
    "Max-Forwards: 70\r\n"
    "To: <sip:alice@example.com>\r\n"
    "From: <sip:alice@example.com>;tag=456248\r\n"
    "Call-ID: 843817637684230@998sdasdh09\r\n"
    "CSeq: 1826 REGISTER\r\n"
    "Contact: <sip:alice@192.0.2.4>\r\n"
    "Expires: 7200\r\n"
    "Content-Length: 0\r\n"
    "\r\n";

}  // namespace

TEST(SipMessageTest, ParsesTypedHeadersOfAnInvite) {
  Data text = test::readSipFixture("invite.sip");
  auto msg = SipMessage::make(text, true);
  ASSERT_NE(msg, nullptr);
  // Header access depends on constness. On a const message a missing header throws, as h_Routes
  // does below; on a changeable one header() creates it, which the tests that add headers rely on.
  const SipMessage& m = *msg;
  EXPECT_TRUE(m.isRequest());
  EXPECT_EQ(m.method(), INVITE);
  EXPECT_EQ(m.header(h_RequestLine).uri().user(), "bob");
  EXPECT_EQ(m.header(h_RequestLine).uri().host(), "biloxi.example.com");
  ASSERT_EQ(m.header(h_Vias).size(), 3u);
  const Via& top = m.header(h_Vias).front();
  EXPECT_EQ(top.transport(), "UDP");
  EXPECT_EQ(top.sentHost(), "pc33.atlanta.example.com");
  EXPECT_EQ(top.sentPort(), 5060);
  EXPECT_TRUE(top.param(p_branch).hasMagicCookie());
  // The branch's own getTransactionId leaves off the magic cookie z9hG4bK, whereas
  // getTransactionId of the message, checked further down, keeps it.
  EXPECT_EQ(top.param(p_branch).getTransactionId(), "776asdhds");
  EXPECT_TRUE(top.exists(p_rport));
  const Via& third = m.header(h_Vias)[2];
  // An IPv6 host is given without the square brackets that it needs in the text.
  EXPECT_EQ(third.sentHost(), "2001:db8::9");
  EXPECT_EQ(third.sentPort(), 5070);
  EXPECT_EQ(third.param(p_received), "192.0.2.4");
  EXPECT_EQ(m.header(h_MaxForwards).value(), 70u);
  EXPECT_EQ(m.header(h_To).displayName(), "Bob");
  EXPECT_FALSE(m.header(h_To).exists(p_tag));
  EXPECT_EQ(m.header(h_From).displayName(), "Alice \"A\" Liddell");
  EXPECT_EQ(m.header(h_From).param(p_tag), "1928301774");
  EXPECT_EQ(m.header(h_From).uri().param(p_transport), "tcp");
  EXPECT_EQ(m.header(h_CallId).value(), "a84b4c76e66710@pc33.atlanta.example.com");
  EXPECT_EQ(m.header(h_CSeq).sequence(), 314159u);
  EXPECT_EQ(m.header(h_CSeq).method(), INVITE);
  EXPECT_EQ(m.header(h_Contacts).front().param(p_expires), 60u);
  // q runs from 0 to 1 with up to three decimals and is held in thousandths, so 500 means 0.5.
  EXPECT_EQ(m.header(h_Contacts).front().param(p_q), 500u);
  ASSERT_EQ(m.header(h_RecordRoutes).size(), 2u);
  EXPECT_TRUE(m.header(h_RecordRoutes).back().uri().exists(p_lr));
  EXPECT_EQ(m.header(h_RecordRoutes).back().uri().host(), "p2.example.com");
  // A folded value keeps its line break and blanks; reading does not join the lines.
  EXPECT_EQ(m.header(h_Subject).value(), "lunch,\r\n  today");
  // Extension header names match in any case, so "X-CUSTOM" here and "X-Custom" below reach the
  // same two values.
  ASSERT_EQ(m.header(ExtensionHeader("X-CUSTOM")).size(), 2u);
  EXPECT_EQ(m.header(ExtensionHeader("X-Custom")).back().value(), "two");
  EXPECT_EQ(m.header(h_ContentType), Mime("application", "sdp"));
  EXPECT_EQ(m.getRawBody().size(), 149u);
  EXPECT_EQ(m.getTransactionId(), "z9hG4bK776asdhds");
  EXPECT_FALSE(m.exists(h_Routes));
  EXPECT_THROW(m.header(h_Routes), SipMessage::Exception);
  EXPECT_EQ(m.brief(),
            "SipReq: INVITE sip:bob@biloxi.example.com tid=z9hG4bK776asdhds cseq=314159 INVITE "
            "from(wire)");
}

TEST(SipMessageTest, UnchangedMessageEncodesByteIdentical) {
  Data text = test::readSipFixture("invite.sip");
  auto msg = SipMessage::make(text, true);
  ASSERT_NE(msg, nullptr);
  // Parses every header without changing any. Parsing alone must not count as a change, or the
  // message would be put together anew and could lose its exact spelling.
  msg->parseAllHeaders();
  EXPECT_EQ(msg->toData(), text);
  // Reading the body does not change it either (found by fuzzing).
  ASSERT_NE(msg->getContents(), nullptr);
  msg->getContents()->checkParsed();
  EXPECT_EQ(msg->toData(), text);
}

// RFC 3261 sections 7.5 and 18.3: line ends before the start line and bytes
// after the body are no part of the message, so they are never sent on.
TEST(SipMessageTest, EncodingLeavesOutLeadingLineEndsAndBytesPastTheBody) {
  // The Content-Length of 5 covers exactly "hello", so whatever a case appends lies past the body.
  const Data message(
      "MESSAGE sip:a@b SIP/2.0\r\nVia: SIP/2.0/UDP h;branch=z9hG4bK1\r\n"
      "Content-Length: 5\r\n\r\nhello");
  struct Case {
    const char* name;
    Data received;
  } cases[] = {
      {"leading CRLFs", "\r\n\r\n" + message},
      {"trailing bytes", message + "OPTIONS sip:x SIP/2.0\r\n\r\n"},
      {"both", "\n\r\n" + message + "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto msg = SipMessage::make(c.received, true);
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(msg->toData(), message);
    // The change makes toData put the message together from its headers instead of returning the
    // received bytes. That path, too, must begin at the method and end with the five bytes of the
    // body.
    msg->header(h_Vias).front().param(p_received) = "192.0.2.1";
    EXPECT_TRUE(msg->toData().prefix("MESSAGE "));
    EXPECT_TRUE(msg->toData().postfix("\r\n\r\nhello"));
  }
}

TEST(SipMessageTest, ChangedMessageReencodesAndParsesToTheSameFields) {
  Data text = test::readSipFixture("invite.sip");
  auto msg = SipMessage::make(text, true);
  ASSERT_NE(msg, nullptr);
  // Three kinds of change: a new parameter on a single header, one on the first of three Vias, and
  // a new number. The other fields must come through the encoding unharmed.
  msg->header(h_To).param(p_tag) = "bobtag";
  msg->header(h_Vias).front().param(p_received) = "198.51.100.7";
  msg->header(h_MaxForwards).value() = 69;
  Data encoded = msg->toData();
  auto again = SipMessage::make(encoded, true);
  ASSERT_NE(again, nullptr) << encoded;
  const SipMessage& m = *again;
  EXPECT_EQ(m.header(h_To).param(p_tag), "bobtag");
  EXPECT_EQ(m.header(h_Vias).front().param(p_received), "198.51.100.7");
  EXPECT_EQ(m.header(h_Vias).size(), 3u);
  EXPECT_EQ(m.header(h_MaxForwards).value(), 69u);
  EXPECT_EQ(m.header(h_From).displayName(), "Alice \"A\" Liddell");
  // The fold survives because this is received text that nobody changed. A line break put into a
  // value by the program is treated differently, as ChangedValuesWithLineBreaksAreNotEncoded
  // shows.
  EXPECT_EQ(m.header(h_Subject).value(), "lunch,\r\n  today");
  EXPECT_EQ(m.header(ExtensionHeader("x-custom")).size(), 2u);
  EXPECT_EQ(m.getRawBody(), msg->getRawBody());
  EXPECT_EQ(m.header(h_ContentLength).value(), 149u);
  // Encoding the re-encoded message again is stable.
  auto third = SipMessage::make(m.toData(), true);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(third->toData(), encoded);
}

// A changed message writes every other header as received, grouped by name
// in order of first appearance, each line ending in CRLF.
TEST(SipMessageTest, ChangedMessageKeepsTheOtherReceivedLines) {
  struct Case {
    const char* name;
    const char* text;
    const char* expected;
  } cases[] = {
      {"lines back to back",
       "OPTIONS sip:b@example.com SIP/2.0\r\n"
       "Via: SIP/2.0/UDP h;branch=z9hG4bK1\r\n"
       "Max-Forwards: 70\r\n"
       "To: <sip:b@example.com>\r\n"
       "From: <sip:a@example.com>;tag=1\r\n"
       "Call-ID: c1\r\n"
       "CSeq: 1 OPTIONS\r\n"
       "Content-Length: 0\r\n"
       "\r\n",
       "OPTIONS sip:b@example.com SIP/2.0\r\n"
       "Via: SIP/2.0/UDP h;branch=z9hG4bK1\r\n"
       "Max-Forwards: 69\r\n"
       "To: <sip:b@example.com>\r\n"
       "From: <sip:a@example.com>;tag=1\r\n"
       "Call-ID: c1\r\n"
       "CSeq: 1 OPTIONS\r\n"
       "Content-Length: 0\r\n"
       "\r\n"},
      {"bare line feeds, repeated names, lists and folds",
       "OPTIONS sip:b@example.com SIP/2.0\n"
       "v: SIP/2.0/UDP h;branch=z9hG4bK1\n"
       "Max-Forwards: 70\n"
       "X-A: one\n"
       "To: <sip:b@example.com>\r\n"
       "Content-Length: 0\r\n"
       "Via: SIP/2.0/UDP g;branch=z9hG4bK2, SIP/2.0/UDP f;branch=z9hG4bK3\r\n"
       "Subject: lunch,\r\n today\r\n"
       "x-a: two\r\n"
       "From: <sip:a@example.com>;tag=1\r\n"
       "Call-ID: c1\n"
       "CSeq: 1 OPTIONS\r\n"
       "\r\n",
       "OPTIONS sip:b@example.com SIP/2.0\r\n"
       "v: SIP/2.0/UDP h;branch=z9hG4bK1\r\n"
       "Via: SIP/2.0/UDP g;branch=z9hG4bK2, SIP/2.0/UDP f;branch=z9hG4bK3\r\n"
       "Max-Forwards: 69\r\n"
       "X-A: one\r\n"
       "x-a: two\r\n"
       "To: <sip:b@example.com>\r\n"
       "Subject: lunch,\r\n today\r\n"
       "From: <sip:a@example.com>;tag=1\r\n"
       "Call-ID: c1\r\n"
       "CSeq: 1 OPTIONS\r\n"
       "Content-Length: 0\r\n"
       "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto msg = parse(c.text);
    ASSERT_NE(msg, nullptr);
    // This single change forces a new encoding. In the second case the Via list therefore moves up
    // behind "v:", "x-a: two" moves behind "X-A: one", and bare line feeds become CRLF.
    // Content-Length is the exception to the order of first appearance: it was received right
    // after To but is written last.
    --msg->header(h_MaxForwards).value();
    EXPECT_EQ(msg->toData(), c.expected);
  }
}

// A received list stays one line until one of its values changes or goes.
TEST(SipMessageTest, ChangedListSplitsIntoLines) {
  // The blanks around the commas are uneven, so a list written anew could not pass for the
  // received line.
  const char* text =
      "OPTIONS sip:b@example.com SIP/2.0\r\n"
      "Via: SIP/2.0/UDP g;branch=z9hG4bK2 , SIP/2.0/UDP f;branch=z9hG4bK3\r\n"
      "Supported: timer, replaces,100rel\r\n"
      "Content-Length: 0\r\n"
      "\r\n";
  struct Case {
    const char* name;
    // The lambdas in the table capture nothing, so they convert to this plain function pointer.
    void (*change)(SipMessage& msg);
    const char* headers;
  } cases[] = {
      {"nothing changed but read", [](SipMessage& msg) { msg.parseAllHeaders(); },
       "Via: SIP/2.0/UDP g;branch=z9hG4bK2 , SIP/2.0/UDP f;branch=z9hG4bK3\r\n"
       "Supported: timer, replaces,100rel\r\n"},
      {"second Via changed",
       [](SipMessage& msg) { msg.header(h_Vias).back().param(p_received) = "192.0.2.1"; },
       "Via: SIP/2.0/UDP g;branch=z9hG4bK2\r\n"
       "Via: SIP/2.0/UDP f;branch=z9hG4bK3;received=192.0.2.1\r\n"
       "Supported: timer, replaces,100rel\r\n"},
      {"first option removed", [](SipMessage& msg) { msg.header(h_Supporteds).pop_front(); },
       "Via: SIP/2.0/UDP g;branch=z9hG4bK2 , SIP/2.0/UDP f;branch=z9hG4bK3\r\n"
       "Supported: replaces\r\n"
       "Supported: 100rel\r\n"},
      {"option added after the list",
       [](SipMessage& msg) {
         // A value added behind a received list is no change to the list: the list keeps its line
         // and the new value gets one of its own.
         Token path;
         path.value() = "path";
         msg.header(h_Supporteds).push_back(path);
       },
       "Via: SIP/2.0/UDP g;branch=z9hG4bK2 , SIP/2.0/UDP f;branch=z9hG4bK3\r\n"
       "Supported: timer, replaces,100rel\r\n"
       "Supported: path\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto msg = parse(text);
    ASSERT_NE(msg, nullptr);
    c.change(*msg);
    // Changes the start line in every case. Without it the case that only reads would return the
    // received bytes and show nothing about how a list is encoded in a changed message.
    msg->header(h_RequestLine).uri().user() = "c";
    EXPECT_EQ(msg->toData(), Data("OPTIONS sip:c@example.com SIP/2.0\r\n") + c.headers +
                                 "Content-Length: 0\r\n\r\n");
  }
}

// Commas inside quoted strings and angle brackets do not separate values.
TEST(SipMessageTest, SplitsListsAtSeparatingCommasOnly) {
  // In the third case the wire text is "say \", hi" in quotes: the escaped quote does not close
  // the string, so the comma after it is still part of the name.
  struct Case {
    const char* contacts;
    std::vector<const char*> uris;
  } cases[] = {
      {"<sip:a@x>, <sip:b@y>", {"sip:a@x", "sip:b@y"}},
      {"\"Smith, J\" <sip:j,k@x>,<sip:k@y>", {"sip:j,k@x", "sip:k@y"}},
      {"\"say \\\", hi\" <sip:q@x> , sip:r@y", {"sip:q@x", "sip:r@y"}},
      {"sip:s@x;expires=5, <sip:t@y>", {"sip:s@x", "sip:t@y"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.contacts);
    auto msg = parse((std::string("OPTIONS sip:b@example.com SIP/2.0\r\nContact: ") + c.contacts +
                      "\r\nContent-Length: 0\r\n\r\n")
                         .c_str());
    ASSERT_NE(msg, nullptr);
    const auto& contacts = msg->header(h_Contacts);
    // Stops the test on a wrong count, because the loop indexes contacts by the number of expected
    // URIs.
    ASSERT_EQ(contacts.size(), c.uris.size());
    for (size_t i = 0; i < c.uris.size(); ++i) {
      // Without angle brackets, parameters belong to the header and not to the URI, so
      // "sip:s@x;expires=5" gives the URI sip:s@x.
      EXPECT_EQ(Data::from(contacts[i].uri()), c.uris[i]);
    }
  }
}

// A bare word takes a shorter path than a token with parameters or blanks;
// both must read the same value.
TEST(SipMessageTest, TokensReadAlikeWithOrWithoutParameters) {
  struct Case {
    const char* event;
    const char* value;
    // Null where the event has no id parameter, which is then checked to be absent.
    const char* id;
  } cases[] = {
      {"refer", "refer", nullptr},       {"refer;id=93", "refer", "93"},
      {"refer ;id=93", "refer", "93"},   {"presence.winfo", "presence.winfo", nullptr},
      {"refer\r\n ;id=7", "refer", "7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event);
    auto msg = parse((std::string("NOTIFY sip:b@example.com SIP/2.0\r\nEvent: ") + c.event +
                      "\r\nContent-Length: 0\r\n\r\n")
                         .c_str());
    ASSERT_NE(msg, nullptr);
    // The cast selects the const header(), which cannot create an Event header that the parser
    // failed to find.
    const Token& token = static_cast<const SipMessage&>(*msg).header(h_Event);
    EXPECT_EQ(token.value(), c.value);
    EXPECT_EQ(token.exists(p_id), c.id != nullptr);
    if (c.id != nullptr) {
      EXPECT_EQ(token.param(p_id), c.id);
    }
  }
  // A token without a value does not spoil the framing, so the message is accepted and the fault
  // shows when its headers are parsed.
  auto empty = parse("NOTIFY sip:b@example.com SIP/2.0\r\nEvent: ;id=1\r\n\r\n");
  ASSERT_NE(empty, nullptr);
  EXPECT_THROW(empty->parseAllHeaders(), ParseException);
}

// Values are released with the message's pool; those that keep memory of
// their own (an unescaped display name, a changed URI) must still free it,
// which the sanitizer build checks.
TEST(SipMessageTest, ValuesWithMemoryOfTheirOwnGoWithTheMessage) {
  auto msg = parse(
      "OPTIONS sip:b@example.com SIP/2.0\r\n"
      "To: \"A rather long \\\"quoted\\\" display name\" <sip:b@example.com>\r\n"
      "From: <sip:a@example.com>;tag=1\r\n"
      "\r\n");
  ASSERT_NE(msg, nullptr);
  const SipMessage& received = *msg;
  // Reading takes off the outer quotes and the backslashes, so the name is no longer a stretch of
  // the received bytes.
  EXPECT_EQ(received.header(h_To).displayName(), "A rather long \"quoted\" display name");
  msg->header(h_From).uri().user() = Data(std::string(40, 'a'));
  EXPECT_EQ(msg->header(h_From).uri().user().size(), 40u);
  // Assignment empties the message for reuse the same way.
  SipMessage reused(*msg);
  // Gives the message a changed value of its own, so that the assignment below has something to
  // release.
  reused.header(h_To).displayName() = Data(std::string(40, 'b'));
  // The message made by parse is gone at the end of this statement, so the CSeq read next must
  // come from what `reused` itself holds.
  reused = *parse(kRegister);
  EXPECT_EQ(reused.header(h_CSeq).sequence(), 1826u);
}

// These faults leave it unclear where the message, its start line or a header begins or ends.
// Content-Length belongs here although it is a header value, because the body's end depends on it:
// with 10 announced and only "abc" there, the message is incomplete.
TEST(SipMessageTest, RefusesBrokenFraming) {
  struct Case {
    const char* name;
    const char* text;
  } cases[] = {
      {"empty", ""},
      {"no header end", "OPTIONS sip:a@b SIP/2.0\r\nVia: SIP/2.0/UDP h;branch=z9hG4bK1\r\n"},
      {"bad start line", "OPTIONS\r\n\r\n"},
      {"bad status code", "SIP/2.0 2000 OK\r\n\r\n"},
      {"bad version", "OPTIONS sip:a@b SIP/2.x\r\n\r\n"},
      {"version without minor", "SIP/2. 200 OK\r\n\r\n"},
      {"header without colon", "OPTIONS sip:a@b SIP/2.0\r\nVia SIP/2.0/UDP h\r\n\r\n"},
      {"bad header name", "OPTIONS sip:a@b SIP/2.0\r\nVi a: x\r\n\r\n"},
      {"body shorter than length", "OPTIONS sip:a@b SIP/2.0\r\nContent-Length: 10\r\n\r\nabc"},
      {"unparsable length", "OPTIONS sip:a@b SIP/2.0\r\nContent-Length: x\r\n\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse(c.text), nullptr) << c.name;
  }
}

TEST(SipMessageTest, ChangedStartLineStaysOneLine) {
  auto msg = parse("SIP/2.0 200 OK\r\nCSeq: 1 OPTIONS\r\n\r\n");
  ASSERT_NE(msg, nullptr);
  // The carriage return and the line feed are each written as a blank, so the reason comes back
  // with two blanks before "Injected" and no header line of that name arises.
  msg->header(h_StatusLine).reason() = "OK\r\nInjected: 1";
  auto again = SipMessage::make(msg->toData(), true);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->header(h_StatusLine).reason(), "OK  Injected: 1");
  EXPECT_FALSE(again->exists(ExtensionHeader("Injected")));
}

// Found by fuzzing: a version with control bytes and NULs was accepted, and
// the message could not be encoded back into a parsable one.
TEST(SipMessageTest, FuzzRegressionVersionWithControlBytes) {
  EXPECT_EQ(SipMessage::make(test::readSipFixture("fuzz-bad-version.sip"), true), nullptr);
}

TEST(SipMessageTest, BodyBeyondContentLengthIsDroppedAndTheBodyOutlivesTheMessage) {
  auto msg = parse("MESSAGE sip:a@b SIP/2.0\r\nContent-Length: 3\r\n\r\nabcdef");
  ASSERT_NE(msg, nullptr);
  // This must stay readable after the message is gone, so it may not be a mere view into the
  // message's memory. It holds the three announced bytes; "def" is not part of the body.
  Data body = msg->getRawBody();
  msg.reset();
  EXPECT_EQ(body, "abc");
}

TEST(SipMessageTest, MalformedHeaderThrowsOnlyWhenRead) {
  auto msg =
      parse("OPTIONS sip:a@b SIP/2.0\r\nCSeq: abc OPTIONS\r\nTo: <sip:ok@example.com>\r\n\r\n");
  ASSERT_NE(msg, nullptr);
  const SipMessage& m = *msg;
  // Headers are parsed one by one, so the bad CSeq does not keep To from being read.
  EXPECT_EQ(m.header(h_To).uri().user(), "ok");
  EXPECT_THROW(m.header(h_CSeq).sequence(), ParseException);
  // The second read must throw like the first: a failed parse may not leave a half-read value
  // behind that then passes for a good one.
  EXPECT_THROW(m.header(h_CSeq).sequence(), ParseException);
}

TEST(SipMessageTest, AddHeaderByNameReplacesMergesAndSkips) {
  auto msg = parse(kRegister);
  ASSERT_NE(msg, nullptr);
  // The effect depends on the header. Expires holds one value, so 60 takes the place of 7200.
  // Supported ignores case when it looks for duplicates and keeps the latest: path, outbound, PATH
  // ends as outbound, PATH. X-B given 2, 2 and 3 ends with two values.
  msg->addHeaderByName("Expires", "60");
  msg->addHeaderByName("Supported", "path");
  msg->addHeaderByName("Supported", "outbound");
  msg->addHeaderByName("Supported", "PATH");
  msg->addHeaderByName("X-B", "2");
  msg->addHeaderByName("X-B", "2");
  msg->addHeaderByName("X-B", "3");
  // The callback captures nothing and so reaches the lines through a static, which is cleared
  // because it would keep its content if the test ran again in the same process.
  static std::vector<std::pair<int32_t, std::string>> lines;
  lines.clear();
  resip::setLogCallback([](int32_t level, std::string& text) {
    if (level == 3) {
      lines.emplace_back(level, text);
    }
  });
  msg->addHeaderByName("Min-Expires", "not a number");
  // Takes the callback off before the first assertion that can leave the test, or later tests
  // would go on logging into `lines`.
  resip::setLogCallback(nullptr);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].first, 3);
  EXPECT_NE(lines[0].second.find("Discarding header 'Min-Expires', invalid value format 'not a "
                                 "number': ParseException "),
            std::string::npos)
      << lines[0].second;
  // All three calls must add nothing. No check names "Bad Name", but the encoded message is parsed
  // again below, and a header name with a blank would make that fail. The NUL value is given its
  // length of 3, as it would otherwise end after "a".
  msg->addHeaderByName("Bad Name", "1");
  msg->addHeaderByName("X-Inject", "1\r\nInjected: yes");
  msg->addHeaderByName("X-Nul", Data("a\0b", 3));
  const SipMessage& m = *msg;
  EXPECT_EQ(m.header(h_Expires).value(), 60u);
  ASSERT_EQ(m.header(h_Supporteds).size(), 2u);
  EXPECT_EQ(m.header(h_Supporteds).front().value(), "outbound");
  EXPECT_EQ(m.header(h_Supporteds).back().value(), "PATH");
  EXPECT_EQ(m.header(ExtensionHeader("X-B")).size(), 2u);
  EXPECT_EQ(m.header(h_MaxForwards).value(), 70u);
  EXPECT_FALSE(m.exists(ExtensionHeader("X-Inject")));
  EXPECT_FALSE(m.exists(ExtensionHeader("X-Nul")));
  Data encoded = m.toData();
  EXPECT_EQ(encoded.find("Injected"), Data::npos);
  auto again = SipMessage::make(encoded, true);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->header(h_Expires).value(), 60u);
}

TEST(SipMessageTest, AddRawHeaderListGoesOutAsOneLineOfValues) {
  auto msg = parse(kRegister);
  ASSERT_NE(msg, nullptr);
  // The list is added as text: it reads back as three values, yet goes out with the blanks exactly
  // as given here.
  msg->addRawHeaderList(Headers::Allow, "INVITE, ACK,BYE");
  // A list with a line break is refused whole and an empty one adds nothing, so no Supported line
  // may appear in the encoding.
  msg->addRawHeaderList(Headers::Supported, "timer\r\nInjected: yes");
  msg->addRawHeaderList(Headers::Supported, "");
  const SipMessage& read = *msg;
  ASSERT_EQ(read.header(h_Allows).size(), 3u);
  EXPECT_EQ(read.header(h_Allows).back().value(), "BYE");
  const Data encoded = msg->toData();
  EXPECT_NE(encoded.find("\r\nAllow: INVITE, ACK,BYE\r\n"), Data::npos) << encoded;
  EXPECT_EQ(encoded.find("Injected"), Data::npos);
  EXPECT_EQ(encoded.find("Supported"), Data::npos);

  // A value changed later is written from its object, the rest as text.
  msg->header(h_Allows).front().value() = "UPDATE";
  auto again = SipMessage::make(msg->toData(), true);
  ASSERT_NE(again, nullptr);
  ASSERT_EQ(again->header(h_Allows).size(), 3u);
  EXPECT_EQ(again->header(h_Allows).front().value(), "UPDATE");
  EXPECT_EQ(again->header(h_Allows).back().value(), "BYE");
}

TEST(SipMessageTest, AddRawHeaderAppendsTextAndRefusesLineBreaks) {
  auto msg = parse(kRegister);
  ASSERT_NE(msg, nullptr);
  Token invite;
  invite.value() = "INVITE";
  // The first value is added as an object and the later ones as text; they must go out together in
  // the order they were added, one line each.
  msg->header(h_Allows).push_back(invite);
  msg->addRawHeader(Headers::Allow, "ACK");
  msg->addRawHeader(Headers::Allow, "BYE\r\nInjected: yes");
  msg->addRawHeader(Headers::Allow, Data("A\0B", 3));
  msg->addRawHeader(Headers::Allow, "BYE");
  const Data encoded = msg->toData();
  EXPECT_NE(encoded.find("Allow: INVITE\r\nAllow: ACK\r\nAllow: BYE\r\n"), Data::npos) << encoded;
  EXPECT_EQ(encoded.find("Injected"), Data::npos);
  auto again = SipMessage::make(encoded, true);
  ASSERT_NE(again, nullptr);
  // Three values also prove that refused text is not added in part: a "BYE" cut off at its line
  // break would make a fourth.
  ASSERT_EQ(again->header(h_Allows).size(), 3u);
  EXPECT_EQ(again->header(h_Allows).back().value(), "BYE");
}

TEST(SipMessageTest, AddHeaderByNameNeverTouchesRoutingOrFraming) {
  auto msg = parse(kRegister);
  ASSERT_NE(msg, nullptr);
  const Data before = msg->toData();
  // The compact forms v, i, m and l must be recognised as the headers they stand for. For Route,
  // Record-Route and Contact the value is well formed, so there the name alone has to make the
  // call do nothing.
  for (const char* name : {"Via", "v", "From", "To", "Call-ID", "i", "CSeq", "Contact", "m",
                           "Content-Length", "l", "Max-Forwards", "Route", "Record-Route"}) {
    msg->addHeaderByName(name, "<sip:evil@192.0.2.66;lr>");
  }
  // Comparing the whole text also catches a value that was replaced in place, which a count of
  // headers would miss.
  EXPECT_EQ(msg->toData(), before);
}

TEST(SipMessageTest, ChangedValuesWithLineBreaksAreNotEncoded) {
  auto msg = parse(kRegister);
  ASSERT_NE(msg, nullptr);
  // Puts line breaks into each kind of text that a program can set here: a header value, a
  // parameter value, a URI's user, an extension header's name and a URI parameter's name. The user
  // is escaped to a%0D%0Ab, while the words behind the other breaks must be absent from the
  // encoding.
  msg->header(h_Subject).value() = "hi\r\nInjected: 1";
  msg->header(h_To).param(p_tag) = "x\r\nAlso: 1";
  msg->header(h_Contacts).front().uri().user() = "a\r\nb";
  msg->header(ExtensionHeader("X-A: 1\r\nInjected")).push_back(StringCategory());
  msg->header(h_RequestLine).uri().param(ExtensionParameter("p\r\nInjected")) = "1";
  Data encoded = msg->toData();
  EXPECT_EQ(encoded.find("Injected"), Data::npos);
  EXPECT_EQ(encoded.find("Also"), Data::npos);
  EXPECT_NE(encoded.find("sip:a%0D%0Ab@192.0.2.4"), Data::npos);
  EXPECT_NE(SipMessage::make(encoded, true), nullptr);
}

TEST(SipMessageTest, BuildsAMessageFromScratch) {
  SipMessage msg;
  msg.header(h_RequestLine) = RequestLine(OPTIONS);
  msg.header(h_RequestLine).uri() = Uri("sip:bob@[2001:db8::1]:5062;transport=tcp");
  Via via;
  via.sentHost() = "192.0.2.1";
  via.sentPort() = 5060;
  // reset puts the magic cookie in front of the given text, so the branch reads z9hG4bKabc after
  // parsing.
  via.param(p_branch).reset("abc");
  msg.header(h_Vias).push_back(via);
  msg.header(h_To) = NameAddr("<sip:bob@example.com>");
  msg.header(h_From) = NameAddr("\"Al\" <sip:al@example.com>;tag=9");
  msg.header(h_CallId).value() = "cid";
  msg.header(h_CSeq).sequence() = 2;
  msg.header(h_CSeq).method() = OPTIONS;
  // The message takes over the contents. The test sets no Content-Type itself, but the parsed
  // message must have the one that belongs to PlainContents.
  msg.setContents(std::make_unique<PlainContents>(Data("hello")));
  Data encoded = msg.toData();
  auto parsed = SipMessage::make(encoded, false);
  ASSERT_NE(parsed, nullptr) << encoded;
  const SipMessage& m = *parsed;
  EXPECT_EQ(m.header(h_RequestLine).uri().host(), "2001:db8::1");
  EXPECT_EQ(m.header(h_RequestLine).uri().port(), 5062);
  EXPECT_EQ(m.header(h_Vias).front().param(p_branch).value(), "z9hG4bKabc");
  EXPECT_EQ(m.header(h_From).param(p_tag), "9");
  EXPECT_EQ(m.header(h_ContentType), PlainContents::getStaticType());
  ASSERT_NE(m.getContents(), nullptr);
  // The cast succeeds only if the parsed Content-Type led getContents to a PlainContents object.
  EXPECT_EQ(dynamic_cast<PlainContents*>(m.getContents())->text(), "hello");
  SipMessage copy(m);
  EXPECT_EQ(copy.toData(), encoded);
}

// A copy is built value by value: a request still being built (its Via
// sent-by left for the transport) does not encode as text that parses, and
// a received message keeps its lines. The copy outlives the original.
TEST(SipMessageTest, CopyKeepsEveryValueWithoutParsingItsOriginalsEncoding) {
  struct Case {
    const char* name;
    // A function instead of a finished message, so that each case builds its own original, which
    // the loop can then change and destroy.
    std::unique_ptr<SipMessage> (*make)();
  };
  const Case cases[] = {
      {"request being built",
       [] {
         NameAddr contact;  // its host, too, is left for the transport
         contact.uri().user() = "alice";
         return Helper::makeRequest(NameAddr("<sip:bob@example.com>"),
                                    NameAddr("<sip:alice@example.com>"), contact, INVITE);
       }},
      {"received", [] { return SipMessage::make(test::readSipFixture("invite.sip"), true); }},
      {"received, then changed",
       [] {
         std::unique_ptr<SipMessage> msg = SipMessage::make(Data(kRegister), true);
         msg->header(h_Vias).front().param(p_received) = "192.0.2.9";
         msg->header(h_Expires).value() = 60;
         msg->addHeaderByName("X-Extra", "yes");
         msg->setContents(std::make_unique<PlainContents>(Data("body")));
         return msg;
       }},
  };
  for (const Case& c : cases) {
    std::unique_ptr<SipMessage> original = c.make();
    ASSERT_NE(original, nullptr) << c.name;
    // Taken before the copy is made and the original changed; both the copy and the later
    // assignment must give exactly this text.
    const Data encoded = original->toData();
    const Data branch = original->header(h_Vias).front().param(p_branch).value();
    auto copy = std::make_unique<SipMessage>(*original);
    // Changing the original and then destroying it shows that the copy neither shares its values
    // nor points into its memory.
    original->header(h_To).uri().user() = "changed";
    original.reset();
    EXPECT_EQ(copy->toData(), encoded) << c.name;
    // The copy must keep the branch it was given, since a new one would make it a different
    // transaction.
    EXPECT_EQ(copy->header(h_Vias).front().param(p_branch).value(), branch) << c.name;
    EXPECT_TRUE(copy->isRequest()) << c.name;
    // Assigning to an empty message must give the same result as copy construction, also when the
    // source is itself a copy.
    SipMessage assigned;
    assigned = *copy;
    EXPECT_EQ(assigned.toData(), encoded) << c.name;
  }
}
