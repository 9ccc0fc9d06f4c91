/*
 * Drives the parts that cope with packet loss, each on its own: FrameAssembler orders received
 * packets into frames, NackTracker decides which missing ones to request again, and
 * SendRateController turns loss reports into a bitrate and skips frames. Time is passed in as
 * microseconds, so no test waits or depends on a clock. The order of calls within a test matters,
 * because each object carries its state from one step to the next.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "video/frame_assembler.h"
#include "video/nack_tracker.h"
#include "video/send_rate_controller.h"

namespace {

using libwebrtc::FrameAssembler;
using libwebrtc::NackTracker;
using libwebrtc::SendRateController;

// The payload is one byte holding the low eight bits of the sequence number.
FrameAssembler::Packet packet(int64_t sequence, uint32_t timestamp, bool marker, bool begins,
                              bool key) {
  FrameAssembler::Packet made;
  made.sequence = sequence;
  made.timestamp = timestamp;
  made.marker = marker;
  made.payload_type = 96;
  made.info.begins_frame = begins;
  made.info.key = key;
  made.payload = {static_cast<uint8_t>(sequence)};
  return made;
}

TEST(FrameAssemblerTest, FramesLeaveInOrderOnceWholeAndAfterTheirPredecessor) {
  FrameAssembler assembler;
  // A P frame before any key frame waits.
  assembler.insert(packet(10, 900, true, true, false));
  EXPECT_FALSE(assembler.pop());
  // The key frame 11-12, then 13-14 whose first packet comes late.
  assembler.insert(packet(12, 1800, true, false, true));
  // Packet 12 carries the end marker, but the packet that begins the frame is still missing.
  EXPECT_FALSE(assembler.pop());
  assembler.insert(packet(11, 1800, false, true, true));
  assembler.insert(packet(14, 2700, true, false, false));
  auto key = assembler.pop();
  ASSERT_TRUE(key);
  EXPECT_TRUE(key->key);
  EXPECT_EQ(key->timestamp, 1800u);
  EXPECT_EQ(key->payloads.size(), 2u);
  EXPECT_FALSE(assembler.pop());
  assembler.insert(packet(13, 2700, false, true, false));
  // Packet 13 follows directly on 12, the last packet of the key frame, which shows that nothing
  // between the two frames was lost.
  auto next = assembler.pop();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->timestamp, 2700u);
  EXPECT_FALSE(assembler.pop());
  // The early P frame in packet 10 is gone as well: it was older than the key frame that left.
  EXPECT_TRUE(assembler.empty());
  // Late copies of what left are dropped.
  EXPECT_FALSE(assembler.insert(packet(12, 1800, true, false, true)));
}

TEST(FrameAssemblerTest, AWholeKeyFrameJumpsAnUnrepairedGap) {
  FrameAssembler assembler;
  assembler.insert(packet(1, 100, true, true, true));
  ASSERT_TRUE(assembler.pop());
  assembler.insert(packet(3, 300, true, true, false));  // 2 is lost
  // Frame 3 is whole, yet it may depend on what packet 2 carried, so it is held back.
  EXPECT_FALSE(assembler.pop());
  assembler.insert(packet(4, 400, true, true, true));
  auto key = assembler.pop();
  ASSERT_TRUE(key);
  EXPECT_EQ(key->timestamp, 400u);
  EXPECT_TRUE(assembler.empty());  // the frame before it went with it
}

TEST(FrameAssemblerTest, MalformedOrOversizedFramesComeOutMarked) {
  FrameAssembler assembler;
  auto bad = packet(1, 100, true, true, true);
  bad.malformed = true;
  assembler.insert(bad);
  // A malformed frame is handed out with its mark instead of vanishing, so the caller can react to
  // it.
  auto frame = assembler.pop();
  ASSERT_TRUE(frame);
  EXPECT_TRUE(frame->malformed);
  const size_t chunk = 1400;
  // The division rounds down and 2 is added, so the limit is already passed before the last packet
  // arrives.
  const size_t chunks = FrameAssembler::kMaxFrameBytes / chunk + 2;
  for (size_t i = 0; i < chunks; ++i) {
    // The numbering goes on from packet 1, so no gap keeps this frame from leaving.
    auto part = packet(static_cast<int64_t>(2 + i), 200, i + 1 == chunks, i == 0, false);
    part.payload.assign(chunk, 0);
    assembler.insert(part);
  }
  frame = assembler.pop();
  ASSERT_TRUE(frame);
  EXPECT_TRUE(frame->malformed);
  // The payloads of an oversized frame are not all kept, which bounds the memory it can take.
  EXPECT_TRUE(frame->payloads.empty() || frame->payloads.size() < chunks);
}

TEST(FrameAssemblerTest, AFloodEmptiesTheBuffer) {
  FrameAssembler assembler;
  for (size_t i = 0; i < FrameAssembler::kMaxPackets; ++i) {
    // Every second number is left out and no packet begins or ends a frame, so nothing can leave
    // and the buffer fills up.
    ASSERT_TRUE(assembler.insert(packet(static_cast<int64_t>(i) * 2, 7, false, false, false)));
  }
  // One packet over the limit is refused and takes the whole buffer with it, not just the oldest
  // entries.
  EXPECT_FALSE(assembler.insert(packet(100000, 7, false, false, false)));
  EXPECT_TRUE(assembler.empty());
}

TEST(NackTrackerTest, GapsAreAskedForEveryIntervalUntilTheRetriesRunOut) {
  NackTracker tracker;
  EXPECT_TRUE(tracker.onPacket(100));
  EXPECT_TRUE(tracker.onPacket(103));
  bool gave_up = false;
  // New gaps are due at once. This is the first request, which is why the loop below starts at 2.
  EXPECT_EQ(tracker.due(0, gave_up), (std::vector<uint16_t>{101, 102}));
  EXPECT_TRUE(tracker.due(NackTracker::kRetryIntervalUs - 1, gave_up).empty());
  EXPECT_TRUE(tracker.onPacket(101));  // repaired
  int64_t now = 0;
  for (int retry = 2; retry <= NackTracker::kMaxRetries; ++retry) {
    now += NackTracker::kRetryIntervalUs;
    EXPECT_EQ(tracker.due(now, gave_up), (std::vector<uint16_t>{102})) << retry;
    EXPECT_FALSE(gave_up);
  }
  now += NackTracker::kRetryIntervalUs;
  // Once 102 has been requested kMaxRetries times, the next interval brings no request: the number
  // is dropped and gave_up is set.
  EXPECT_TRUE(tracker.due(now, gave_up).empty());
  EXPECT_TRUE(gave_up);
  EXPECT_TRUE(tracker.empty());
}

TEST(NackTrackerTest, AGapTooWideIsLeftToAKeyFrame) {
  NackTracker tracker;
  tracker.onPacket(0);
  // Exactly kMaxGap numbers are missing between 0 and kMaxGap + 1, which is still accepted. The
  // next jump misses one more, so it is refused and the losses noted earlier are forgotten too.
  EXPECT_TRUE(tracker.onPacket(NackTracker::kMaxGap + 1));
  EXPECT_FALSE(tracker.onPacket(2 * NackTracker::kMaxGap + 3));
  EXPECT_TRUE(tracker.empty());
}

TEST(SendRateControllerTest, TheEstimateFollowsTheReportedLossUnderTheCap) {
  SendRateController rate;
  EXPECT_EQ(rate.estimateBps(), SendRateController::kStartBitrateBps);
  // Loss is given in 256ths: 64 / 256 is 25%, and half of that takes 12.5% off 1,000,000.
  rate.onLossReport(64);  // 25%: down by half of it
  EXPECT_EQ(rate.estimateBps(), 875000);
  rate.onLossReport(13);  // about 5%: held
  EXPECT_EQ(rate.estimateBps(), 875000);
  rate.onLossReport(0);  // up 8%
  EXPECT_EQ(rate.estimateBps(), 945000);
  rate.setCap(300000);
  EXPECT_EQ(rate.estimateBps(), 300000);
  rate.onLossReport(0);
  // Growth of 8% would give 324,000; the cap holds it.
  EXPECT_EQ(rate.estimateBps(), 300000);
  // The encoder is given 85% of the estimate, leaving room for what is sent besides its output.
  EXPECT_EQ(rate.encoderTargetBps(), 255000);
  for (int i = 0; i < 100; ++i) {
    rate.onLossReport(255);
  }
  EXPECT_EQ(rate.estimateBps(), SendRateController::kMinBitrateBps);
}

TEST(SendRateControllerTest, FramesAreSkippedWhileTheSentBytesRunAhead) {
  SendRateController rate;
  rate.setCap(80000);  // 10,000 bytes a second; drains 9,000; a 2,500-byte budget
  EXPECT_TRUE(rate.admit(0));
  rate.onSent(11500, 0);
  EXPECT_FALSE(rate.admit(0));
  EXPECT_FALSE(rate.admit(999000));  // 9,000 drained, 2,500.something left
  // After 999,000 microseconds 8,991 bytes have drained and 2,509 remain, just over the budget.
  // After a full second exactly 2,500 remain, and a backlog equal to the budget is admitted.
  EXPECT_TRUE(rate.admit(1000000));
}

}  // namespace
