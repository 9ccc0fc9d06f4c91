/*
 * Checks how header names, method names and SIP start lines are recognised, setting accepted
 * spellings beside near misses that must be refused. The name tests look names up and compare the
 * answer, partly by walking the enumerators and partly from tables. The start-line tests build a
 * RequestLine or StatusLine from raw bytes and then call checkParsed(), which gives the verdict by
 * throwing ParseException or returning. Fields are compared just for lines that passed. The tests
 * share no state, so they can run in any order.
 */
#include "stack/HeaderTypes.hxx"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

#include "stack/MethodTypes.hxx"
#include "stack/RequestLine.hxx"
#include "stack/StatusLine.hxx"

using namespace resip;

namespace {

// Passes the length explicitly, so the lookup sees exactly the bytes of the name, and an empty
// name arrives as length 0.
Headers::Type typeOf(const std::string& name) {
  return Headers::getType(name.data(), static_cast<int>(name.size()));
}

std::string withCase(const Data& name, int (*change)(int)) {
  std::string out = name.toString();
  for (char& c : out) {
    // tolower and toupper are defined for unsigned char values and EOF, so a plain char that is
    // negative must be converted first.
    c = static_cast<char>(change(static_cast<unsigned char>(c)));
  }
  return out;
}

}  // namespace

TEST(HeaderTypesTest, EveryHeaderNameMapsBackInAnyCase) {
  // Walks the enumerators by number, so a header type added below MAX_HEADERS is covered without a
  // change here.
  for (int type = 0; type < Headers::MAX_HEADERS; ++type) {
    const Data& name = Headers::getHeaderName(type);
    SCOPED_TRACE(name.c_str());
    EXPECT_EQ(typeOf(name.toString()), type);
    EXPECT_EQ(typeOf(withCase(name, tolower)), type);
    EXPECT_EQ(typeOf(withCase(name, toupper)), type);
  }
}

// A one-letter compact form counts in either case, and full names ignore case too. The near misses
// each break one thing: a changed letter, a missing or extra character, or another separator.
// "Call\rID" is a trap for case folding by bit: '\r' is 0x0D, and setting bit 0x20 turns it into
// 0x2D, the hyphen of "Call-ID".
TEST(HeaderTypesTest, CompactFormsAndNearMisses) {
  struct Case {
    const char* name;
    Headers::Type type;
  } cases[] = {
      {"t", Headers::To},
      {"F", Headers::From},
      {"i", Headers::CallID},
      {"v", Headers::Via},
      {"M", Headers::Contact},
      {"l", Headers::ContentLength},
      {"c", Headers::ContentType},
      {"k", Headers::Supported},
      {"x", Headers::SessionExpires},
      {"cALL-iD", Headers::CallID},
      {"Content-Transfer-Encoding", Headers::ContentTransferEncoding},
      {"Security-Verify", Headers::SecurityVerify},
      // Same length, first and last letter as a known name.
      {"Call\rID", Headers::UNKNOWN},
      {"Cseq", Headers::CSeq},
      {"CSeQ", Headers::CSeq},
      {"CSxq", Headers::UNKNOWN},
      {"Via ", Headers::UNKNOWN},
      {"Vi", Headers::UNKNOWN},
      {"Contacts", Headers::UNKNOWN},
      {"Content-Lengtx", Headers::UNKNOWN},
      {"Xontent-Length", Headers::UNKNOWN},
      {"Content_Length", Headers::UNKNOWN},
      {"Content-Transfer-Encodinf", Headers::UNKNOWN},
      {"q", Headers::UNKNOWN},
      {"", Headers::UNKNOWN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(typeOf(c.name), c.type);
  }
}

// The two flags are separate: WWWAuthenticate may occur several times, yet its value must not be
// split at commas. UNKNOWN and MAX_HEADERS name no header, and both questions must answer false
// for them.
TEST(HeaderTypesTest, MultiAndCommaFlags) {
  struct Case {
    int type;
    bool multi;
    bool comma;
  } cases[] = {
      {Headers::Via, true, true},
      {Headers::Contact, true, true},
      {Headers::WWWAuthenticate, true, false},
      {Headers::To, false, false},
      {Headers::SecurityVerify, true, true},
      {Headers::UNKNOWN, false, false},
      {Headers::MAX_HEADERS, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(Headers::isMulti(c.type), c.multi);
    EXPECT_EQ(Headers::isCommaTokenizing(c.type), c.comma);
  }
}

TEST(HeaderTypesTest, MethodsMatchWholeAndCaseSensitive) {
  // Relies on the method enumerators running without gaps from ACK up to RESPONSE. RESPONSE itself
  // is left out, and its name is expected to be unknown below.
  for (int type = ACK; type < RESPONSE; ++type) {
    const Data& name = getMethodName(static_cast<MethodTypes>(type));
    SCOPED_TRACE(name.c_str());
    EXPECT_EQ(getMethodType(name), type);
  }
  // Covers wrong case, a known name cut short or with a letter added, a lone first letter and the
  // empty string, so neither a prefix match nor a match by length is enough.
  for (const char* name : {"invite", "INVITEX", "INVIT", "INFOS", "RESPONSE", "UNKNOWN", "A", "",
                           "PRACKS", "REFERS", "SERVICES", "ZZZ"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(getMethodType(Data(name)), UNKNOWN);
  }
}

// The start-line check reads whole words: every position of a word and of
// the tail must still be checked, and a tab allowed wherever it stands.
TEST(HeaderTypesTest, StartLineRefusesControlCharactersAnywhere) {
  const std::string line = "SIP/2.0 200 OK with a longer reason phrase";
  // Position 8 is just after "SIP/2.0 ", in front of the status code. The last round, at
  // line.size(), appends the byte, so the very end is checked as well.
  for (size_t position = 8; position <= line.size(); ++position) {
    for (char control : {'\x01', '\r', '\n', '\x1f', '\x7f', '\0'}) {
      std::string text = line;
      text.insert(position, 1, control);
      SCOPED_TRACE(testing::Message() << "at " << position << " byte " << int(control));
      // The size comes from the string, not from strlen, so an inserted '\0' is part of the line
      // instead of ending it.
      StatusLine status(HeaderFieldValue(text.data(), static_cast<uint32_t>(text.size())),
                        Headers::UNKNOWN);
      EXPECT_THROW(status.checkParsed(), ParseException);
    }
    // The reason phrase starts at 12, after "SIP/2.0 200 ". From 13 on a tab stands within or
    // behind the phrase and is accepted; further forward it would touch the code or its separator.
    if (position > 12) {
      std::string text = line;
      text.insert(position, 1, '\t');
      StatusLine status(HeaderFieldValue(text.data(), static_cast<uint32_t>(text.size())),
                        Headers::UNKNOWN);
      EXPECT_NO_THROW(status.checkParsed()) << "tab at " << position;
    }
  }
  const std::string request = "INVITE sip:bob@biloxi.example.com SIP/2.0";
  for (size_t position = 0; position < request.size(); ++position) {
    std::string text = request;
    // Replaces a byte instead of inserting one, so the length stays the same and the separators
    // are hit too: position 6 is the space after INVITE.
    text[position] = '\x7f';
    RequestLine parsed(HeaderFieldValue(text.data(), static_cast<uint32_t>(text.size())),
                       Headers::UNKNOWN);
    EXPECT_THROW(parsed.checkParsed(), ParseException) << "at " << position;
  }
}

// A method needs only to be well formed: "FOO" and "invite" pass and report UNKNOWN, while "F@O"
// is refused for its '@'. Exactly one space must stand between the parts, with nothing before or
// after the line.
TEST(HeaderTypesTest, RequestLineMethodsAndSeparators) {
  struct Case {
    const char* text;
    bool valid;
    MethodTypes method;
    const char* version;
  } cases[] = {
      {"INVITE sip:a@h SIP/2.0", true, INVITE, "SIP/2.0"},
      {"FOO sip:a@h SIP/2.0", true, UNKNOWN, "SIP/2.0"},
      {"invite sip:a@h SIP/2.0", true, UNKNOWN, "SIP/2.0"},
      {"INVITE sip:a@h SIP/3.10", true, INVITE, "SIP/3.10"},
      {"F@O sip:a@h SIP/2.0", false, UNKNOWN, nullptr},
      {"INVITE\tsip:a@h SIP/2.0", false, UNKNOWN, nullptr},
      {"INVITE sip:a@h\tSIP/2.0", false, UNKNOWN, nullptr},
      {"INVITE sip:a@h\t SIP/2.0", false, UNKNOWN, nullptr},
      {"INVITE sip:a@h  SIP/2.0", false, UNKNOWN, nullptr},
      {"INVITE sip:a@h SIP/2.0 ", false, UNKNOWN, nullptr},
      {"INVITE sip:a@h SIP/2.", false, UNKNOWN, nullptr},
      {"INVITE sip:a@h sip/2.0", false, UNKNOWN, nullptr},
      {"INVITE sip:a@h", false, UNKNOWN, nullptr},
      {" INVITE sip:a@h SIP/2.0", false, UNKNOWN, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    RequestLine line(HeaderFieldValue(c.text, static_cast<uint32_t>(strlen(c.text))),
                     Headers::UNKNOWN);
    // A refused line has no fields to compare, and its null version must not reach the comparisons
    // below.
    if (!c.valid) {
      EXPECT_THROW(line.checkParsed(), ParseException);
      continue;
    }
    const RequestLine& parsed = line;
    EXPECT_EQ(parsed.method(), c.method);
    EXPECT_EQ(parsed.getSipVersion(), c.version);
    EXPECT_EQ(parsed.uri().host(), "h");
  }
}

// A code has exactly three digits and lies from 100 to 699: "0200" is refused although its value
// is 200, and "099" and "700" fall just outside. The reason may be missing altogether, as in
// "SIP/2.0 100", and then reads as empty.
TEST(HeaderTypesTest, StatusLineVersionsAndCodes) {
  struct Case {
    const char* text;
    int code;  // 0: refused
    const char* version;
    const char* reason;
  } cases[] = {
      {"SIP/2.0 200 OK", 200, "SIP/2.0", "OK"},
      {"SIP/2.0 100", 100, "SIP/2.0", ""},
      {"SIP/2.0 699 Last", 699, "SIP/2.0", "Last"},
      {"SIP/2.00 180 Ringing", 180, "SIP/2.00", "Ringing"},
      {"SIP/3.1 486 Busy Here", 486, "SIP/3.1", "Busy Here"},
      {"SIP/2.0 099 Low", 0, nullptr, nullptr},
      {"SIP/2.0 0200 OK", 0, nullptr, nullptr},
      {"SIP/2.0 2000 OK", 0, nullptr, nullptr},
      {"SIP/2.0 700 High", 0, nullptr, nullptr},
      {"SIP/2.0 20 OK", 0, nullptr, nullptr},
      {"SIP/2.0 2x0 OK", 0, nullptr, nullptr},
      {"SIP/2.0  200 OK", 0, nullptr, nullptr},
      {"SIP/2.0\t200 OK", 0, nullptr, nullptr},
      {"SIP/2.0 200\tOK", 0, nullptr, nullptr},
      {"SIP/2.0", 0, nullptr, nullptr},
      {"SIP/2.0 ", 0, nullptr, nullptr},
      {"SIP/2. 200 OK", 0, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    StatusLine line(HeaderFieldValue(c.text, static_cast<uint32_t>(strlen(c.text))),
                    Headers::UNKNOWN);
    // Zero can mark a refusal because no accepted code is below 100.
    if (c.code == 0) {
      EXPECT_THROW(line.checkParsed(), ParseException);
      continue;
    }
    const StatusLine& parsed = line;
    EXPECT_EQ(parsed.statusCode(), c.code);
    EXPECT_EQ(parsed.getSipVersion(), c.version);
    EXPECT_EQ(parsed.reason(), c.reason);
  }
}
