/*
 * Checks how an Auth header value is split into a scheme and either a token68 or a list of
 * parameters, and how it is written back. Each case parses a text through test::ParsedValue and
 * then reads the parts or calls checkParsed(), which is where malformed input is expected to
 * throw.
 */
#include "stack/Auth.hxx"

#include <gtest/gtest.h>

#include <string>

#include "SipTestUtil.hxx"

using namespace resip;

TEST(AuthTest, ReadsSchemeToken68OrParameters) {
  // A trailing "=" or a space after it still leaves a token68, but "realm==x" is one parameter.
  // Text that begins with a parameter has an empty scheme.
  struct Case {
    const char* text;
    const char* scheme;
    const char* token68;
    size_t parameters;
  } cases[] = {
      {"Digest username=\"alice\", realm=\"x\", nonce=\"n\", uri=\"sip:x\", response=\"r\", "
       "algorithm=MD5, cnonce=\"c\", qop=auth, nc=00000001",
       "Digest", "", 9},
      {"Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ", "Basic", "QWxhZGRpbjpvcGVuIHNlc2FtZQ", 0},
      {"Basic dXNlcg==", "Basic", "dXNlcg==", 0},
      {"Basic dXNlcjE= ", "Basic", "dXNlcjE=", 0},
      {"Digest realm==x", "Digest", "", 1},
      {"qop=auth, rspauth=\"abc\", cnonce=\"c\", nc=00000001", "", "", 4},
      {"Digest\trealm=\"x\"", "Digest", "", 1},
      {"X-Scheme.1", "X-Scheme.1", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    test::ParsedValue<Auth> parsed(c.text, Headers::Authorization);
    const Auth& auth = parsed.value;
    EXPECT_EQ(auth.scheme(), c.scheme);
    EXPECT_EQ(auth.token68(), c.token68);
    EXPECT_EQ(auth.getParameters().size(), c.parameters);
    // An unchanged value is written exactly as it came, with its tab or trailing space.
    EXPECT_EQ(auth.toData(), c.text);
  }
  test::ParsedValue<Auth> digest("Digest username=\"alice\", realm=\"x\", qop=auth",
                                 Headers::Authorization);
  EXPECT_EQ(digest.value.param(p_username), "alice");
  EXPECT_EQ(digest.value.param(p_qop), "auth");
  digest.value.param(p_realm) = "y";
  // After a change the value is written anew: ", " becomes ",", and realm keeps its quotes while
  // qop stays bare.
  EXPECT_EQ(digest.value.toData(), "Digest username=\"alice\",realm=\"y\",qop=auth");
}

TEST(AuthTest, RefusesMalformedSchemes) {
  for (const char* text :
       {"", "Dig\"est realm=\"x\"", "Digest, realm=\"x\"", "Dig@st realm=x", "Digest realm=\"x"}) {
    SCOPED_TRACE(text);
    // Construction must succeed even for these texts, since only checkParsed() stands inside
    // EXPECT_THROW.
    test::ParsedValue<Auth> parsed(text, Headers::Authorization);
    EXPECT_THROW(parsed.value.checkParsed(), ParseException);
  }
}

// A quote with no backslash before it closes a quoted value at once; one after
// a backslash may be escaped or may follow an escaped backslash.
TEST(AuthTest, QuotedValuesHonourBackslashEscapes) {
  // The expected realm keeps its backslashes: a\"b stays four characters. In "a\\" the first
  // backslash escapes the second, so the next quote closes the value. A comma inside quotes does
  // not split, hence 2 parameters in the last case.
  struct Case {
    const char* text;
    const char* realm;
    size_t parameters;
  } cases[] = {
      {"Digest realm=\"\", nonce=\"n\"", "", 2},
      {"Digest realm=\"a\\\"b\", nonce=\"n\"", "a\\\"b", 2},
      {"Digest realm=\"a\\\\\", nonce=\"n\"", "a\\\\", 2},
      {"Digest realm=\"\\\"\\\"\"", "\\\"\\\"", 1},
      {"Digest realm=\"a,b\", nonce=\"n\"", "a,b", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    test::ParsedValue<Auth> parsed(c.text, Headers::Authorization);
    EXPECT_EQ(parsed.value.param(p_realm), c.realm);
    EXPECT_EQ(parsed.value.getParameters().size(), c.parameters);
  }
  // The last quote is escaped in both texts, so the value never closes; in the second it swallows
  // the nonce as well.
  for (const char* text : {"Digest realm=\"abc\\\"", "Digest realm=\"abc\\\", nonce=x"}) {
    SCOPED_TRACE(text);
    test::ParsedValue<Auth> parsed(text, Headers::Authorization);
    EXPECT_THROW(parsed.value.checkParsed(), ParseException);
  }
}
