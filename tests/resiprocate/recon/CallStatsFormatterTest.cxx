// The call statistics JSON: stream reports only, allow-listed members in
// the report's order, the stream's codec, always well-formed.

#include "recon/CallStatsFormatter.hxx"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace recon {
namespace {

using Member = CallStatsFormatter::Member;
using Report = CallStatsFormatter::Report;

// A member as the stats report gives it: the first flag says the value is defined, the second that
// it is text to be quoted. Numbers and booleans carry their JSON text as it stands.
Member number(const char* name, const char* json) {
  return {name, true, false, json};
}
Member text(const char* name, const char* value) {
  return {name, true, true, value};
}

// Of these members kind, active and codecId are not written, and nackCount is undefined; codecId
// is still used to look up the codec report.
Report outbound(const char* codecId = "C0") {
  return {"OT0",
          "outbound-rtp",
          {number("ssrc", "1234"),
           text("kind", "audio"),
           text("mediaType", "audio"),
           text("codecId", codecId),
           number("packetsSent", "50"),
           number("bytesSent", "8000"),
           {"nackCount", false, false, ""},
           number("active", "true")}};
}

// No report in these tests has the id C8, so this stream comes out without a codec member.
Report inbound() {
  return {"IT0",
          "inbound-rtp",
          {number("ssrc", "99"), number("jitter", "0.0125"), number("packetsLost", "-1"),
           text("codecId", "C8")}};
}

Report codec(const char* id, std::vector<Member> members) {
  return {id, "codec", std::move(members)};
}

// Its id C0 is the one outbound() names by default. transportId and clockRate are there to be left
// out.
Report pcmu() {
  return codec("C0", {text("transportId", "T0"), number("payloadType", "0"),
                      text("mimeType", "audio/PCMU"), number("clockRate", "8000")});
}

TEST(CallStatsFormatter, NoStreamsIsAnEmptyArray) {
  EXPECT_EQ(CallStatsFormatter::toJsonArray({}), "[]");
  // Codec and transport reports are no streams, and a codec that no stream names is not written by
  // itself.
  EXPECT_EQ(CallStatsFormatter::toJsonArray({pcmu(), {"T0", "transport", {}}}), "[]");
  EXPECT_TRUE(CallStatsFormatter::streamObjects({pcmu()}).empty());
}

TEST(CallStatsFormatter, StreamsWithAllowedMembersInOrderAndTheirCodec) {
  const std::string json = CallStatsFormatter::toJsonArray({pcmu(), outbound(), inbound()});
  EXPECT_EQ(json,
            "[{\"type\":\"outbound-rtp\",\"ssrc\":1234,\"mediaType\":\"audio\",\"packetsSent\":50,"
            "\"bytesSent\":8000,\"codec\":{\"payloadType\":0,\"mimeType\":\"audio/PCMU\"}},"
            "{\"type\":\"inbound-rtp\",\"ssrc\":99,\"jitter\":0.0125,\"packetsLost\":-1}]");
}

// The codec is looked up by id over the whole list, so its place after the stream must not matter.
TEST(CallStatsFormatter, CodecListedAfterItsStreamIsFound) {
  const auto objects = CallStatsFormatter::streamObjects({outbound(), pcmu()});
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_NE(objects[0].find("\"codec\":{\"payloadType\":0"), std::string::npos);
}

TEST(CallStatsFormatter, CodecWithoutAllowedMembersIsAnEmptyObject) {
  const auto objects =
      CallStatsFormatter::streamObjects({codec("C0", {number("clockRate", "8000")}), outbound()});
  EXPECT_NE(objects[0].find("\"codec\":{}"), std::string::npos);
}

struct ValueCase {
  const char* name;
  Member member;
  const char* written;  // the member's JSON text, "" when left out
};

class StatsValues : public ::testing::TestWithParam<ValueCase> {};

TEST_P(StatsValues, AreValidJsonOrLeftOut) {
  Report report{"IT0", "inbound-rtp", {GetParam().member}};
  const std::string json = CallStatsFormatter::toJsonArray({report});
  // With exceptions off a bad text gives a discarded value, so the assertion can print the JSON.
  const auto parsed = nlohmann::json::parse(json, nullptr, false);
  ASSERT_FALSE(parsed.is_discarded()) << json;
  // A value left out takes its name with it: only the type remains, with no stray comma.
  const std::string expected = *GetParam().written == '\0'
                                   ? "[{\"type\":\"inbound-rtp\"}]"
                                   : std::string("[{\"type\":\"inbound-rtp\",\"") +
                                         GetParam().member.name + "\":" + GetParam().written + "}]";
  EXPECT_EQ(json, expected);
}

// Values JSON cannot hold are dropped: nan, inf, and 1e999, which is beyond a double. Text is kept
// and escaped, and the byte FF, which is not UTF-8, becomes the replacement character EF BF BD.
INSTANTIATE_TEST_SUITE_P(
    Members, StatsValues,
    ::testing::Values(ValueCase{"Integer", number("packetsReceived", "7"), "7"},
                      ValueCase{"Double", number("jitter", "0.5"), "0.5"},
                      ValueCase{"NotANumber", number("jitter", "nan"), ""},
                      ValueCase{"Infinite", number("jitter", "inf"), ""},
                      ValueCase{"Overflowing", number("jitter", "1e999"), ""},
                      ValueCase{"Empty", number("jitter", ""), ""},
                      ValueCase{"Undefined", {"jitter", false, false, "1"}, ""},
                      ValueCase{"NotAllowed", number("concealedSamples", "3"), ""},
                      ValueCase{"EscapedText", text("mediaType", "a\"b\\c\n"),
                                "\"a\\\"b\\\\c\\n\""},
                      ValueCase{"NotUtf8", text("mediaType", "\xff"), "\"\xEF\xBF\xBD\""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace recon
