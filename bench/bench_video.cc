// Video calls at 640x480 and 15 fps, in VP8 and H264, beside GStreamer's
// coders on the same frames and a baresip VP8 call, in one run. The bench
// first moves itself into a network namespace of its own holding only
// loopback; the baresip peers live there too. Each figure takes kRounds
// rounds and reports their median and range:
//
//   ours/codec:C        one call between two of our peer connections in
//                       this process (ICE on 127.0.0.1, DTLS-SRTP), both
//                       sides sending the video engine's test pattern: CPU
//                       (user + system of the process) per call side and
//                       second over kWindow, opened once the encoder's
//                       target stopped climbing. sent_kbps: the RTP payload
//                       a side sent over the window.
//                       capture_to_onframe_ms: per frame, from the sending
//                       side's preview renderer (right after capture) to the
//                       receiving side's renderer, matched by the counter
//                       the pattern carries.
//   gstreamer/codec:C   GStreamer's encoder and decoder
//                       (bench/gst_video_codec.py) on kDumpFrames frames of
//                       the same pattern, taken from our preview, at the
//                       bitrate our encoder aimed at: CPU per second at 15
//                       fps (an encode and a decode a frame, as one call
//                       side does), and the bitrate its encoder made.
//   our_coders/codec:C  the same with our own encoder and decoder
//                       (video_coders), nothing else around them.
//   gstreamer_call/codec:C  the same frames, coders and settings in a call
//                       of GStreamer's own (bench/gst_video_call.py): two
//                       webrtcbin peers in one process, over ICE on
//                       127.0.0.1 and DTLS-SRTP, both sending at 15 fps
//                       and decoding the other's: CPU per side and second
//                       over kWindow, kSettle after both decode pictures;
//                       received_fps (the slower direction) and sent_kbps
//                       (what an encoder made).
//   baresip_vp8         two baresip instances in a VP8 call, each sending
//                       the same frames of the pattern (a Y4M file) at 15
//                       fps and the bitrate our encoder aimed at: CPU per
//                       side and second over kWindow. A round counts only
//                       when the wire carried what ours carries: both ways
//                       640x480, about 15 frames a second and about our
//                       bitrate (valid_rounds; sent_fps and sent_kbps as
//                       loopback saw them); its own still bars are coded
//                       into some 45 kbit/s, a call that costs next to
//                       nothing to code.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "OwnCores.h"
#include "ProcessUsage.h"
#include "libwebrtc.h"
#include "libwebrtc/peer_pair.h"
#include "libwebrtc/video_call.h"
#include "rtc_rtp_encoding_parameters.h"
#include "rtc_rtp_transceiver_init.h"
#include "rtc_video_track.h"
#include "support/BaresipPeer.h"
#include "support/ChildProcess.h"
#include "support/LoopbackCapture.h"
#include "support/NetNamespace.h"
#include "support/PngImage.h"
#include "velto/vlto_rtc/mutex.h"

namespace {

using Clock = std::chrono::steady_clock;
using libwebrtc::scoped_refptr;

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kFramerate = 15;
constexpr int kRounds = 3;
constexpr auto kSettle = std::chrono::seconds(2);
// Our rate control starts at 1 Mbit/s and climbs a step per report of the
// peer: the window waits (this long at most) for the encoder's target to
// stop climbing, so that ours codes at the rate the others are given.
constexpr auto kMaxRamp = std::chrono::seconds(25);
constexpr auto kSteadyFor = std::chrono::seconds(2);
constexpr auto kWindow = std::chrono::seconds(8);
constexpr int kDumpFrames = 150;  // 10 s of video
// baresip plays its file once: long enough for the call's setup, kSettle,
// kWindow and the pictures taken after it.
constexpr int kBaresipFrames = 20 * kFramerate;
// How far baresip's call may stray from ours and still count.
constexpr double kFpsTolerance = 0.1;
constexpr double kBitrateTolerance = 0.25;

struct Codec {
  const char* name;
  const char* codec_ids;  // the factory's codec letters
};
const Codec kCodecs[] = {{"VP8", "Q"}, {"H264", "P"}};

double ownCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double median(std::vector<double> values) {
  if (values.empty()) {
    return 0;
  }
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void reportRounds(benchmark::State& state, const std::string& name, std::vector<double> values) {
  if (values.empty()) {
    return;
  }
  state.counters[name] = median(values);
  state.counters[name + "_min"] = *std::min_element(values.begin(), values.end());
  state.counters[name + "_max"] = *std::max_element(values.begin(), values.end());
}

// When each frame of the pattern came, by its counter, read straight off
// the luma plane (the sixteen bits along the top, white for 1) so that the
// probe costs next to nothing beside the coders.
class CounterProbe : public libwebrtc::RTCVideoRenderer<scoped_refptr<libwebrtc::RTCVideoFrame>> {
 public:
  void OnFrame(scoped_refptr<libwebrtc::RTCVideoFrame> frame) override {
    const Clock::time_point now = Clock::now();
    const uint8_t* luma = frame->DataY();
    const int row = frame->height() / 16;
    uint32_t counter = 0;
    for (int bit = 0; bit < 16; ++bit) {
      const int column = (2 * bit + 1) * frame->width() / 32;
      counter = (counter << 1) | (luma[row * frame->StrideY() + column] > 128 ? 1 : 0);
    }
    vlto_rtc::MutexLock lock(mutex_);
    arrivals_.emplace(counter, now);
  }
  std::map<uint32_t, Clock::time_point> arrivals() {
    vlto_rtc::MutexLock lock(mutex_);
    return arrivals_;
  }
  void clear() {
    vlto_rtc::MutexLock lock(mutex_);
    arrivals_.clear();
  }

 private:
  vlto_rtc::Mutex mutex_;
  std::map<uint32_t, Clock::time_point> arrivals_ VLTO_GUARDED_BY(mutex_);
};

// Writes the first `count` frames it sees to a raw I420 file.
class FrameDump : public libwebrtc::RTCVideoRenderer<scoped_refptr<libwebrtc::RTCVideoFrame>> {
 public:
  FrameDump(const std::string& path, int count) : out_(path, std::ios::binary), left_(count) {}
  void OnFrame(scoped_refptr<libwebrtc::RTCVideoFrame> frame) override {
    vlto_rtc::MutexLock lock(mutex_);
    if (left_ == 0) {
      return;
    }
    auto plane = [this](const uint8_t* data, int stride, int width, int height)
                     VLTO_REQUIRES(mutex_) {
                       for (int y = 0; y < height; ++y) {
                         out_.write(reinterpret_cast<const char*>(data + y * stride), width);
                       }
                     };
    const int width = frame->width();
    const int height = frame->height();
    plane(frame->DataY(), frame->StrideY(), width, height);
    plane(frame->DataU(), frame->StrideU(), (width + 1) / 2, (height + 1) / 2);
    plane(frame->DataV(), frame->StrideV(), (width + 1) / 2, (height + 1) / 2);
    if (--left_ == 0) {
      out_.close();
    }
  }
  bool done() {
    vlto_rtc::MutexLock lock(mutex_);
    return left_ == 0;
  }

 private:
  vlto_rtc::Mutex mutex_;
  std::ofstream out_ VLTO_GUARDED_BY(mutex_);
  int left_ VLTO_GUARDED_BY(mutex_);
};

// One end of the call.
struct Side {
  explicit Side(uint32_t id) : call_id(id) {}
  uint32_t call_id;
  scoped_refptr<libwebrtc::RTCPeerConnection> pc;
  libwebrtc_test::PeerObserver observer;
  scoped_refptr<libwebrtc::RTCVideoSource> source;
  scoped_refptr<libwebrtc::RTCRtpTransceiver> video;
  scoped_refptr<libwebrtc::RTCVideoTrack> remote;
  CounterProbe sent;      // the preview: right after capture
  CounterProbe received;  // what it decoded of the other side's
};

// A video call between two peer connections of one factory.
class OurCall {
 public:
  explicit OurCall(const Codec& codec) {
    libwebrtc::LibWebRTC::Initialize(nullptr);
    libwebrtc::RTCFactoryConfiguration configuration;
    configuration.field_trials = "Velto-MediaAddresses/127.0.0.1/Velto-VideoTestPattern/Enabled/";
    configuration.audio_layer = libwebrtc::RTCFactoryConfiguration::kAudioLayerNone;
    factory_ = libwebrtc::LibWebRTC::CreateRTCPeerConnectionFactory(configuration);
    ok_ = factory_ && factory_->Initialize(libwebrtc::RTCMediaType::kAudio) &&
          factory_->Initialize(libwebrtc::RTCMediaType::kVideo) && make(a_, codec) &&
          make(b_, codec) && connect();
  }
  ~OurCall() {
    for (Side* side : {&a_, &b_}) {
      if (side->source) {
        side->source->SetState(0);
        side->source->RemoveRenderer(&side->sent);
      }
      if (side->remote) {
        side->remote->RemoveRenderer(&side->received);
      }
      if (side->pc) {
        side->pc->Close();
      }
      side->pc = nullptr;
      side->video = nullptr;
      side->source = nullptr;
      side->remote = nullptr;
    }
    libwebrtc_test::stopFactory(factory_);
  }

  bool ok() const { return ok_; }
  Side& a() { return a_; }
  Side& b() { return b_; }
  libwebrtc::RTCVideoSource& source() { return *a_.source; }

  // The bitrate a's encoder aims at now.
  double targetBitrate() { return outboundVideo("targetBitrate"); }
  // The RTP payload bytes a sent so far.
  double bytesSent() { return outboundVideo("bytesSent"); }

 private:
  double outboundVideo(const std::string& member) {
    const auto reports = libwebrtc_test::collectStatsReports(*a_.pc);
    return libwebrtc_test::memberOf(libwebrtc_test::findReport(reports, "outbound-rtp", "video"),
                                    member);
  }

  bool make(Side& side, const Codec& codec) {
    libwebrtc::RTCConfiguration configuration;
    configuration.call_id = side.call_id;
    side.pc = factory_->Create(configuration, libwebrtc::RTCMediaConstraints::Create());
    if (!side.pc) {
      return false;
    }
    side.pc->RegisterRTCPeerConnectionObserver(&side.observer);
    auto capturer = factory_->GetVideoDevice()->Create("", 0, kWidth, kHeight, kFramerate, 0);
    side.source = capturer ? factory_->CreateVideoSource(capturer, "VeltoVideo") : nullptr;
    if (!side.source) {
      return false;
    }
    side.source->AddRenderer(&side.sent);
    auto track = factory_->CreateVideoTrack(side.source, "Video" + std::to_string(side.call_id));
    side.video = side.pc->AddTransceiver(
        track, libwebrtc::RTCRtpTransceiverInit::Create(
                   libwebrtc::RTCRtpTransceiverDirection::kSendRecv, {}, {}));
    if (!side.video || !factory_->SetCodecPreferences(side.video, codec.codec_ids,
                                                      libwebrtc::RTCMediaType::kVideo)) {
      return false;
    }
    side.remote = scoped_refptr<libwebrtc::RTCVideoTrack>(
        static_cast<libwebrtc::RTCVideoTrack*>(side.video->receiver()->track().get()));
    side.remote->AddRenderer(&side.received);
    return true;
  }

  bool connect() {
    using libwebrtc_test::createDescription;
    using libwebrtc_test::setDescription;
    const auto offer = createDescription(*a_.pc, true);
    if (!offer.ok || !setDescription(*a_.pc, true, offer.sdp, "offer").ok ||
        !setDescription(*b_.pc, false, offer.sdp, "offer").ok) {
      return false;
    }
    const auto answer = createDescription(*b_.pc, false);
    if (!answer.ok || !setDescription(*b_.pc, true, answer.sdp, "answer").ok ||
        !setDescription(*a_.pc, false, answer.sdp, "answer").ok) {
      return false;
    }
    for (auto [from, to] : {std::pair{&a_, &b_}, std::pair{&b_, &a_}}) {
      if (!from->observer.waitGatheringComplete()) {
        return false;
      }
      for (const auto& candidate : from->observer.candidates.notices()) {
        to->pc->AddCandidate(candidate.mid, candidate.mline_index, candidate.text);
      }
    }
    a_.source->SetState(1);
    b_.source->SetState(1);
    return true;
  }

  scoped_refptr<libwebrtc::RTCPeerConnectionFactory> factory_;
  Side a_{1};
  Side b_{2};
  bool ok_ = false;
};

// Waits until the encoder's target has held for kSteadyFor (or kMaxRamp
// passed).
void waitForSteadyTarget(OurCall& call) {
  const Clock::time_point deadline = Clock::now() + kMaxRamp;
  double target = call.targetBitrate();
  Clock::time_point since = Clock::now();
  while (Clock::now() < deadline && Clock::now() - since < kSteadyFor) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    const double now = call.targetBitrate();
    if (now != target) {
      target = now;
      since = Clock::now();
    }
  }
}

// Capture to OnFrame of every frame the receiver matched with its sender's
// preview, in ms.
std::vector<double> latencies(Side& from, Side& to) {
  const auto sent = from.sent.arrivals();
  std::vector<double> delays;
  for (const auto& [counter, arrival] : to.received.arrivals()) {
    const auto found = sent.find(counter);
    if (found != sent.end()) {
      delays.push_back(std::chrono::duration<double, std::milli>(arrival - found->second).count());
    }
  }
  return delays;
}

double percentile(std::vector<double> values, double fraction) {
  if (values.empty()) {
    return 0;
  }
  std::sort(values.begin(), values.end());
  return values[static_cast<size_t>(fraction * (values.size() - 1))];
}

// What the runs of each codec left for GStreamer's and baresip's: the
// frames and the bitrate our encoder aimed at.
struct Reference {
  std::string frames;
  double bitrateBps = 0;
  double sentKbps = 0;  // RTP payload, as the wire carried it
};
std::map<std::string, Reference>& references() {
  static std::map<std::string, Reference> made;
  return made;
}

void BM_Ours(benchmark::State& state) {
  const Codec& codec = kCodecs[state.range(0)];
  std::vector<double> cpu;
  std::vector<double> fps;
  std::vector<double> bitrate;
  std::vector<double> sentKbps;
  std::vector<double> latencyMedian;
  std::vector<double> latency95;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      OurCall call(codec);
      if (!call.ok()) {
        state.SkipWithError("the call did not start");
        return;
      }
      std::unique_ptr<FrameDump> dump;
      Reference& reference = references()[codec.name];
      if (reference.frames.empty()) {
        reference.frames = "/tmp/bench_video_" + std::to_string(::getpid()) + ".yuv";
        dump = std::make_unique<FrameDump>(reference.frames, kDumpFrames);
        call.source().AddRenderer(dump.get());
      }
      std::this_thread::sleep_for(kSettle);
      waitForSteadyTarget(call);
      for (Side* side : {&call.a(), &call.b()}) {
        side->sent.clear();
        side->received.clear();
      }
      const double bytesBefore = call.bytesSent();
      const double cpuBefore = ownCpuSeconds();
      const Clock::time_point start = Clock::now();
      std::this_thread::sleep_for(kWindow);
      const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
      cpu.push_back((ownCpuSeconds() - cpuBefore) * 1000 / seconds / 2);
      sentKbps.push_back((call.bytesSent() - bytesBefore) * 8 / seconds / 1000);
      fps.push_back(call.b().received.arrivals().size() / seconds);
      bitrate.push_back(call.targetBitrate());
      std::vector<double> delays = latencies(call.a(), call.b());
      const std::vector<double> back = latencies(call.b(), call.a());
      delays.insert(delays.end(), back.begin(), back.end());
      latencyMedian.push_back(percentile(delays, 0.5));
      latency95.push_back(percentile(delays, 0.95));
      if (dump) {
        call.source().RemoveRenderer(dump.get());
      }
    }
  }
  references()[codec.name].bitrateBps = median(bitrate);
  references()[codec.name].sentKbps = median(sentKbps);
  reportRounds(state, "cpu_ms_per_s", cpu);
  reportRounds(state, "received_fps", fps);
  reportRounds(state, "sent_kbps", sentKbps);
  reportRounds(state, "target_kbps", [&] {
    std::vector<double> kbps;
    for (double bps : bitrate) {
      kbps.push_back(bps / 1000);
    }
    return kbps;
  }());
  reportRounds(state, "capture_to_onframe_ms", latencyMedian);
  reportRounds(state, "capture_to_onframe_p95_ms", latency95);
}

// Runs a coders program (`program` then FILE WIDTH HEIGHT CODEC
// BITRATE_BPS, one JSON line out) over the dumped frames, kRounds times.
void runCoders(benchmark::State& state, const std::vector<std::string>& program, const char* who) {
  const Codec& codec = kCodecs[state.range(0)];
  const Reference& reference = references()[codec.name];
  if (reference.frames.empty() || reference.bitrateBps <= 0) {
    state.SkipWithError("run ours/codec first: it takes the frames");
    return;
  }
  std::vector<double> cpu;
  std::vector<double> kbps;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      std::vector<std::string> command = program;
      command.insert(command.end(),
                     {reference.frames, std::to_string(kWidth), std::to_string(kHeight), codec.name,
                      std::to_string(static_cast<long>(reference.bitrateBps))});
      test_support::ChildProcess::Options capture;
      capture.captureOutput = true;
      test_support::ChildProcess coders(command, capture);
      const std::string output = coders.output(120000);
      const nlohmann::json result = nlohmann::json::parse(output, nullptr, false);
      if (!result.is_object() || !result.contains("cpu_s") || result["frames"] != kDumpFrames) {
        state.SkipWithError((std::string(who) + " failed: " + output).c_str());
        return;
      }
      cpu.push_back(result["cpu_s"].get<double>() * 1000 / kDumpFrames * kFramerate);
      kbps.push_back(result.value("bytes", 0.0) * 8 / 1000 / kDumpFrames * kFramerate);
    }
  }
  reportRounds(state, "cpu_ms_per_s", cpu);
  reportRounds(state, "sent_kbps", kbps);
}

void BM_GStreamer(benchmark::State& state) {
  runCoders(state, {"/usr/bin/python3", VELTO_BENCH_DIR "/gst_video_codec.py"}, "GStreamer");
}

void BM_OurCoders(benchmark::State& state) {
  runCoders(state, {VELTO_VIDEO_CODERS}, "our coders");
}

void BM_GStreamerCall(benchmark::State& state) {
  const Codec& codec = kCodecs[state.range(0)];
  const Reference& reference = references()[codec.name];
  if (reference.frames.empty() || reference.bitrateBps <= 0) {
    state.SkipWithError("run ours/codec first: it takes the frames");
    return;
  }
  const auto seconds = [](std::chrono::seconds span) { return std::to_string(span.count()); };
  std::vector<double> cpu;
  std::vector<double> fps;
  std::vector<double> kbps;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      test_support::ChildProcess::Options capture;
      capture.captureOutput = true;
      test_support::ChildProcess gst(
          {"/usr/bin/python3", VELTO_BENCH_DIR "/gst_video_call.py", reference.frames,
           std::to_string(kWidth), std::to_string(kHeight), codec.name,
           std::to_string(static_cast<long>(reference.bitrateBps)), seconds(kSettle),
           seconds(kWindow)},
          capture);
      const std::string output = gst.output(90000);
      const nlohmann::json result = nlohmann::json::parse(output, nullptr, false);
      if (!result.is_object() || !result.contains("cpu_s") || !result.contains("frames")) {
        state.SkipWithError(("GStreamer's call failed: " + output).c_str());
        return;
      }
      const double window = result["seconds"].get<double>();
      cpu.push_back(result["cpu_s"].get<double>() * 1000 / window / 2);
      fps.push_back(std::min(result["frames"][0].get<double>(), result["frames"][1].get<double>()) /
                    window);
      kbps.push_back(result["bytes"].get<double>() * 8 / window / 1000 / 2);
    }
  }
  reportRounds(state, "cpu_ms_per_s", cpu);
  reportRounds(state, "received_fps", fps);
  reportRounds(state, "sent_kbps", kbps);
}

// The frames of the raw I420 file as a Y4M file of `count` frames (the
// file over and over), which baresip's avformat source plays once.
bool writeY4m(const std::string& raw, const std::string& path, int count) {
  std::ifstream in(raw, std::ios::binary);
  const std::string frames((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t frameSize = kWidth * kHeight * 3 / 2;
  const size_t have = frames.size() / frameSize;
  if (have == 0) {
    return false;
  }
  std::ofstream out(path, std::ios::binary);
  out << "YUV4MPEG2 W" << kWidth << " H" << kHeight << " F" << kFramerate
      << ":1 Ip A1:1 C420jpeg\n";
  for (int frame = 0; frame < count; ++frame) {
    out << "FRAME\n";
    out.write(frames.data() + (frame % have) * frameSize, static_cast<std::streamsize>(frameSize));
  }
  return static_cast<bool>(out);
}

uint32_t read32(const uint8_t* bytes) {
  return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) |
         bytes[3];
}

// One RTP stream as loopback carried it over the window.
struct WireStream {
  std::set<uint32_t> frames;  // their RTP timestamps
  double payloadBytes = 0;
};

// The RTP streams of a dynamic payload type (the call's VP8; PCMU is 0 and
// RTCP's types fall below 96 once the marker bit is masked), by SSRC.
std::map<uint32_t, WireStream> videoStreams(test_support::LoopbackCapture& capture,
                                            Clock::time_point from, Clock::time_point to) {
  std::map<uint32_t, WireStream> streams;
  const auto inWindow = [&](const test_support::CapturedDatagram& datagram) {
    return datagram.at >= from && datagram.at < to;
  };
  for (const test_support::CapturedDatagram& datagram : capture.datagrams(inWindow)) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(datagram.payload.data());
    const size_t size = datagram.payload.size();
    if (size < 12 || bytes[0] >> 6 != 2 || (bytes[1] & 0x7f) < 96) {
      continue;
    }
    size_t header = 12 + 4 * (bytes[0] & 0x0f);
    if ((bytes[0] & 0x10) != 0 && size >= header + 4) {
      header += 4 + 4 * ((bytes[header + 2] << 8) | bytes[header + 3]);
    }
    const size_t padding = (bytes[0] & 0x20) != 0 ? bytes[size - 1] : 0;
    if (size < header + padding) {
      continue;
    }
    WireStream& stream = streams[read32(bytes + 8)];
    stream.frames.insert(read32(bytes + 4));
    stream.payloadBytes += static_cast<double>(size - header - padding);
  }
  return streams;
}

// The size of the next picture baresip decodes, "WIDTHxHEIGHT"; "none" when
// none came within 3 s.
std::string receivedSize(test_support::BaresipPeer& peer, const std::string& path) {
  std::string size = "none";
  if (peer.snapshotReceived(path)) {
    for (int attempt = 0; attempt < 30 && size == "none"; ++attempt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      const test_support::RgbImage image = test_support::readPng(path);
      if (image.width != 0) {
        size = std::to_string(image.width) + "x" + std::to_string(image.height);
      }
    }
  }
  std::remove(path.c_str());
  return size;
}

// What one baresip round carried, and why it does not compare with ours
// (empty when it does).
struct BaresipRound {
  double fps = 0;   // the slower direction's
  double kbps = 0;  // the mean of both directions
  std::string strays;
};

BaresipRound judge(const std::map<uint32_t, WireStream>& streams, double seconds,
                   const std::vector<std::string>& sizes, double oursKbps) {
  BaresipRound round;
  if (streams.size() != 2) {
    round.strays = std::to_string(streams.size()) + " video streams";
    return round;
  }
  round.fps = kFramerate;
  for (const auto& [ssrc, stream] : streams) {
    round.fps = std::min(round.fps, static_cast<double>(stream.frames.size()) / seconds);
    round.kbps += stream.payloadBytes * 8 / seconds / 1000 / 2;
  }
  const std::string expected = std::to_string(kWidth) + "x" + std::to_string(kHeight);
  for (const std::string& size : sizes) {
    if (size != expected) {
      round.strays += " picture " + size;
    }
  }
  if (round.fps < kFramerate * (1 - kFpsTolerance)) {
    round.strays += " " + std::to_string(round.fps) + " fps";
  }
  if (std::abs(round.kbps - oursKbps) > oursKbps * kBitrateTolerance) {
    round.strays +=
        " " + std::to_string(round.kbps) + " kbit/s against our " + std::to_string(oursKbps);
  }
  return round;
}

void BM_BaresipVp8(benchmark::State& state) {
  const Reference& reference = references()["VP8"];
  const std::string base = "/tmp/bench_video_" + std::to_string(::getpid());
  const std::string frames = base + ".y4m";
  if (reference.frames.empty() || reference.sentKbps <= 0 ||
      !writeY4m(reference.frames, frames, kBaresipFrames)) {
    state.SkipWithError("run ours/codec:0 first: it takes the frames");
    return;
  }
  std::vector<double> cpu;
  std::vector<double> fps;
  std::vector<double> kbps;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      test_support::BaresipOptions options;
      options.video = true;
      options.videoSize = std::to_string(kWidth) + "x" + std::to_string(kHeight);
      options.videoBitrateBps = static_cast<int>(reference.bitrateBps);
      options.videoFile = frames;
      test_support::BaresipPeer callee(options);
      test_support::BaresipPeer caller(options);
      if (!callee.ready() || !caller.ready() || !caller.dial(callee.uri()) ||
          !caller.waitForEvent("CALL_ESTABLISHED")) {
        state.SkipWithError("the baresip call did not start");
        break;
      }
      std::this_thread::sleep_for(kSettle);
      test_support::LoopbackCapture capture;
      const double before = bench::cpuSeconds(caller.pid()) + bench::cpuSeconds(callee.pid());
      const Clock::time_point start = Clock::now();
      std::this_thread::sleep_for(kWindow);
      const Clock::time_point end = Clock::now();
      const double after = bench::cpuSeconds(caller.pid()) + bench::cpuSeconds(callee.pid());
      const double seconds = std::chrono::duration<double>(end - start).count();
      const BaresipRound carried = judge(
          videoStreams(capture, start, end), seconds,
          {receivedSize(caller, base + "_caller.png"), receivedSize(callee, base + "_callee.png")},
          reference.sentKbps);
      fps.push_back(carried.fps);
      kbps.push_back(carried.kbps);
      if (carried.strays.empty()) {
        cpu.push_back((after - before) * 1000 / seconds / 2);
      } else {
        std::fprintf(stderr, "baresip round %d does not compare:%s\n", round,
                     carried.strays.c_str());
      }
    }
  }
  std::remove(frames.c_str());
  reportRounds(state, "cpu_ms_per_s", cpu);
  reportRounds(state, "sent_fps", fps);
  reportRounds(state, "sent_kbps", kbps);
  state.counters["valid_rounds"] = static_cast<double>(cpu.size());
}

}  // namespace

BENCHMARK(BM_Ours)->ArgName("codec")->DenseRange(0, 1)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_GStreamer)
    ->ArgName("codec")
    ->DenseRange(0, 1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_OurCoders)
    ->ArgName("codec")
    ->DenseRange(0, 1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_GStreamerCall)
    ->ArgName("codec")
    ->DenseRange(0, 1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_BaresipVp8)->Iterations(1)->Unit(benchmark::kSecond);

int main(int argc, char** argv) {
  // Before any thread exists: every thread and peer started later lives in
  // the namespace.
  const std::string whyNot = test_support::enterPrivateNetwork();
  if (!whyNot.empty()) {
    std::fprintf(stderr, "bench_video: %s\n", whyNot.c_str());
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const auto& [codec, reference] : references()) {
    std::remove(reference.frames.c_str());
  }
  return 0;
}
