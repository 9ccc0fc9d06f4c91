/*
 * Exercises a reader that takes a few fields out of a raw request and can write a response from
 * them without the full parser. The tests start from one well-formed INVITE and swap pieces of its
 * text. Where read succeeds, its fields are checked, and its responses are handed to
 * SipMessage::make to prove that they parse. Where the bytes are outside what it covers, read must
 * return false.
 */
#include "stack/RequestPreParse.hxx"

#include <gtest/gtest.h>

#include <string>

#include "stack/SipMessage.hxx"
#include "stack/Tuple.hxx"

namespace resip {
namespace {

// Mixes full and compact header names (v, f, t, i) and holds three Vias on two lines, an IPv6
// reference and a quoted comma that separates nothing. The tests below replace parts of this text
// by exact match, so an edit here must keep those parts.
const std::string kInvite =
    "INVITE sip:bob@127.0.0.1 SIP/2.0\r\n"
    "Via: SIP/2.0/UDP 10.0.0.1:5070;branch=z9hG4bKtop;rport, SIP/2.0/TCP proxy.example.com\r\n"
    "v: SIP/2.0/UDP [2001:db8::1]:5080;branch=z9hG4bKlast;x=\"a,b\"\r\n"
    "Max-Forwards: 70\r\n"
    "f: \"A <b>\" <sip:alice@example.com>;tag=a1\r\n"
    "t: <sip:bob@example.com>\r\n"
    "i: call-1\r\n"
    "CSeq: 7 INVITE\r\n"
    "Content-Length: 0\r\n\r\n";

// Replaces the first occurrence only: "SIP/2.0\r\n" is first found at the end of the request line.
// `from` must occur, because std::string::replace throws std::out_of_range for npos. A case that
// no longer fits kInvite thus fails instead of testing unchanged text.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

// The answer is a response the full parser reads, with the request's Vias
// (the top one stamped for the source), identifying fields, the To tag and
// the extra header.
TEST(RequestPreParseTest, ReadsAPlainRequestAndAnswersIt) {
  RequestPreParse request;
  ASSERT_TRUE(request.read(kInvite));
  EXPECT_EQ(request.method(), INVITE);
  EXPECT_EQ(request.branch(), "z9hG4bKtop");
  EXPECT_TRUE(request.hasMagicCookie());
  EXPECT_FALSE(request.hasToTag());

  const Tuple source("127.0.0.1", 40000, V4, UDP);
  const Data bytes =
      request.makeResponse(503, "Service Unavailable", source, "g1", "Retry-After: 1\r\n");
  std::unique_ptr<SipMessage> answer = SipMessage::make(bytes, true);
  ASSERT_NE(answer, nullptr) << bytes;
  EXPECT_EQ(answer->header(h_StatusLine).statusCode(), 503);
  // Two values from the first Via line and one from the compact line make three; the quoted "a,b"
  // must not make a fourth.
  ASSERT_EQ(answer->header(h_Vias).size(), 3u);
  const Via& top = answer->header(h_Vias).front();
  EXPECT_EQ(top.param(p_branch).value(), "z9hG4bKtop");
  EXPECT_EQ(top.param(p_received), "127.0.0.1");
  EXPECT_EQ(top.param(p_rport).port(), 40000);
  EXPECT_EQ(answer->header(h_Vias).back().param(p_branch).value(), "z9hG4bKlast");
  EXPECT_EQ(answer->header(h_From).param(p_tag), "a1");
  // The request's To has no tag, so the one passed to makeResponse appears here.
  EXPECT_EQ(answer->header(h_To).param(p_tag), "g1");
  EXPECT_EQ(answer->header(h_CallId).value(), "call-1");
  EXPECT_EQ(answer->header(h_CSeq).sequence(), 7u);
  EXPECT_EQ(answer->header(h_CSeq).method(), INVITE);
  EXPECT_EQ(answer->header(h_RetryAfter).value(), 1u);
  EXPECT_EQ(answer->getTransactionId(), "z9hG4bKtop");

  // Over a datagram the answer goes to rport's source port, else sent-by's.
  EXPECT_EQ(request.datagramTarget(source).getPort(), 40000);
  // Kept in a variable because `request` still refers to these bytes when datagramTarget is
  // called; a temporary would be gone by then.
  const std::string withoutRport = replaced(kInvite, ";rport", "");
  ASSERT_TRUE(request.read(withoutRport));
  EXPECT_EQ(request.datagramTarget(source).getPort(), 5070);
  // Now sent-by is the source's own address and has no port. The rport left in the Via still sends
  // the answer to 40000, and received is not needed, as sent-by already names the source.
  const std::string fromSource = replaced(kInvite, "10.0.0.1:5070", "127.0.0.1");
  ASSERT_TRUE(request.read(fromSource));
  EXPECT_EQ(request.datagramTarget(source).getPort(), 40000);
  const Data sameHost = request.makeResponse(503, "Busy", source, "g1", "");
  EXPECT_EQ(SipMessage::make(sameHost, true)->header(h_Vias).front().exists(p_received), false);
}

// Tabs are blanks, not control characters (RFC 3261 section 25.1).
TEST(RequestPreParseTest, ReadsTabsWithinLines) {
  // The values read are views into the bytes: they must outlive the object.
  const std::string bytes =
      replaced(kInvite, "Max-Forwards: 70", "Max-Forwards:\t70\t\t\t\t\t\t\t\t");
  RequestPreParse request;
  ASSERT_TRUE(request.read(bytes));
  EXPECT_EQ(request.branch(), "z9hG4bKtop");
}

// Only a parameter of the To header itself counts. Its name matches in any case and with blanks
// around it, but a tag inside the angle brackets belongs to the URI, one inside the quotes is part
// of the display name, and "tagx" is another name.
TEST(RequestPreParseTest, TellsRequestsWithinADialogByTheirToTag) {
  struct Case {
    const char* name;
    const char* to;
    bool tagged;
    const char* tag;
  };
  const Case cases[] = {
      {"name-addr", "<sip:bob@example.com>;tag=b1", true, "b1"},
      {"spaced", "<sip:bob@example.com> ; TAG = b2 ;x=1", true, "b2"},
      {"addr-spec", "sip:bob@example.com;tag=b3", true, "b3"},
      {"tag in the uri", "<sip:bob@example.com;tag=no>", false, ""},
      {"tag in the quoted name", "\"x;tag=no <\" <sip:bob@example.com>", false, ""},
      {"other parameters", "<sip:bob@example.com>;tagx=1", false, ""},
  };
  for (const Case& c : cases) {
    RequestPreParse request;
    const std::string bytes = replaced(kInvite, "<sip:bob@example.com>", c.to);
    ASSERT_TRUE(request.read(bytes)) << c.name;
    EXPECT_EQ(request.hasToTag(), c.tagged) << c.name;
    EXPECT_EQ(request.toTag(), c.tag) << c.name;
  }
}

// What the pre-parse does not read takes the full path: it never guesses.
TEST(RequestPreParseTest, LeavesWhatItDoesNotReadToTheFullParser) {
  struct Case {
    const char* name;
    // A std::string, because one case holds a NUL: "call\0-1" is built with its length of 7, or it
    // would end after "call".
    std::string bytes;
  };
  // False means "not read here" rather than "invalid": a response or a folded line is legal SIP
  // and is still left to the full parser. Apart from the first few, the cases change one detail of
  // kInvite, so that detail is what makes read give up.
  const Case cases[] = {
      {"empty", ""},
      {"only line ends", "\r\n\r\n"},
      {"a response", "SIP/2.0 200 OK\r\n" + kInvite.substr(kInvite.find("\r\n") + 2)},
      {"another version", replaced(kInvite, "SIP/2.0\r\n", "SIP/3.0\r\n")},
      {"no request-uri", replaced(kInvite, "sip:bob@127.0.0.1 ", " ")},
      {"cut before the blank line", kInvite.substr(0, kInvite.size() - 2)},
      {"bare line feeds", replaced(kInvite, "Max-Forwards: 70\r\n", "Max-Forwards: 70\n")},
      {"folded line", replaced(kInvite, "i: call-1\r\n", "i: call-1\r\n more\r\n")},
      {"control character", replaced(kInvite, "call-1", std::string("call\0-1", 7))},
      {"bare carriage return", replaced(kInvite, "Max-Forwards: 70\r\n", "Max-Forwards: 70\r")},
      {"delete in a long line", replaced(kInvite, "proxy.example.com", "proxy.exa\x7fmple.com")},
      {"line feed in the last word", replaced(kInvite, "Content-Length: 0", "Content-Length: \n0")},
      {"two Call-IDs", replaced(kInvite, "i: call-1\r\n", "i: call-1\r\nCall-ID: x\r\n")},
      {"no From", replaced(kInvite, "f: \"A <b>\" <sip:alice@example.com>;tag=a1\r\n", "")},
      {"empty To", replaced(kInvite, "t: <sip:bob@example.com>", "t:")},
      {"CSeq of another method", replaced(kInvite, "7 INVITE", "7 OPTIONS")},
      {"CSeq without number", replaced(kInvite, "7 INVITE", "INVITE")},
      {"unclosed name-addr", replaced(kInvite, "<sip:bob@example.com>", "<sip:bob@example.com")},
      {"unclosed quote", replaced(kInvite, "<sip:bob@example.com>", "\"bob <sip:b@c>")},
      {"header without colon", replaced(kInvite, "Max-Forwards: 70", "Max-Forwards 70")},
      {"no Via",
       replaced(replaced(kInvite,
                         "Via: SIP/2.0/UDP 10.0.0.1:5070;branch=z9hG4bKtop;"
                         "rport, SIP/2.0/TCP proxy.example.com\r\n",
                         ""),
                "v: SIP/2.0/UDP [2001:db8::1]:5080;branch=z9hG4bKlast;x=\"a,b\"\r\n", "")},
      {"Via of another protocol",
       replaced(kInvite, "SIP/2.0/UDP 10.0.0.1", "XIP/2.0/UDP 10.0.0.1")},
      {"Via without sent-by", replaced(kInvite, "SIP/2.0/UDP 10.0.0.1:5070", "SIP/2.0/UDP")},
      {"Via port too large", replaced(kInvite, "10.0.0.1:5070", "10.0.0.1:70000")},
      {"Via port missing", replaced(kInvite, "10.0.0.1:5070", "10.0.0.1:")},
      {"Via unclosed reference", replaced(kInvite, "10.0.0.1:5070", "[::1")},
      {"Via parameter without name", replaced(kInvite, ";rport,", ";=1,")},
      {"Via value unclosed quote", replaced(kInvite, ";rport,", ";x=\"open,")},
      {"Via junk after sent-by", replaced(kInvite, "10.0.0.1:5070", "10.0.0.1:5070 junk")},
  };
  for (const Case& c : cases) {
    RequestPreParse request;
    // Each case gets a new object, so nothing read from an earlier message can affect the result.
    EXPECT_FALSE(request.read(c.bytes)) << c.name;
  }
  // kInvite already has two Via lines, so the loop ends with two more than kMaxViaLines. Each
  // added line is well formed, which leaves their number as the reason to refuse.
  std::string manyVias = kInvite;
  for (size_t i = 0; i < RequestPreParse::kMaxViaLines; ++i) {
    manyVias = replaced(manyVias, "Max-Forwards", "Via: SIP/2.0/UDP h\r\nMax-Forwards");
  }
  RequestPreParse request;
  EXPECT_FALSE(request.read(manyVias));
}

}  // namespace
}  // namespace resip
