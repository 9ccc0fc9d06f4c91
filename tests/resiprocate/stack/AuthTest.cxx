#include "stack/Auth.hxx"

#include <gtest/gtest.h>

#include <string>

using namespace resip;

namespace {

struct ParsedAuth {
  explicit ParsedAuth(const std::string& text)
      : buffer(text),
        auth(HeaderFieldValue(buffer.data(), static_cast<uint32_t>(buffer.size())),
             Headers::Authorization) {}
  std::string buffer;
  Auth auth;
};

}  // namespace

TEST(AuthTest, ReadsSchemeToken68OrParameters) {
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
      {"qop=auth, rspauth=\"abc\", cnonce=\"c\", nc=00000001", "", "", 4},
      {"Digest\trealm=\"x\"", "Digest", "", 1},
      {"X-Scheme.1", "X-Scheme.1", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ParsedAuth parsed(c.text);
    const Auth& auth = parsed.auth;
    EXPECT_EQ(auth.scheme(), c.scheme);
    EXPECT_EQ(auth.token68(), c.token68);
    EXPECT_EQ(auth.getParameters().size(), c.parameters);
    EXPECT_EQ(auth.toData(), c.text);
  }
  ParsedAuth digest("Digest username=\"alice\", realm=\"x\", qop=auth");
  EXPECT_EQ(digest.auth.param(p_username), "alice");
  EXPECT_EQ(digest.auth.param(p_qop), "auth");
  digest.auth.param(p_realm) = "y";
  EXPECT_EQ(digest.auth.toData(), "Digest username=\"alice\",realm=\"y\",qop=auth");
}

TEST(AuthTest, RefusesMalformedSchemes) {
  for (const char* text :
       {"", "Dig\"est realm=\"x\"", "Digest, realm=\"x\"", "Dig@st realm=x", "Digest realm=\"x"}) {
    SCOPED_TRACE(text);
    ParsedAuth parsed(text);
    EXPECT_THROW(parsed.auth.checkParsed(), ParseException);
  }
}
