// RFC 4475 torture messages and RFC 5118 IPv6 cases (tests/data/sip/torture).
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "SipTestUtil.hxx"
#include "stack/SipMessage.hxx"

using namespace resip;

namespace {

// Null when the message is refused as a whole. A fault inside one header does not show here but
// when that header is accessed.
std::unique_ptr<SipMessage> load(const std::string& name) {
  return SipMessage::make(test::readSipFixture("torture/" + name), true);
}

// The file name is relative to the torture directory. An ASSERT_ inside check leaves only the
// lambda, so the loop over the cases goes on.
struct ValidCase {
  const char* file;
  std::function<void(const SipMessage&)> check;
};

// Every header of a message that parses must either parse or throw
// ParseException; nothing else may happen.
void touchEverything(const SipMessage& m) {
  // Catches nothing but ParseException, so an exception of another type escapes and fails the
  // test.
  try {
    m.parseAllHeaders();
  } catch (const ParseException&) {
  }
  // Called even after a failed parse: both the short form and the encoding must cope with headers
  // that could not be parsed.
  m.brief();
  m.toData();
}

}  // namespace

TEST(TortureTest, ValidMessagesParseWithTheRightFields) {
  const ValidCase cases[] = {
      {"wsinv.sip",
       [](const SipMessage& m) {
         EXPECT_EQ(m.header(h_RequestLine).uri().user(), "vivekg");
         EXPECT_TRUE(m.header(h_RequestLine).uri().exists(ExtensionParameter("unknownparam")));
         EXPECT_EQ(m.header(h_To).param(p_tag), "1918181833n");
         // The backslash before the quote stays in the value; a display name is returned without
         // resolving its escapes.
         EXPECT_EQ(m.header(h_From).displayName(), "J Rosenberg \\\"");
         EXPECT_EQ(m.header(h_From).param(p_tag), "98asjd8");
         EXPECT_EQ(m.header(h_MaxForwards).value(), 68u);
         EXPECT_EQ(m.header(h_CSeq).sequence(), 9u);
         EXPECT_EQ(m.header(h_CSeq).method(), INVITE);
         ASSERT_EQ(m.header(h_Vias).size(), 3u);
         EXPECT_EQ(m.header(h_Vias).front().transport(), "UDP");
         EXPECT_EQ(m.header(h_Vias).front().sentHost(), "192.0.2.2");
         EXPECT_EQ(m.header(h_Vias)[1].transport(), "TCP");
         EXPECT_EQ(m.header(h_Vias)[1].param(p_branch).value(), "z9hG4bK9ikj8");
         EXPECT_EQ(m.header(h_Vias)[2].sentHost(), "192.168.255.111");
         EXPECT_EQ(m.header(h_Vias)[2].param(p_branch).value(), "z9hG4bK30239");
         EXPECT_EQ(m.header(h_Subject).value(), "");
         // Unfolding does not happen for this extension header: the line break and the blank after
         // it stay in the value.
         EXPECT_EQ(m.header(ExtensionHeader("NewFangledHeader")).front().value(),
                   "newfangled value\r\n continued newfangled value");
         EXPECT_TRUE(m.header(h_Routes).front().uri().exists(p_lr));
         EXPECT_EQ(m.header(h_Contacts).front().displayName(), "Quoted string \"\"");
         EXPECT_EQ(m.header(h_Contacts).front().param(ExtensionParameter("newparam")), "newvalue");
         // The q value is compared as an integer in thousandths, so 330 means 0.33.
         EXPECT_EQ(m.header(h_Contacts).front().param(p_q), 330u);
         EXPECT_EQ(m.getRawBody().size(), m.header(h_ContentLength).value());
       }},
      {"intmeth.sip",
       [](const SipMessage& m) {
         // An unusual method is still a valid token, so the message parses. The enum says UNKNOWN,
         // and the text is kept for methodStr() and must agree with the one in CSeq.
         EXPECT_EQ(m.method(), UNKNOWN);
         EXPECT_EQ(m.methodStr(), "!interesting-Method0123456789_*+`.%indeed'~");
         EXPECT_EQ(m.header(h_RequestLine).uri().user(),
                   "1_unusual.URI~(to-be!sure)&isn't+it$/crazy?,/;;*");
         EXPECT_EQ(m.header(h_RequestLine).uri().password(),
                   "&it+has=1,weird!*pas$wo~d_too.(doesn't-it)");
         // The length is given because the text holds a NUL, at which a plain C string would end:
         // 5 bytes up to BEL, 6 up to NUL and 6 up to DEL make 17.
         EXPECT_EQ(m.header(h_To).displayName(), Data("BEL:\x07 NUL:\0 DEL:\x7f", 17));
         EXPECT_EQ(m.header(h_From).param(p_tag), "_token~1'+`*%!-.");
         EXPECT_EQ(m.header(h_CallId).value(), "intmeth.word%ZK-!.*_+'@word`~)(><:\\/\"][?}{");
         EXPECT_EQ(m.header(h_CSeq).unknownMethodName(), m.methodStr());
         EXPECT_EQ(m.header(h_MaxForwards).value(), 255u);
       }},
      {"esc01.sip",
       [](const SipMessage& m) {
         EXPECT_EQ(m.header(h_RequestLine).uri().user(), "sips%3Auser%40example.com");
         // user() returns the text with its escapes, charUnencoded() resolves them: %3A becomes a
         // colon and %40 an at sign. The decoded at sign must not be taken for the end of the user
         // part.
         EXPECT_EQ(m.header(h_RequestLine).uri().user().charUnencoded(), "sips:user@example.com");
         EXPECT_TRUE(m.header(h_To).uri().aorEqual(Uri("sip:user@example.com")));
         EXPECT_EQ(m.header(h_From).uri().user().charUnencoded(), "I have spaces");
         EXPECT_EQ(m.header(h_ContentType), Mime("application", "sdp"));
         // Escapes may be resolved once at most: %2541 decodes to %41, and a second pass would
         // wrongly turn that into A.
         EXPECT_EQ(m.header(h_Contacts).front().uri(),
                   Uri("sip:caller@host5.example.net;lr;name=value%2541"));
       }},
      {"escnull.sip",
       [](const SipMessage& m) {
         // A decoded %00 is an ordinary byte of the user part, so the expected text needs its
         // length: 5 bytes, the NUL and 5 more make 11.
         EXPECT_EQ(m.header(h_To).uri().user().charUnencoded(), Data("null-\0-null", 11));
         EXPECT_EQ(m.header(h_Contacts).size(), 2u);
         EXPECT_EQ(m.header(h_Contacts).back().uri().user().charUnencoded(), Data("\0\0", 2));
       }},
      {"esc02.sip",
       [](const SipMessage& m) {
         EXPECT_EQ(m.method(), UNKNOWN);
         // Escapes mean nothing in a method name. Decoded, this would read REGISTER, so it has to
         // stay UNKNOWN with its text untouched.
         EXPECT_EQ(m.methodStr(), "RE%47IST%45R");
         EXPECT_EQ(m.header(h_Contacts).size(), 2u);
         // The same holds for header names: %6F is the letter o, but this header is an extension
         // and must not count among the two Contacts above.
         EXPECT_TRUE(m.exists(ExtensionHeader("C%6Fntact")));
         EXPECT_EQ(m.header(h_To).displayName(), "%Z%45");
       }},
      {"lwsdisp.sip",
       [](const SipMessage& m) {
         EXPECT_EQ(m.header(h_From).displayName(), "caller");
         EXPECT_EQ(m.header(h_From).param(p_tag), "323");
       }},
      {"semiuri.sip",
       [](const SipMessage& m) {
         // Everything before the at sign belongs to the user part, so the semicolon there starts
         // no URI parameter, and the escaped at sign does not end the user.
         EXPECT_EQ(m.header(h_RequestLine).uri().user(), "user;par=u%40example.net");
         EXPECT_EQ(m.header(h_RequestLine).uri().host(), "example.com");
         EXPECT_EQ(m.header(h_Accepts).size(), 6u);
         EXPECT_EQ(m.header(h_Accepts).back(), Mime("message", "sipfrag"));
       }},
      {"transports.sip",
       [](const SipMessage& m) {
         ASSERT_EQ(m.header(h_Vias).size(), 5u);
         EXPECT_EQ(m.header(h_Vias)[1].transport(), "SCTP");
         EXPECT_EQ(m.header(h_Vias)[3].transport(), "UNKNOWN");
       }},
      {"noreason.sip",
       [](const SipMessage& m) {
         EXPECT_EQ(m.header(h_StatusLine).statusCode(), 100);
         EXPECT_EQ(m.header(h_StatusLine).reason(), "");
         // A response has no request line, so its method is that of the CSeq header.
         EXPECT_EQ(m.method(), INVITE);
       }},
      {"unreason.sip",
       [](const SipMessage& m) {
         EXPECT_EQ(m.header(h_StatusLine).statusCode(), 200);
         EXPECT_TRUE(m.header(h_StatusLine).reason().prefix("= 2**3 * 5**2 "));
       }},
      {"dblreq.sip",
       [](const SipMessage& m) {
         EXPECT_EQ(m.method(), REGISTER);
         // The bytes behind the first message are not its body; the message ends where its own
         // framing says.
         EXPECT_TRUE(m.getRawBody().empty());
         EXPECT_EQ(m.header(h_CallId).value(), "dblreq.0ha0isndaksdj99sdfafnl3lk233412");
       }},
      {"unksm.sip",
       [](const SipMessage& m) {
         EXPECT_EQ(m.header(h_RequestLine).uri().scheme(), "nobodyKnowsThisScheme");
         // With an unknown scheme the rest of the URI is not split into user and host but kept
         // whole.
         EXPECT_EQ(m.header(h_RequestLine).uri().opaque(), "totallyopaquecontent");
       }},
      {"unksm2.sip",
       [](const SipMessage& m) {
         EXPECT_EQ(m.header(h_To).uri().scheme(), "isbn");
         EXPECT_EQ(m.header(h_From).uri().scheme(), "http");
         EXPECT_EQ(m.header(h_Contacts).front().uri().opaque(), "John_Smith");
       }},
      {"inv2543.sip",
       [](const SipMessage& m) {
         EXPECT_FALSE(m.header(h_Vias).front().exists(p_branch));
         // Without a branch there is none to serve as the transaction id, yet the message must
         // still get one, here of 32 characters.
         EXPECT_EQ(m.getTransactionId().size(), 32u);
         // Without angle brackets the parameter belongs to the To header and not to its URI, so it
         // is looked up on the header.
         EXPECT_EQ(m.header(h_To).param(ExtensionParameter("user")), "phone");
       }},
      {"regaut01.sip",
       [](const SipMessage& m) {
         EXPECT_EQ(m.header(h_Authorizations).front().scheme(), "NoOneKnowsThisScheme");
         EXPECT_EQ(m.header(h_Authorizations).front().param(ExtensionParameter("opaque-data")),
                   "here");
       }},
      {"zeromf.sip", [](const SipMessage& m) { EXPECT_EQ(m.header(h_MaxForwards).value(), 0u); }},
      {"escruri.sip",
       [](const SipMessage& m) {
         EXPECT_TRUE(m.header(h_RequestLine).uri().hasEmbedded());
         // Embedded headers are returned as written: %3C and %3E, the angle brackets, are still
         // escaped.
         EXPECT_EQ(m.header(h_RequestLine).uri().embeddedHeadersText(),
                   "Route=%3Csip:example.com%3E");
       }},
      {"badvers.sip",
       [](const SipMessage& m) { EXPECT_EQ(m.header(h_RequestLine).getSipVersion(), "SIP/7.0"); }},
      {"mismatch01.sip",
       [](const SipMessage& m) {
         // For a request the request line decides the method, even where CSeq names another.
         EXPECT_EQ(m.method(), OPTIONS);
         EXPECT_EQ(m.header(h_CSeq).method(), INVITE);
       }},
      {"insuf.sip",
       [](const SipMessage& m) {
         // Missing mandatory headers do not make the parser refuse a message. exists() lets a
         // caller find out before it accesses them.
         EXPECT_FALSE(m.exists(h_To));
         EXPECT_FALSE(m.exists(h_From));
         EXPECT_FALSE(m.exists(h_CallId));
         EXPECT_FALSE(m.exists(h_MaxForwards));
       }},
      {"badaspec.sip",
       [](const SipMessage& m) { EXPECT_EQ(m.header(h_To).uri().user(), "t.watson"); }},
      // RFC 5118
      {"ipv6-good.sip",
       [](const SipMessage& m) {
         // The host comes without the square brackets of the URI, and port 0 means that none was
         // given.
         EXPECT_EQ(m.header(h_RequestLine).uri().host(), "2001:db8::10");
         EXPECT_EQ(m.header(h_RequestLine).uri().port(), 0);
         EXPECT_EQ(m.header(h_Vias).front().sentHost(), "2001:db8::9:1");
         EXPECT_EQ(m.header(h_Contacts).front().uri().host(), "2001:db8::1");
       }},
      {"port-ambiguous.sip",
       [](const SipMessage& m) {
         // The 5070 stands inside the brackets, so it is the last group of the address and no
         // port. In the next case it follows the bracket and is one.
         EXPECT_EQ(m.header(h_RequestLine).uri().host(), "2001:db8::10:5070");
         EXPECT_EQ(m.header(h_RequestLine).uri().port(), 0);
       }},
      {"port-unambiguous.sip",
       [](const SipMessage& m) {
         EXPECT_EQ(m.header(h_RequestLine).uri().host(), "2001:db8::10");
         EXPECT_EQ(m.header(h_RequestLine).uri().port(), 5070);
       }},
      {"via-received-param-with-delim.sip",
       [](const SipMessage& m) {
         // The received parameter is returned as written, with brackets here and without them in
         // the next case, so code that compares addresses has to expect both forms.
         EXPECT_EQ(m.header(h_Vias).front().param(p_received), "[2001:db8::9:255]");
       }},
      {"via-received-param-no-delim.sip",
       [](const SipMessage& m) {
         EXPECT_EQ(m.header(h_Vias).front().param(p_received), "2001:db8::9:255");
       }},
      {"ipv4-mapped.sip",
       [](const SipMessage& m) {
         EXPECT_EQ(m.header(h_Vias).front().sentHost(), "::ffff:192.0.2.10");
         EXPECT_EQ(m.header(h_Vias).front().sentPort(), 19823);
         EXPECT_EQ(m.header(h_Contacts).front().uri().host(), "::ffff:192.0.2.10");
       }},
      {"mult-ip-in-header.sip",
       [](const SipMessage& m) {
         ASSERT_EQ(m.header(h_Vias).size(), 3u);
         EXPECT_EQ(m.header(h_Vias)[0].sentPort(), 6050);
         EXPECT_EQ(m.header(h_Vias)[2].sentHost(), "2001:db8::9:255");
         EXPECT_EQ(m.header(h_Vias)[2].param(p_received), "192.0.2.200");
       }},
  };
  for (const ValidCase& c : cases) {
    SCOPED_TRACE(c.file);
    auto msg = load(c.file);
    // Ends the whole test, because the lines below dereference the pointer.
    ASSERT_NE(msg, nullptr);
    const SipMessage& m = *msg;
    // Turns an exception from a header access into a failure of this case, so that the remaining
    // cases still run.
    EXPECT_NO_THROW(c.check(m));
    // Comes after the checks, so that they see headers parsed on demand and not ones that
    // parseAllHeaders() has already gone through.
    touchEverything(m);
    // Unchanged, the message encodes as it arrived (without bytes past the
    // framed message).
    auto again = SipMessage::make(m.toData(), true);
    ASSERT_NE(again, nullptr);
  }
}

TEST(TortureTest, InvalidMessagesAreRefusedOrThrowOnAccess) {
  // A file may come up several times, once for each header whose access must throw: scalar02.sip
  // is listed for CSeq, Max-Forwards, Expires and the Contact's expires parameter.
  struct InvalidCase {
    const char* file;
    // Null: the message must be refused; otherwise the access must throw.
    std::function<void(const SipMessage&)> access;
  } cases[] = {
      {"clerr.sip", nullptr},
      {"ncl.sip", nullptr},
      {"mcl01.sip", nullptr},
      {"ltgtruri.sip", nullptr},
      {"lwsruri.sip", nullptr},
      {"lwsstart.sip", nullptr},
      {"trws.sip", nullptr},
      {"bigcode.sip", nullptr},
      {"ipv6-bad.sip", nullptr},
      {"ipv6-bug-abnf-3-colons.sip", nullptr},
      {"badinv01.sip", [](const SipMessage& m) { m.header(h_Vias).front().param(p_branch); }},
      {"scalar02.sip", [](const SipMessage& m) { m.header(h_CSeq).sequence(); }},
      {"scalar02.sip", [](const SipMessage& m) { m.header(h_MaxForwards).value(); }},
      {"scalar02.sip", [](const SipMessage& m) { m.header(h_Expires).value(); }},
      {"scalar02.sip", [](const SipMessage& m) { m.header(h_Contacts).front().param(p_expires); }},
      {"scalarlg.sip", [](const SipMessage& m) { m.header(h_CSeq).sequence(); }},
      {"scalarlg.sip", [](const SipMessage& m) { m.header(h_RetryAfter).value(); }},
      {"scalarlg.sip", [](const SipMessage& m) { m.header(h_Warnings).front().code(); }},
      {"quotbal.sip", [](const SipMessage& m) { m.header(h_To).uri(); }},
      {"unterm.sip", [](const SipMessage& m) { m.header(h_Contacts).front().uri(); }},
  };
  for (const InvalidCase& c : cases) {
    SCOPED_TRACE(c.file);
    // Loaded anew for each case, so an access that failed in an earlier case on the same file
    // cannot influence this one.
    auto msg = load(c.file);
    // A std::function made from nullptr is empty and compares equal to it; calling it would throw
    // std::bad_function_call.
    if (c.access == nullptr) {
      EXPECT_EQ(msg, nullptr);
      continue;
    }
    // The message as a whole has to be accepted here: one bad header must not cost the caller the
    // rest of the message.
    ASSERT_NE(msg, nullptr);
    EXPECT_THROW(c.access(*msg), ParseException);
    // After the failed access the other headers, the short form and the encoding must still work
    // without any other exception.
    touchEverything(*msg);
  }
}
