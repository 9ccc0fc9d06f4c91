#include "stats/peerconnection_stats.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>

namespace {

// A counter over packets, for a stream that received none yet.
double perReceivedPacket(uint64_t count, uint64_t packets_received) {
  return static_cast<double>(count) / static_cast<double>(packets_received);
}

// A channel whose counters divide by zero somewhere still gives a report
// every JSON reader takes.
TEST(StatsReportsTest, AStreamWithUndefinedRatiosKeepsItsOtherMembers) {
  libwebrtc::StatsCollection::Audio audio;
  audio.mid = "0";
  audio.transport_mid = "0";
  audio.stats.has_received = true;
  audio.stats.remote_ssrc = 9;
  audio.stats.packets_received = 0;
  audio.stats.jitter_seconds = perReceivedPacket(0, audio.stats.packets_received);
  audio.stats.samples_duration_seconds = perReceivedPacket(1, audio.stats.packets_received);
  const auto reports = libwebrtc::buildStatsReports({}, {audio});
  ASSERT_EQ(reports.size(), 1u);
  const auto json = nlohmann::json::parse(reports[0]->ToJson().std_string());
  EXPECT_EQ(json.at("type"), "inbound-rtp");
  EXPECT_EQ(json.at("ssrc"), 9);
  EXPECT_EQ(json.at("packetsReceived"), 0);
  EXPECT_FALSE(json.contains("jitter"));
  EXPECT_FALSE(json.contains("totalSamplesDuration"));
  EXPECT_EQ(reports[0]->Members().size(), json.size() - 3);  // less type, id, timestamp
}

}  // namespace
