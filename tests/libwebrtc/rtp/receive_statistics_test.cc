#include "rtp/receive_statistics.h"

#include <gtest/gtest.h>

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
