#include "rtp/jitter_buffer.h"

#include <gtest/gtest.h>

#include <vector>

#include "audio/g711.h"

namespace {

using libwebrtc::JitterBuffer;

constexpr int kFrame = 160;  // 20 ms of PCMU

// Packet n carries a constant level that names it: n * 1000 + 1000.
std::vector<uint8_t> payloadOf(int n) {
  return std::vector<uint8_t>(kFrame,
                              libwebrtc::linearToUlaw(static_cast<int16_t>(n * 1000 + 1000)));
}

int levelOf(int n) {
  return libwebrtc::ulawToLinear(libwebrtc::linearToUlaw(static_cast<int16_t>(n * 1000 + 1000)));
}

class JitterBufferTest : public ::testing::Test {
 protected:
  JitterBuffer::Insert insert(int n) {
    return buffer_.insert(static_cast<uint32_t>(base_ + n * kFrame), payloadOf(n), now_ms_);
  }
  // The level of the next frame's first and last sample, -1 for a frame
  // that is not one packet's level throughout.
  int pull() {
    std::vector<int16_t> frame(kFrame);
    buffer_.pull(frame.data(), now_ms_);
    now_ms_ += 20;
    return frame.front() == frame.back() ? frame.front() : -1;
  }

  libwebrtc::G711Decoder decoder_{true};
  JitterBuffer buffer_{decoder_, kFrame};
  uint32_t base_ = 0xFFFFFF00u;  // the timestamps wrap during the tests
  int64_t now_ms_ = 1000;
};

TEST_F(JitterBufferTest, PlaysInTimestampOrderFromTheFirstFrame) {
  EXPECT_EQ(pull(), 0);  // nothing yet: silence, not counted as played
  EXPECT_EQ(buffer_.statistics().emitted_samples, 0u);
  EXPECT_EQ(insert(1), JitterBuffer::Insert::kAccepted);
  EXPECT_EQ(insert(0), JitterBuffer::Insert::kAccepted);
  EXPECT_EQ(insert(2), JitterBuffer::Insert::kAccepted);
  EXPECT_EQ(insert(2), JitterBuffer::Insert::kDuplicate);
  EXPECT_EQ(pull(), levelOf(0));
  EXPECT_EQ(pull(), levelOf(1));
  EXPECT_EQ(pull(), levelOf(2));
  EXPECT_EQ(buffer_.statistics().emitted_samples, 3u * kFrame);
  EXPECT_EQ(buffer_.statistics().discarded_packets, 1u);
}

TEST_F(JitterBufferTest, AMissingPacketIsConcealedAndDiscardedWhenItComesLate) {
  insert(0);
  insert(2);
  EXPECT_EQ(pull(), levelOf(0));
  EXPECT_NE(pull(), levelOf(1));  // concealed in its turn
  EXPECT_EQ(buffer_.statistics().concealed_samples, static_cast<uint64_t>(kFrame));
  EXPECT_EQ(insert(1), JitterBuffer::Insert::kLate);
  EXPECT_EQ(pull(), levelOf(2));
}

TEST_F(JitterBufferTest, RunningDryDelaysPlayoutInsteadOfLosingTheLatePacket) {
  insert(0);
  EXPECT_EQ(pull(), levelOf(0));
  pull();  // dry: concealed, the playout point stays at packet 1
  EXPECT_EQ(insert(1), JitterBuffer::Insert::kAccepted);
  EXPECT_EQ(pull(), levelOf(1));
}

TEST_F(JitterBufferTest, AfterRunningDryTheStreamGoesOnWhereItResumes) {
  insert(0);
  pull();
  for (int i = 0; i < 10; ++i) {
    pull();  // the sender paused for 200 ms
  }
  insert(11);
  insert(12);
  EXPECT_EQ(pull(), levelOf(11));  // no concealment of the paused time
  EXPECT_EQ(pull(), levelOf(12));
}

TEST_F(JitterBufferTest, AStandingExcessIsTrimmedOneFrameAtATime) {
  for (int n = 0; n < 5; ++n) {
    insert(n);
  }
  int next = 5;
  int skipped = 0;
  int expected = 0;
  for (int i = 0; i < 60; ++i) {
    const int level = pull();
    if (level != levelOf(expected)) {
      ++skipped;
      ++expected;
    }
    EXPECT_EQ(level, levelOf(expected)) << i;
    ++expected;
    insert(next++);  // one in, one out: the excess stands
  }
  EXPECT_EQ(skipped, 1);
}

TEST_F(JitterBufferTest, ASourceThatJumpsFarRestartsTheBuffer) {
  insert(0);
  insert(1);
  EXPECT_EQ(pull(), levelOf(0));
  base_ += 8000 * 60;  // a minute on
  EXPECT_EQ(insert(7), JitterBuffer::Insert::kAccepted);
  EXPECT_EQ(pull(), levelOf(7));
}

TEST_F(JitterBufferTest, EmptyPayloadsAreDiscarded) {
  EXPECT_EQ(buffer_.insert(5, {}, 0), JitterBuffer::Insert::kLate);
  EXPECT_EQ(buffer_.statistics().discarded_packets, 1u);
}

}  // namespace
