/*
 * Builds stats reports by hand and compares their JSON text character by character. A report
 * starts with an id, a type and a timestamp, then takes its members through chained add() calls.
 * The tests cover member order and number formats, values JSON has no form for, and text that
 * needs escaping or is not UTF-8.
 */
#include "stats/media_stats_impl.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "base/ref_counted_object.h"

namespace {

using libwebrtc::MediaStatsImpl;

libwebrtc::scoped_refptr<MediaStatsImpl> makeReport(const char* id, const char* type,
                                                    int64_t timestamp_us) {
  return libwebrtc::makeRefCounted<MediaStatsImpl>(id, type, timestamp_us);
}

// Divides as double, where a zero divisor gives NaN for 0/0 and infinity for 1200/0; an integer
// division by zero would be undefined.
double perPacket(uint64_t count, uint64_t packets) {
  return static_cast<double>(count) / static_cast<double>(packets);
}

std::vector<std::string> memberNames(const libwebrtc::MediaRTCStats& report) {
  std::vector<std::string> names;
  for (const auto& member : report.Members().std_vector()) {
    names.push_back(member->GetName().std_string());
  }
  return names;
}

TEST(MediaStatsImplTest, WritesItsMembersInOrderAsJson) {
  // The timestamp goes in as microseconds and is written as milliseconds: 1500 becomes 1.5.
  auto report = makeReport("IT0A7", "inbound-rtp", 1500);
  // The casts fix each member's type. 18446744073709551615 is the largest uint64_t, so a detour
  // through int64_t or double would change it.
  report->add("ssrc", static_cast<uint32_t>(7))
      .add("packetsLost", static_cast<int64_t>(-2))
      .add("bytesReceived", static_cast<uint64_t>(18446744073709551615ULL))
      .add("jitter", 0.25)
      .add("active", true)
      .add("mid", "0");
  EXPECT_EQ(report->ToJson().std_string(),
            "{\"type\":\"inbound-rtp\",\"id\":\"IT0A7\",\"timestamp\":1.5,\"ssrc\":7,"
            "\"packetsLost\":-2,\"bytesReceived\":18446744073709551615,\"jitter\":0.25,"
            "\"active\":true,\"mid\":\"0\"}");
  const auto members = report->Members().std_vector();
  ASSERT_EQ(members.size(), 6u);
  EXPECT_EQ(members[3]->ValueToString().std_string(), "0.25");
  EXPECT_EQ(members[5]->ValueToString().std_string(), "0");
  // The JSON form of a text has quotes, the plain string form above has none.
  EXPECT_EQ(members[5]->ValueToJson().std_string(), "\"0\"");
}

// Lost packets per packet received, taken before any packet arrived: 0/0.
TEST(MediaStatsImplTest, LeavesOutAValueThatIsNoFiniteNumber) {
  const uint64_t packets_received = 0;
  const uint64_t packets_lost = 0;
  const uint64_t bytes_received = 1200;
  auto report = makeReport("R", "inbound-rtp", 0);
  report->add("lossRatio", perPacket(packets_lost, packets_received))
      .add("bytesPerPacket", perPacket(bytes_received, packets_received))
      .add("lowest", -std::numeric_limits<double>::infinity())
      .add("packetsReceived", packets_received);
  EXPECT_EQ(report->ToJson().std_string(),
            "{\"type\":\"inbound-rtp\",\"id\":\"R\",\"timestamp\":0.0,\"packetsReceived\":0}");
  // The values left out are absent from the member list too, not just from the JSON.
  EXPECT_EQ(memberNames(*report), std::vector<std::string>{"packetsReceived"});
}

TEST(MediaStatsImplTest, EscapesTextsAndReplacesBytesThatAreNoUtf8) {
  auto report = makeReport("C", "codec", 0);
  // The explicit length 4 takes a, the newline, b and 0xff. That last byte can't occur in UTF-8
  // and becomes U+FFFD, written ef bf bd, while c3 a9 is valid and passes unchanged.
  report->add("mimeType", "audio/op\"us\\")
      .add("sdpFmtpLine", std::string("a\nb\xff", 4))
      .add("address", "\xc3\xa9");
  const std::string json = report->ToJson().std_string();
  EXPECT_EQ(
      json,
      "{\"type\":\"codec\",\"id\":\"C\",\"timestamp\":0.0,\"mimeType\":\"audio/op\\\"us\\\\\","
      "\"sdpFmtpLine\":\"a\\nb\xef\xbf\xbd\",\"address\":\"\xc3\xa9\"}");
  EXPECT_TRUE(nlohmann::json::accept(json));
}

}  // namespace
