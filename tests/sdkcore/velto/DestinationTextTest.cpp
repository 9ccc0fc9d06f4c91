/*
 * Checks how a typed destination is split into scheme, user, host and port, and which error is
 * returned when nothing usable remains. A table of cases drives parseDestination(), one test per
 * row, and a separate test looks at the IPv6 flag of splitHostPort().
 */
#include "velto/DestinationText.h"

#include <string>

#include <gtest/gtest.h>

namespace Velto {
namespace {

struct ParseCase {
  // Becomes part of the test name, so it must be unique and hold only letters and digits.
  const char* label;
  std::string text;
  ErrorCode code;
  DestinationParts parts;
};

class ParseDestinationTest : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseDestinationTest, SplitsIntoParts) {
  const ParseCase& c = GetParam();
  DestinationParts parts;
  ASSERT_EQ(parseDestination(c.text, parts), c.code);
  // Parts are compared only after success; the rows with an error leave them empty.
  if (c.code != VELTO_SUCCESS) {
    return;
  }
  EXPECT_EQ(parts.scheme, c.parts.scheme);
  EXPECT_EQ(parts.user, c.parts.user);
  EXPECT_EQ(parts.host, c.parts.host);
  EXPECT_EQ(parts.port, c.parts.port);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ParseDestinationTest,
    testing::Values(
        ParseCase{"Blanks", "   ", VELTO_ERR_DEST_ONLY_SPACES, {}},
        ParseCase{"SchemeOnly", "sip:", VELTO_ERR_DEST_ONLY_SCHEME, {}},
        ParseCase{"RepeatedSchemesOnly", "sip:sips:", VELTO_ERR_DEST_ONLY_SCHEME, {}},
        ParseCase{"Extension", " 200 ", VELTO_SUCCESS, {"", "200", "", ""}},
        ParseCase{"TabsStay", "\t200", VELTO_SUCCESS, {"", "\t200", "", ""}},
        ParseCase{"UserAtHostPort",
                  "200@pbx.example.com:5070",
                  VELTO_SUCCESS,
                  {"", "200", "pbx.example.com", "5070"}},
        ParseCase{"LastSchemeWins",
                  "sip:sips:200@host.example",
                  VELTO_SUCCESS,
                  {"sips", "200", "host.example", ""}},
        ParseCase{"HostOnly", "pbx.example.com", VELTO_SUCCESS, {"", "", "pbx.example.com", ""}},
        ParseCase{
            "BracketedIpv6NoPort", "[2001:db8::1]", VELTO_SUCCESS, {"", "", "2001:db8::1", ""}},
        ParseCase{"BracketedIpv6Port",
                  "sip:200@[2001:db8::1]:5080",
                  VELTO_SUCCESS,
                  {"sip", "200", "2001:db8::1", "5080"}},
        ParseCase{"BareIpv6", "200@2001:db8::2", VELTO_SUCCESS, {"", "200", "2001:db8::2", ""}},
        ParseCase{"UnclosedBracket", "200@[2001:db8::1", VELTO_SUCCESS, {"", "200", "", ""}}),
    [](const testing::TestParamInfo<ParseCase>& info) { return info.param.label; });

TEST(SplitHostPortTest, FlagsIpv6) {
  EXPECT_TRUE(splitHostPort("[::1]:5060").ipv6);
  EXPECT_TRUE(splitHostPort("::1").ipv6);
  EXPECT_FALSE(splitHostPort("10.0.0.1:5060").ipv6);
  EXPECT_EQ(splitHostPort("[::1]:").port, "");
}

}  // namespace
}  // namespace Velto
