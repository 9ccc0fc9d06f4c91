#include "rtp/receive_statistics.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

TEST(ReceiveStatisticsTest, CountsLossAcrossTheSequenceWrap) {
  libwebrtc::ReceiveStatistics statistics(8000);
  uint16_t sequence = 65530;
  int64_t arrival_us = 0;
  uint32_t timestamp = 0;
  for (int i = 0; i < 20; ++i, ++sequence, arrival_us += 20000, timestamp += 160) {
    if (i == 5 || i == 6) {
      continue;  // two lost, one on each side of the wrap
    }
    statistics.onPacket(sequence, timestamp, arrival_us, 160, 12);
  }
  EXPECT_EQ(statistics.packetsReceived(), 18u);
  EXPECT_EQ(statistics.packetsLost(), 2);
  EXPECT_EQ(statistics.payloadBytes(), 18u * 160);
  EXPECT_NEAR(statistics.jitterSeconds(), 0.0, 1e-9);  // perfectly paced
  const auto block = statistics.makeReportBlock(5, 0);
  EXPECT_EQ(block.source_ssrc, 5u);
  EXPECT_EQ(block.cumulative_lost, 2);
  EXPECT_EQ(block.extended_highest_sequence, 65536u + 13);
  EXPECT_EQ(block.fraction_lost, 2 * 256 / 20);
  // The next interval starts afresh.
  statistics.onPacket(sequence, timestamp, arrival_us, 160, 12);
  EXPECT_EQ(statistics.makeReportBlock(5, 0).fraction_lost, 0);
}

// RFC 3550 appendix A.3: duplicates count as received, so they make the
// loss negative; neither they nor late packets move the highest sequence
// number, whether the sequence wraps or not.
TEST(ReceiveStatisticsTest, DuplicatesAndLatePacketsLeaveTheHighestSequenceAlone) {
  struct Case {
    const char* name;
    std::vector<uint16_t> sequence;
    uint64_t received;
    int64_t lost;
    uint32_t extended_highest;
    uint8_t fraction_lost;  // 256 * lost / expected, 0 when none are lost
  } cases[] = {
      {"in order", {100, 101, 102, 103, 104}, 5, 0, 104, 0},
      {"the highest repeated at once", {100, 101, 102, 102, 103, 104}, 6, -1, 104, 0},
      {"an older one repeated", {100, 101, 102, 103, 104, 101}, 6, -1, 104, 0},
      {"two swapped", {100, 101, 103, 102, 104}, 5, 0, 104, 0},
      {"one lost", {100, 101, 103, 104}, 4, 1, 104, 256 / 5},
      {"repeated at the wrap", {65534, 65535, 65535, 0, 0, 1}, 6, -2, 65536 + 1, 0},
      {"late across the wrap", {65534, 0, 65535, 1}, 4, 0, 65536 + 1, 0},
  };
  for (const Case& c : cases) {
    libwebrtc::ReceiveStatistics statistics(8000);
    for (uint16_t sequence : c.sequence) {
      statistics.onPacket(sequence, 0, 0, 160, 12);
    }
    EXPECT_EQ(statistics.packetsReceived(), c.received) << c.name;
    EXPECT_EQ(statistics.packetsLost(), c.lost) << c.name;
    const auto block = statistics.makeReportBlock(1, 0);
    EXPECT_EQ(block.extended_highest_sequence, c.extended_highest) << c.name;
    EXPECT_EQ(block.cumulative_lost, c.lost) << c.name;
    EXPECT_EQ(block.fraction_lost, c.fraction_lost) << c.name;
  }
}

TEST(ReceiveStatisticsTest, JitterFollowsArrivalVariation) {
  libwebrtc::ReceiveStatistics statistics(8000);
  for (int i = 0; i < 400; ++i) {
    // Arrivals alternate 10 ms early and late around their schedule.
    const int64_t arrival_us = i * 20000 + (i % 2 == 0 ? 10000 : -10000);
    statistics.onPacket(static_cast<uint16_t>(i), static_cast<uint32_t>(i * 160), arrival_us, 160,
                        12);
  }
  EXPECT_NEAR(statistics.jitterSeconds(), 0.020, 0.002);
}

// RFC 3550 section 6.4.1: each transit difference D moves the estimate by
// (|D| - J) / 16, in timestamp units.
TEST(ReceiveStatisticsTest, JitterMovesASixteenthOfTheWayToEachDifference) {
  libwebrtc::ReceiveStatistics statistics(8000);
  statistics.onPacket(1, 0, 0, 160, 12);
  statistics.onPacket(2, 160, 40000, 160, 12);  // 20 ms (160 units) late
  EXPECT_EQ(statistics.makeReportBlock(1, 0).jitter, 10u);
  EXPECT_DOUBLE_EQ(statistics.jitterSeconds(), 10.0 / 8000);
  statistics.onPacket(3, 320, 80000, 160, 12);  // 20 ms later again
  EXPECT_DOUBLE_EQ(statistics.jitterSeconds(), (10 + (160 - 10) / 16.0) / 8000);
}

TEST(ReceiveStatisticsTest, ARestartedSenderIsFollowedAfterTwoPackets) {
  libwebrtc::ReceiveStatistics statistics(8000);
  for (uint16_t sequence = 100; sequence < 110; ++sequence) {
    statistics.onPacket(sequence, 0, 0, 10, 12);
  }
  statistics.onPacket(40000, 0, 0, 10, 12);  // a jump: not believed yet
  EXPECT_EQ(statistics.packetsReceived(), 10u);
  statistics.onPacket(40001, 0, 0, 10, 12);  // the jump continues: a restart
  statistics.onPacket(40002, 0, 0, 10, 12);
  EXPECT_EQ(statistics.packetsLost(), 0);
  EXPECT_EQ(statistics.makeReportBlock(1, 0).extended_highest_sequence, 40002u);
}

TEST(ReceiveStatisticsTest, DelaySinceTheLastSenderReport) {
  libwebrtc::ReceiveStatistics statistics(8000);
  statistics.onPacket(1, 0, 0, 10, 12);
  EXPECT_EQ(statistics.makeReportBlock(1, 0).last_sender_report, 0u);
  const uint64_t sent = 0x0000'1234'5678'0000ULL;
  const uint64_t arrived = 0x0000'2000'0000'0000ULL;
  statistics.onSenderReport(sent, arrived);
  const auto block = statistics.makeReportBlock(1, arrived + (3ULL << 31));  // 1.5 s later
  EXPECT_EQ(block.last_sender_report, libwebrtc::compactNtp(sent));
  EXPECT_EQ(block.delay_since_last_sender_report, 3u << 15);
}

}  // namespace
