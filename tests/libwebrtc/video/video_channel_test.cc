#include "video/video_channel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "rtp/rtp_packet.h"
#include "video/frame_assembler.h"
#include "video/test_pattern.h"
#include "video/video_payload.h"

namespace {

using libwebrtc::RTCVideoFrame;
using libwebrtc::scoped_refptr;
using libwebrtc::VideoChannel;
using libwebrtc::VideoChannelParameters;
using libwebrtc::VideoChannelStats;
using libwebrtc::VideoCodecType;
using Bytes = std::vector<uint8_t>;

constexpr int kPayloadType = 96;

// Hands what a channel sends to another channel, as a transport would.
class Wire : public libwebrtc::RtpPacketSink {
 public:
  void connect(VideoChannel* peer) {
    std::lock_guard<std::mutex> lock(mutex_);
    peer_ = peer;
  }
  // From now on clears the RTP marker bit of what it carries, as senders
  // that leave it out do.
  void leaveOutMarkers() {
    std::lock_guard<std::mutex> lock(mutex_);
    leave_out_markers_ = true;
  }
  bool sendRtp(const uint8_t* data, size_t size) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (peer_ == nullptr) {
      return true;
    }
    Bytes packet(data, data + size);
    if (leave_out_markers_ && packet.size() > 1) {
      packet[1] &= 0x7f;
    }
    peer_->deliverRtp(packet.data(), packet.size(), now());
    return true;
  }
  bool sendRtcp(const uint8_t* data, size_t size) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (peer_ != nullptr) {
      peer_->deliverRtcp(data, size, now());
    }
    return true;
  }

 private:
  static int64_t now() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  std::mutex mutex_;
  VideoChannel* peer_ = nullptr;
  bool leave_out_markers_ = false;
};

class Decoded : public libwebrtc::VideoChannelObserver {
 public:
  void onFirstPacketReceived() override {}
  void onDecodedFrame(const scoped_refptr<RTCVideoFrame>& frame) override {
    std::lock_guard<std::mutex> lock(mutex_);
    sizes_.emplace_back(frame->width(), frame->height());
    arrived_.notify_all();
  }
  bool waitFor(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return arrived_.wait_for(lock, std::chrono::seconds(20),
                             [&] { return sizes_.size() >= count; });
  }
  std::vector<std::pair<int, int>> sizes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sizes_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::pair<int, int>> sizes_;
};

VideoChannelParameters parameters(bool sending, bool receiving) {
  VideoChannelParameters made;
  made.sending = sending;
  made.receiving = receiving;
  made.send_codec = {kPayloadType, VideoCodecType::kVp8, ""};
  made.receive_codecs = {{kPayloadType, VideoCodecType::kVp8, ""}};
  made.nack = true;
  made.picture_loss = true;
  return made;
}

VideoChannelStats statsOf(VideoChannel& channel) {
  auto promise = std::make_shared<std::promise<VideoChannelStats>>();
  channel.collectStats([promise](const VideoChannelStats& stats) { promise->set_value(stats); });
  return promise->get_future().get();
}

Bytes rtp(uint16_t sequence, uint32_t timestamp, bool marker, const Bytes& payload,
          int payload_type = kPayloadType) {
  libwebrtc::RtpHeader header;
  header.marker = marker;
  header.payload_type = static_cast<uint8_t>(payload_type);
  header.sequence_number = sequence;
  header.timestamp = timestamp;
  header.ssrc = 0x5555;
  Bytes packet;
  libwebrtc::writeRtpPacket(header, payload.data(), payload.size(), packet);
  return packet;
}

class VideoChannelTest : public ::testing::Test {
 protected:
  void sendPattern(int frames, int width, int height) {
    for (int i = 0; i < frames; ++i) {
      sender_.sendFrame(libwebrtc::TestPattern::draw(width, height, static_cast<uint32_t>(i)),
                        false);
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
  }

  Decoded decoded_;
  Decoded ignored_;
  Wire to_receiver_;
  Wire to_sender_;
  VideoChannel receiver_{0x2222, "receiver", &decoded_, 0};
  VideoChannel sender_{0x1111, "sender", &ignored_, 0};
};

TEST_F(VideoChannelTest, FramesCrossAndAreCounted) {
  to_receiver_.connect(&receiver_);
  to_sender_.connect(&sender_);
  receiver_.configure(parameters(false, true), &to_sender_);
  sender_.configure(parameters(true, false), &to_receiver_);
  sendPattern(10, 160, 120);
  // The encoder's rate control may skip a picture that a loaded machine
  // hands it late; every picture it codes must cross and be counted.
  const VideoChannelStats sent = statsOf(sender_);
  EXPECT_LE(sent.frames_encoded, 10u);
  EXPECT_GE(sent.frames_encoded, 5u);
  ASSERT_TRUE(decoded_.waitFor(sent.frames_encoded));
  EXPECT_EQ(decoded_.sizes().back(), std::make_pair(160, 120));
  EXPECT_GE(sent.key_frames_encoded, 1u);
  EXPECT_EQ(sent.sent_frame_width, 160);
  const VideoChannelStats received = statsOf(receiver_);
  EXPECT_EQ(received.remote_ssrc, 0x1111u);
  EXPECT_EQ(received.frames_decoded, sent.frames_encoded);
  EXPECT_EQ(received.packets_received, sent.packets_sent);
  EXPECT_EQ(received.packets_discarded, 0u);
  EXPECT_EQ(received.frames_dropped, 0u);
}

// Packets without a marker wake the receiver's thread only at its next tick;
// each frame is known whole when the next one begins.
TEST_F(VideoChannelTest, FramesWithoutMarkersAreDecodedAllTheSame) {
  to_receiver_.connect(&receiver_);
  to_receiver_.leaveOutMarkers();
  receiver_.configure(parameters(false, true), &to_sender_);
  sender_.configure(parameters(true, false), &to_receiver_);
  sendPattern(6, 160, 120);
  const VideoChannelStats sent = statsOf(sender_);
  ASSERT_GE(sent.frames_encoded, 2u);
  ASSERT_TRUE(decoded_.waitFor(sent.frames_encoded - 1));
  EXPECT_EQ(decoded_.sizes().back(), std::make_pair(160, 120));
}

TEST_F(VideoChannelTest, GarbageIsDroppedAndCountedWhileTheStreamGoesOn) {
  receiver_.configure(parameters(false, true), &to_sender_);
  const Bytes garbage[] = {
      {},                                              // empty
      {0x80, 96, 0x00},                                // a truncated header
      {0x00, 96, 0, 1, 0, 0, 0, 1, 0, 0, 0x55, 0x55},  // version 0
      rtp(1, 100, true, {0x90, 0x80}),                 // a descriptor cut short
      rtp(2, 100, true, {0x10, 0x01}, 127),            // a payload type never negotiated
  };
  for (const Bytes& packet : garbage) {
    receiver_.deliverRtp(packet.data(), packet.size(), 0);
  }
  const VideoChannelStats stats = statsOf(receiver_);
  EXPECT_EQ(stats.packets_discarded, 5u);
  EXPECT_EQ(stats.frames_decoded, 0u);
}

TEST_F(VideoChannelTest, AFrameLargerThanAnnouncedIsDropped) {
  receiver_.configure(parameters(false, true), &to_sender_);
  // A VP8 key frame announcing 5000x5000 pixels is not decoded.
  const Bytes huge = {0x10, 0x10, 0x02, 0x00, 0x9d, 0x01, 0x2a, 0x88, 0x13, 0x88, 0x13, 0, 0, 0};
  const Bytes packet = rtp(10, 900, true, huge);
  receiver_.deliverRtp(packet.data(), packet.size(), 0);
  // A key frame of 160x120 whose parts add up beyond what a frame may be.
  Bytes first = {0x10, 0x10, 0x02, 0x00, 0x9d, 0x01, 0x2a, 160, 0, 120, 0};
  first.resize(1400);
  receiver_.deliverRtp(rtp(11, 1800, false, first).data(), rtp(11, 1800, false, first).size(), 0);
  Bytes rest(1400, 0);
  rest[0] = 0x00;  // a descriptor without S
  const size_t parts = libwebrtc::FrameAssembler::kMaxFrameBytes / rest.size() + 1;
  for (size_t i = 0; i < parts; ++i) {
    const Bytes part = rtp(static_cast<uint16_t>(12 + i), 1800, i + 1 == parts, rest);
    receiver_.deliverRtp(part.data(), part.size(), 0);
  }
  const VideoChannelStats stats = statsOf(receiver_);
  EXPECT_EQ(stats.frames_dropped, 2u);
  EXPECT_EQ(stats.frames_decoded, 0u);
  EXPECT_TRUE(decoded_.sizes().empty());
}

TEST_F(VideoChannelTest, RequestedKeyFramesComeAtMostOnceASecond) {
  to_receiver_.connect(&receiver_);
  receiver_.configure(parameters(false, true), &to_sender_);
  sender_.configure(parameters(true, false), &to_receiver_);
  const auto start = std::chrono::steady_clock::now();
  sendPattern(1, 160, 120);  // a key frame: the first
  for (int i = 0; i < 30; ++i) {
    sender_.requestKeyFrame();
    sendPattern(1, 160, 120);
  }
  const uint64_t keys = statsOf(sender_).key_frames_encoded;
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start)
          .count();
  // Thirty requests over more than a second: one more key frame a second.
  EXPECT_GE(keys, 2u);
  EXPECT_LE(keys, 1u + static_cast<uint64_t>(seconds));
}

// What the channel tells the encoders it makes: the frame rate each was
// made for, then each one it was told later.
class EncoderLog {
 public:
  libwebrtc::VideoChannel::EncoderFactory factory() {
    return [this](VideoCodecType type, int framerate, int) {
      std::lock_guard<std::mutex> lock(mutex_);
      made_.push_back(type);
      framerates_.push_back(framerate);
      return std::make_unique<Encoder>(*this);
    };
  }
  std::vector<VideoCodecType> made() {
    std::lock_guard<std::mutex> lock(mutex_);
    return made_;
  }
  std::vector<int> framerates() {
    std::lock_guard<std::mutex> lock(mutex_);
    return framerates_;
  }

 private:
  class Encoder : public libwebrtc::VideoEncoder {
   public:
    explicit Encoder(EncoderLog& log) : log_(log) {}
    bool encode(const libwebrtc::VideoFrameImpl&, bool, libwebrtc::EncodedFrame&) override {
      return true;
    }
    void setBitrate(int) override {}
    void setFramerate(int framerate) override {
      std::lock_guard<std::mutex> lock(log_.mutex_);
      log_.framerates_.push_back(framerate);
    }

   private:
    EncoderLog& log_;
  };

  std::mutex mutex_;
  std::vector<VideoCodecType> made_;
  std::vector<int> framerates_;
};

class VideoChannelFramerateTest : public ::testing::TestWithParam<VideoCodecType> {};

// Both encoders share their target among the frames the source captures:
// told 30 for a 15 fps camera, openh264 fell well short of its target. A later
// source's rate reaches the running encoder; an unknown one (0) changes
// nothing.
TEST_P(VideoChannelFramerateTest, TheEncoderIsToldTheSourcesFrameRate) {
  EncoderLog log;
  Decoded ignored;
  Wire nowhere;
  VideoChannel channel(0x1111, "sender", &ignored, 0, log.factory());
  VideoChannelParameters sending = parameters(true, false);
  sending.send_codec.type = GetParam();
  channel.setSourceFramerate(15);
  channel.configure(sending, &nowhere);
  channel.setSourceFramerate(0);
  channel.setSourceFramerate(10);
  statsOf(channel);  // after the channel's thread has done the above
  EXPECT_EQ(log.made(), std::vector<VideoCodecType>{GetParam()});
  EXPECT_EQ(log.framerates(), (std::vector<int>{15, 10}));
}

INSTANTIATE_TEST_SUITE_P(Codecs, VideoChannelFramerateTest,
                         ::testing::Values(VideoCodecType::kVp8, VideoCodecType::kH264),
                         [](const auto& info) {
                           return std::string(info.param == VideoCodecType::kVp8 ? "Vp8" : "H264");
                         });

}  // namespace
