/*
 * Checks findHeaderValue, which looks up one header of a SIP message by name and hands back its
 * trimmed value. A table of cases runs through a single test, most of them against one INVITE
 * whose lines are made to mislead a plain text search. The others use short messages built for one
 * rule.
 */
#include "velto/SipHeaderText.h"

#include <string>

#include <gtest/gtest.h>

namespace Velto {
namespace {

// The traps: "f" is the compact form of From, the Subject's value looks like a header,
// "X-Account-Id" begins with another header's name, "X-Account" has a blank before its colon, and
// the body holds a line shaped like a header. A search for "X-Account" must pass two of these
// lines before it finds "7".
const std::string kInvite =
    "INVITE sip:bob@example.com SIP/2.0\r\n"
    "Via: SIP/2.0/UDP 192.0.2.1:5060;branch=z9hG4bK776asdhds\r\n"
    "To: Bob <sip:bob@example.com>\r\n"
    "f: Alice <sip:alice@example.com>;tag=1928301774\r\n"
    "Subject: X-Account: forged\r\n"
    "X-Account-Id:  42 \r\n"
    "X-Account : 7\r\n"
    "Empty:\r\n"
    "Call-ID: a84b4c76e66710\r\n"
    "Content-Length: 30\r\n"
    "\r\n"
    "Call-Info: in the body\r\n";

struct HeaderCase {
  // Becomes part of the test's name, so it may hold only letters, digits and underscores and must
  // be unique.
  const char* label;
  std::string message;
  std::string name;
  bool found;
  std::string value;
};

class FindHeaderValueTest : public testing::TestWithParam<HeaderCase> {};

TEST_P(FindHeaderValueTest, FindsOnlyHeaderLines) {
  const HeaderCase& c = GetParam();
  std::string value = "untouched";
  EXPECT_EQ(findHeaderValue(c.message, c.name, value), c.found);
  // A failed search must leave the caller's string as it was.
  EXPECT_EQ(value, c.found ? c.value : "untouched");
}

// A header without a value, a value with control characters and a last line without a line end all
// count as not found. The first line is skipped even if it reads "To: start". A compact name
// matches the full one both ways: "t" finds To, and From finds "f".
INSTANTIATE_TEST_SUITE_P(
    Headers, FindHeaderValueTest,
    testing::Values(
        HeaderCase{"FullName", kInvite, "Call-ID", true, "a84b4c76e66710"},
        HeaderCase{"AnyCase", kInvite, "call-id", true, "a84b4c76e66710"},
        HeaderCase{"CompactFormInMessage", kInvite, "From", true,
                   "Alice <sip:alice@example.com>;tag=1928301774"},
        HeaderCase{"CompactFormAsked", kInvite, "t", true, "Bob <sip:bob@example.com>"},
        HeaderCase{"BlanksAroundValueTrimmed", kInvite, "X-Account-Id", true, "42"},
        HeaderCase{"BlankBeforeColonAllowed", kInvite, "X-Account", true, "7"},
        HeaderCase{"NameInsideValueIgnored", "SIP/2.0 200 OK\r\nSubject: X-Account: forged\r\n\r\n",
                   "X-Account", false, ""},
        HeaderCase{"NameAsSuffixOfHeaderIgnored", "SIP/2.0 200 OK\r\nX-Call-ID: forged\r\n\r\n",
                   "Call-ID", false, ""},
        HeaderCase{"NameAsPrefixOfHeaderIgnored", "SIP/2.0 200 OK\r\nCall-ID-X: forged\r\n\r\n",
                   "Call-ID", false, ""},
        HeaderCase{"BodyIgnored", kInvite, "Call-Info", false, ""},
        HeaderCase{"StartLineIgnored", "To: start\r\nTo: header\r\n\r\n", "To", true, "header"},
        HeaderCase{"EmptyValue", kInvite, "Empty", false, ""},
        HeaderCase{"LineWithoutCrLf", "SIP/2.0 200 OK\r\nCall-ID: abc", "Call-ID", false, ""},
        HeaderCase{"BareLfEndsLine", "SIP/2.0 200 OK\r\nCall-ID: abc\nX-Evil: 1\r\n\r\n", "X-Evil",
                   true, "1"},
        HeaderCase{"ControlCharacterInValue", "SIP/2.0 200 OK\r\nCall-ID: a\rb\x01\r\n\r\n",
                   "Call-ID", false, ""},
        HeaderCase{"FirstOccurrenceWins", "SIP/2.0 200 OK\r\nVia: one\r\nv: two\r\n\r\n", "Via",
                   true, "one"},
        HeaderCase{"NameWithColonRefused", kInvite, "Subject: X-Account", false, ""},
        HeaderCase{"EmptyName", kInvite, "", false, ""},
        HeaderCase{"EmptyMessage", "", "To", false, ""}),
    [](const testing::TestParamInfo<HeaderCase>& info) { return info.param.label; });

}  // namespace
}  // namespace Velto
