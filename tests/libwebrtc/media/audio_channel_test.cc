/*
 * Connects two audio channels back to back and checks what crosses between them: audio level, DTMF
 * digits, loss and round-trip reports, and the handling of malformed packets. Each Wire passes a
 * packet to the other channel within the sending call, so no network or thread is involved.
 * ChannelPair::run advances a media clock in 20 ms steps and has both channels receive, send and
 * process RTCP in a fixed order, on which the exact packet counts depend.
 */
#include "media/audio_channel.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "rtp/dtmf_pacer.h"
#include "rtp/ntp_time.h"
#include "support/ToneWav.h"

namespace {

using libwebrtc::AudioChannel;
using libwebrtc::AudioChannelParameters;

constexpr int kToneRate = 48000;
// 20 ms of audio, 960 samples.
constexpr size_t kToneFrame = kToneRate / 50;

// Delivers what one channel sends to the other; drops every n-th RTP
// packet when asked to.
class Wire : public libwebrtc::RtpPacketSink {
 public:
  bool sendRtp(const uint8_t* data, size_t size) override {
    ++rtp_packets;
    // With drop_every at 10, packets 10, 20, 30 and so on vanish. They still count as sent and
    // return true, so the sender does not notice the loss. RTCP is not dropped.
    if (drop_every > 0 && rtp_packets % drop_every == 0) {
      return true;
    }
    if (peer != nullptr) {
      peer->deliverRtp(data, size, libwebrtc::steadyMicros());
    }
    return true;
  }
  bool sendRtcp(const uint8_t* data, size_t size) override {
    ++rtcp_packets;
    if (peer != nullptr) {
      peer->deliverRtcp(data, size, libwebrtc::steadyMicros());
    }
    return true;
  }

  AudioChannel* peer = nullptr;
  int drop_every = 0;
  int rtp_packets = 0;
  int rtcp_packets = 0;
};

class Notices : public libwebrtc::AudioChannelObserver {
 public:
  void onFirstPacketReceived() override { ++first_packets; }
  void onDtmfReceived(int code) override { dtmf.push_back(code); }

  int first_packets = 0;
  std::vector<int> dtmf;
};

class Dtmf : public libwebrtc::DtmfSource {
 public:
  // Lets the channel pull each frame's DTMF step from a pacer that the test fills directly.
  Step nextDtmfStep(int frame_ms) override { return pacer.advance(frame_ms); }
  libwebrtc::DtmfPacer pacer;
};

// Both ends use the same parameters, so the payload types agree in both directions. Telephone
// events keep an 8 kHz clock even beside opus.
AudioChannelParameters parametersFor(const char* codec, int payload_type, int clock_rate) {
  AudioChannelParameters parameters;
  parameters.sending = true;
  parameters.send_codec = {payload_type, codec, clock_rate};
  parameters.send_telephone_event_payload_type = 101;
  parameters.send_telephone_event_clock_rate = 8000;
  parameters.receiving = true;
  parameters.receive_codecs = {{payload_type, codec, clock_rate}, {8, "PCMA", 8000}};
  parameters.receive_telephone_event_payload_types = {101};
  return parameters;
}

// Two channels wired to each other, driven frame by frame as the engine's
// worker does, without a clock: each step is 20 ms of the media's time.
class ChannelPair : public ::testing::Test {
 protected:
  void connect(const char* codec, int payload_type, int clock_rate) {
    // The peers are set before either channel is configured, so a packet sent from then on finds
    // its receiver.
    to_b_.peer = &b_;
    to_a_.peer = &a_;
    a_.configure(parametersFor(codec, payload_type, clock_rate), &to_b_);
    b_.configure(parametersFor(codec, payload_type, clock_rate), &to_a_);
  }

  // A sends `frames` frames of `tone` (silence when empty); B's received
  // audio is returned at its rate.
  std::vector<int16_t> run(int frames, const std::vector<int16_t>& tone, int& rate) {
    std::vector<int16_t> heard;
    std::vector<int16_t> frame;
    for (int i = 0; i < frames; ++i) {
      now_us_ += 20000;
      // B receives before A sends, so a packet is heard one step later at the earliest, and the
      // one from the last step stays unread.
      rate = b_.receiveFrame(now_us_, frame);
      heard.insert(heard.end(), frame.begin(), frame.end());
      // A's audio is not checked; it overwrites the shared buffer after B's samples have been
      // copied out.
      a_.receiveFrame(now_us_, frame);
      // The index wraps at the end of the tone, whose length must be a multiple of 960 so that
      // each frame lies wholly inside it. One second holds 50 frames, so frame 50 starts at 0
      // again.
      a_.sendFrame(tone.empty() ? nullptr : &tone[(i * kToneFrame) % tone.size()], kToneRate,
                   now_us_);
      b_.sendFrame(nullptr, kToneRate, now_us_);
      a_.processRtcp(now_us_, libwebrtc::ntpNow());
      b_.processRtcp(now_us_, libwebrtc::ntpNow());
    }
    return heard;
  }

  Wire to_b_;
  Wire to_a_;
  Notices a_notices_;
  Notices b_notices_;
  Dtmf a_dtmf_;
  // The channels are declared after the wires, observers and DTMF source they point to, so they
  // are destroyed before them.
  AudioChannel a_{0x1111, "a", &a_notices_, &a_dtmf_};
  AudioChannel b_{0x2222, "b", &b_notices_, nullptr};
  int64_t now_us_ = 1000000;
};

struct Codec {
  const char* name;
  int payload_type;
  int clock_rate;
};

class ChannelPairWithCodec : public ChannelPair, public ::testing::WithParamInterface<Codec> {};

TEST_P(ChannelPairWithCodec, AToneCrossesAtItsLevel) {
  const Codec codec = GetParam();
  const auto tone = test_support::sineWave(1000, 6000, kToneRate, kToneRate);
  connect(codec.name, codec.payload_type, codec.clock_rate);
  int rate = 0;
  const auto heard = run(50, tone, rate);
  EXPECT_EQ(rate, codec.clock_rate);
  // Leaves out the first fifth of a second, 1600 samples at 8 kHz, so that the start-up does not
  // lower the measured level. The tolerance of 900 is 15 percent.
  const std::vector<int16_t> settled(heard.begin() + rate / 5, heard.end());
  EXPECT_NEAR(test_support::toneAmplitude(settled, 1000, rate), 6000, 900);
  EXPECT_EQ(b_notices_.first_packets, 1);
  const auto stats = b_.stats();
  EXPECT_EQ(stats.remote_ssrc, 0x1111u);
  EXPECT_EQ(stats.receive_payload_type, codec.payload_type);
  EXPECT_EQ(stats.packets_received, 49u);  // the last one is still on its way
  EXPECT_EQ(stats.packets_lost, 0);
  // 7840 samples for PCMU and 47040 for opus.
  EXPECT_EQ(stats.samples_received, 49u * codec.clock_rate / 50);
  EXPECT_EQ(a_.stats().packets_sent, 50u);
}

INSTANTIATE_TEST_SUITE_P(Codecs, ChannelPairWithCodec,
                         ::testing::Values(Codec{"PCMU", 0, 8000}, Codec{"opus", 111, 48000}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ChannelPair, DtmfDigitsArriveOnceEachInOrder) {
  connect("PCMU", 0, 8000);
  // Five digits of 100 ms with 60 ms gaps take 800 ms, or 40 steps, so the 60 steps run below
  // leave time to spare.
  a_dtmf_.pacer.insert("19*#A", 100, 60);
  int rate = 0;
  run(60, {}, rate);
  EXPECT_EQ(b_notices_.dtmf, (std::vector<int>{1, 9, 10, 11, 12}));
  EXPECT_TRUE(a_dtmf_.pacer.idle());
  // Each digit: 5 frames, its end sent three times; audio goes on between.
  EXPECT_EQ(to_b_.rtp_packets, 60 - 5 * 5 + 5 * 7);
}

TEST_F(ChannelPair, ReportsGiveLossAndRoundTrip) {
  connect("PCMU", 0, 8000);
  to_b_.drop_every = 10;
  int rate = 0;
  run(150, {}, rate);  // three seconds: reports after one and two
  const auto a = a_.stats();
  EXPECT_TRUE(a.has_remote_report);
  EXPECT_GE(a.round_trip_time_measurements, 1u);
  EXPECT_LT(a.round_trip_time_seconds, 0.1);
  // A knows the loss only from B's last report, which is older than the end of the run, so a lower
  // bound is checked although 15 of 150 packets were dropped.
  EXPECT_GT(a.remote_packets_lost, 5);
  EXPECT_GT(b_.stats().packets_lost, 5);
  EXPECT_GE(to_a_.rtcp_packets, 2);
}

TEST_F(ChannelPair, GarbageIsCountedAndDropped) {
  connect("opus", 111, 48000);
  const std::vector<std::vector<uint8_t>> junk = {
      {},
      {0x80},
      {0x80, 0x6F, 0, 1},
      std::vector<uint8_t>(12, 0xFF),
      {0x80, 96, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 2, 3},            // a payload type not negotiated
      {0x80, 111, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0xFF, 0xFF, 0xFF},  // not opus
  };
  // Each entry is fed in as RTP and as RTCP. The channel must still run afterwards.
  for (const auto& packet : junk) {
    b_.deliverRtp(packet.data(), packet.size(), 0);
    b_.deliverRtcp(packet.data(), packet.size(), 0);
  }
  int rate = 0;
  run(5, {}, rate);
  const auto stats = b_.stats();
  // The last entry has a valid header and a negotiated payload type, so only the other five are
  // required to count as discarded. As RTCP, all six must be dropped.
  EXPECT_GE(stats.packets_discarded, 5u);
  EXPECT_EQ(stats.rtcp_packets_dropped, junk.size());
}

}  // namespace
