// CPU per audio call and the latency the media path adds, on loopback.
//
// BM_OurCalls: N calls, each between two peer connections of this process
// (ICE on 127.0.0.1, SDES-SRTP or plain RTP, 20 ms packets), both sides
// sending a tone. BM_BaresipCall: in the same run, two baresip instances
// carrying one call with the same codec and security. Both report the CPU
// time (user + system) per second of call and per side, measured over the
// same span once media flows. BM_MouthToEar: the time from a tone entering
// one side's send path to its start in what the other side plays out.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "libwebrtc.h"
#include "rtc_audio_track.h"
#include "rtc_rtp_transceiver_init.h"
#include "support/BaresipPeer.h"
#include "support/ToneWav.h"
#include "velto/vlto_rtc/mutex.h"

namespace {

using libwebrtc::scoped_refptr;
using Clock = std::chrono::steady_clock;

// Both CPU benchmarks work the same way: set up calls, let media settle for two seconds, sample
// CPU time, sleep this long, sample again and divide the difference by the elapsed time. Setup and
// teardown stay outside the span, so the two figures can be compared.
constexpr double kMeasuredSeconds = 10.0;

// One codec and security pairing, written once for each implementation so that both carry the same
// kind of call.
struct Variant {
  const char* name;
  const char* codec_ids;  // the factory's codec id text
  const char* baresip_codec;
  libwebrtc::SrtpMode security;
};

// The benchmarks pick an entry by index through state.range(0), so the argument ranges registered
// at the end of the file must change together with this table.
const Variant kVariants[] = {
    {"opus_sdes", "AH", "opus/48000/2", libwebrtc::SrtpMode::kSdes},
    {"opus_plain", "AH", "opus/48000/2", libwebrtc::SrtpMode::kNone},
    {"pcmu_plain", "FH", "pcmu", libwebrtc::SrtpMode::kNone},
};

// RUSAGE_SELF sums all threads of this process but leaves out child processes. The total therefore
// covers both sides of every in-process call, and callers take a difference of two readings.
double processCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// User + system CPU of another process, from /proc (clock ticks).
double childCpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The second field, the command name in parentheses, may itself hold spaces or parentheses.
  // Parsing therefore starts after the last ')' and its space, which makes the first token read
  // field 3.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    // Fields 14 and 15 are user and system time in clock ticks. At 100 ticks per second, 180 and
    // 70 ticks add up to 2.5 seconds.
    if (i == 14 || i == 15) {
      ticks += std::stod(field);
    }
  }
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Gathers a connection's candidates until gathering completes.
class Observer : public libwebrtc::RTCPeerConnectionObserver {
 public:
  struct Candidate {
    std::string mid;
    int mline_index;
    std::string text;
  };

  // Blocks until gathering is complete or ten seconds have passed, then returns a copy of what has
  // arrived by then, which after a timeout may be incomplete or empty. Once gathering is complete,
  // later calls return at once.
  std::vector<Candidate> waitCandidates() {
    vlto_rtc::MutexLock lock(mutex_);
    lock.waitFor(changed_, std::chrono::seconds(10),
                 [&]() VLTO_REQUIRES(mutex_) { return complete_; });
    return candidates_;
  }

  void OnIceCandidate(scoped_refptr<libwebrtc::RTCIceCandidate> candidate) override {
    vlto_rtc::MutexLock lock(mutex_);
    candidates_.push_back({candidate->sdp_mid().std_string(), candidate->sdp_mline_index(),
                           candidate->candidate().std_string()});
  }
  void OnIceGatheringStateChanged(libwebrtc::RTCIceGatheringState state) override {
    vlto_rtc::MutexLock lock(mutex_);
    // Follows the latest state rather than latching, so a new gathering round would make
    // waitCandidates wait again.
    complete_ = state == libwebrtc::RTCIceGatheringState::kComplete;
    changed_.notify_all();
  }
  void OnSignalingStateChanged(libwebrtc::RTCSignalingState) override {}
  void OnPeerConnectionStateChanged(libwebrtc::RTCPeerConnectionState) override {}
  void OnIceConnectionStateChanged(libwebrtc::RTCIceConnectionState) override {}
  void OnIceCandidateError(const libwebrtc::string&, int, const libwebrtc::string&, int,
                           const libwebrtc::string&) override {}
  void OnIceCandidatesRemoved(
      const libwebrtc::vector<scoped_refptr<libwebrtc::RTCIceCandidate>>&) override {}
  void OnIceConnectionReceivingChange(bool) override {}
  void OnRenegotiationNeeded() override {}
  void OnTrack(scoped_refptr<libwebrtc::RTCRtpTransceiver>) override {}
  void OnAddTrack(scoped_refptr<libwebrtc::RTCRtpReceiver>) override {}
  void OnRemoveTrack(scoped_refptr<libwebrtc::RTCRtpReceiver>) override {}
  void CandidatePairChanged(const libwebrtc::string&, const libwebrtc::string&, int) override {}

 private:
  vlto_rtc::Mutex mutex_;
  std::condition_variable changed_;
  std::vector<Candidate> candidates_ VLTO_GUARDED_BY(mutex_);
  bool complete_ VLTO_GUARDED_BY(mutex_) = false;
};

// Turns the callback interface into a blocking call that returns the SDP, or an empty string on
// failure. There is no timeout: it returns only once one of the two callbacks has run.
std::string createDescription(libwebrtc::RTCPeerConnection& pc, bool offer) {
  // Both callbacks hold a share of the promise, so it lives as long as either of them does, even
  // after this function has returned.
  auto promise = std::make_shared<std::promise<std::string>>();
  auto future = promise->get_future();
  auto success = [promise](const libwebrtc::string& sdp, const libwebrtc::string&) {
    promise->set_value(sdp.std_string());
  };
  auto failure = [promise](const char*) { promise->set_value({}); };
  auto constraints = libwebrtc::RTCMediaConstraints::Create();
  if (offer) {
    pc.CreateOffer(success, failure, constraints);
  } else {
    pc.CreateAnswer(success, failure, constraints);
  }
  return future.get();
}

// Applies an SDP on the local or remote side and blocks until the result is known. As in
// createDescription, exactly one callback may fire, because a promise accepts a single value.
bool setDescription(libwebrtc::RTCPeerConnection& pc, bool local, const std::string& sdp,
                    const char* type) {
  auto promise = std::make_shared<std::promise<bool>>();
  auto future = promise->get_future();
  auto success = [promise] { promise->set_value(true); };
  auto failure = [promise](const char*) { promise->set_value(false); };
  if (local) {
    pc.SetLocalDescription(sdp, type, success, failure);
  } else {
    pc.SetRemoteDescription(sdp, type, success, failure);
  }
  return future.get();
}

// An initialised library and audio engine, media on 127.0.0.1, no sound
// devices (what a call carries is measured in files).
class Engine {
 public:
  Engine() {
    libwebrtc::LibWebRTC::Initialize(nullptr);
    libwebrtc::RTCFactoryConfiguration configuration;
    configuration.field_trials = "Velto-MediaAddresses/127.0.0.1/";
    configuration.audio_layer = libwebrtc::RTCFactoryConfiguration::kAudioLayerNone;
    factory_ = libwebrtc::LibWebRTC::CreateRTCPeerConnectionFactory(configuration);
    factory_->Initialize(libwebrtc::RTCMediaType::kAudio);
  }
  // Tears down in the reverse order of the constructor: the factory is terminated and its
  // reference dropped before the library itself goes. Calls made from the factory must be gone by
  // then.
  ~Engine() {
    factory_->Terminate();
    factory_ = nullptr;
    libwebrtc::LibWebRTC::Terminate();
  }
  libwebrtc::RTCPeerConnectionFactory& factory() { return *factory_; }

 private:
  scoped_refptr<libwebrtc::RTCPeerConnectionFactory> factory_;
};

// One end of an in-process call.
struct Side {
  uint32_t call_id = 0;
  scoped_refptr<libwebrtc::RTCPeerConnection> pc;
  scoped_refptr<libwebrtc::RTCRtpTransceiver> transceiver;
  Observer observer;

  // The downcast holds because Call creates the transceiver from an audio track. Valid only once
  // the transceiver has been set.
  libwebrtc::RTCAudioTrack& remoteTrack() {
    return *static_cast<libwebrtc::RTCAudioTrack*>(transceiver->receiver()->track().get());
  }
};

// Two connected peer connections of one process carrying one call.
class Call {
 public:
  // Runs the whole offer/answer exchange synchronously. The two sides take first_call_id and the
  // number after it, so several calls in one engine need starting ids at least two apart.
  Call(libwebrtc::RTCPeerConnectionFactory& factory, uint32_t first_call_id,
       const Variant& variant) {
    a_.call_id = first_call_id;
    b_.call_id = first_call_id + 1;
    for (Side* side : {&a_, &b_}) {
      libwebrtc::RTCConfiguration configuration;
      configuration.call_id = side->call_id;
      configuration.srtp_mode = variant.security;
      side->pc = factory.Create(configuration, libwebrtc::RTCMediaConstraints::Create());
      side->pc->RegisterRTCPeerConnectionObserver(&side->observer);
      auto track = factory.CreateAudioTrack(factory.CreateAudioSource(1, 1), "bench");
      side->transceiver = side->pc->AddTransceiver(
          track, libwebrtc::RTCRtpTransceiverInit::Create(
                     libwebrtc::RTCRtpTransceiverDirection::kSendRecv, {}, {}));
      // Has to come before the offer and answer are created, since they list the codecs from these
      // preferences.
      factory.SetCodecPreferences(side->transceiver, variant.codec_ids,
                                  libwebrtc::RTCMediaType::kAudio);
    }
    const std::string offer = createDescription(*a_.pc, true);
    // The && chain stops at the first failure, and ok_ then stays false through the later steps.
    // The constructor does not throw; callers learn of a failure through ok().
    ok_ = setDescription(*a_.pc, true, offer, "offer") &&
          setDescription(*b_.pc, false, offer, "offer");
    const std::string answer = createDescription(*b_.pc, false);
    ok_ = ok_ && setDescription(*b_.pc, true, answer, "answer") &&
          setDescription(*a_.pc, false, answer, "answer");
    // Candidates are handed over only after both descriptions are set, because a connection needs
    // its remote description before it can take remote candidates.
    trickle(a_, b_);
    trickle(b_, a_);
  }
  ~Call() {
    for (Side* side : {&a_, &b_}) {
      // Closes both connections while the observers they were given still exist. Members are
      // destroyed in reverse order, so each observer goes before its own connection.
      side->pc->Close();
    }
  }

  bool ok() const { return ok_; }
  Side& a() { return a_; }
  Side& b() { return b_; }

 private:
  static void trickle(Side& from, Side& to) {
    for (const auto& candidate : from.observer.waitCandidates()) {
      to.pc->AddCandidate(candidate.mid, candidate.mline_index, candidate.text);
    }
  }

  Side a_;
  Side b_;
  bool ok_ = false;
};

std::string temporaryDirectory() {
  // mkdtemp writes the unique suffix into this array, so it must be writable. The return converts
  // it to a std::string before the array goes out of scope.
  char pattern[] = "/tmp/velto_bench_media_XXXXXX";
  return ::mkdtemp(pattern) != nullptr ? pattern : "/tmp";
}

void BM_OurCalls(benchmark::State& state) {
  const Variant& variant = kVariants[state.range(0)];
  const int calls = static_cast<int>(state.range(1));
  const std::string dir = temporaryDirectory();
  const std::string wav = dir + "/tone.wav";
  test_support::writeToneWav(wav, 1000, 8000, 48000, 1000);
  for (auto _ : state) {
    Engine engine;
    std::vector<std::unique_ptr<Call>> running;
    auto player = engine.factory().GetAudioPlayer();
    for (int i = 0; i < calls; ++i) {
      // Steps by two because each call uses two ids: the fourth call (i = 3) gets 16 and 17, and
      // its players 1016 and 1017.
      running.push_back(std::make_unique<Call>(engine.factory(), 10 + 2 * i, variant));
      for (Side* side : {&running.back()->a(), &running.back()->b()}) {
        player->PlayFile(1000 + side->call_id, wav, true);
        player->RouteToCall(1000 + side->call_id, side->call_id, false);
      }
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));  // ICE, then steady media
    const double cpu_before = processCpuSeconds();
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(kMeasuredSeconds));
    const double cpu = processCpuSeconds() - cpu_before;
    // Divides by the time that really passed, since a sleep may last longer than asked.
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Two sides per call: with 4 calls, 0.8 CPU seconds over 10 seconds give 1000 * 0.8 / 10 / 8 =
    // 10 ms per side and second.
    state.counters["cpu_ms_per_side_s"] = 1000.0 * cpu / seconds / (2 * calls);
    // Counts calls whose descriptions were all accepted; it does not show that media flowed.
    state.counters["calls_ok"] = static_cast<double>(
        std::count_if(running.begin(), running.end(), [](const auto& call) { return call->ok(); }));
    // Closes the calls while the player and the engine still exist.
    running.clear();
  }
  state.SetLabel(variant.name);
  std::system(("rm -rf " + dir).c_str());
}

// One baresip instance on loopback that sends a tone into its call and
// throws away what it decodes.
test_support::BaresipPeer::Options baresipOptions(const Variant& variant) {
  test_support::BaresipPeer::Options options;
  options.user = "bench";
  options.audioCodecs = variant.baresip_codec;
  options.encryption = variant.security == libwebrtc::SrtpMode::kSdes
                           ? test_support::MediaEncryption::SrtpMandatory
                           : test_support::MediaEncryption::None;
  options.toneHz = 1000;
  return options;
}

void BM_BaresipCall(benchmark::State& state) {
  const Variant& variant = kVariants[state.range(0)];
  // baresip ends the call where its file ends; its own tone outlasts the
  // run. Its Opus takes a stereo file only, and with its stereo switches
  // off it no longer agrees on Opus with itself, so its calls here encode
  // (identical) stereo.
  for (auto _ : state) {
    test_support::BaresipPeer callee(baresipOptions(variant));
    test_support::BaresipPeer caller(baresipOptions(variant));
    // Short-circuit order matters: the caller dials only once both instances are ready, and waits
    // for the event only after dialling succeeded.
    if (!callee.ready() || !caller.ready() || !caller.dial(callee.uri()) ||
        !caller.waitForEvent("CALL_ESTABLISHED", 10000)) {
      state.SkipWithError("baresip did not set up its call");
      break;
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));  // steady media
    // Counts from each process's start, so this reading removes the startup and call setup cost
    // from the result. The sum covers both sides, hence the division by 2 below.
    const double before = childCpuSeconds(callee.pid()) + childCpuSeconds(caller.pid());
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(kMeasuredSeconds));
    const double cpu = childCpuSeconds(callee.pid()) + childCpuSeconds(caller.pid()) - before;
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.counters["cpu_ms_per_side_s"] = 1000.0 * cpu / seconds / 2;
  }
  state.SetLabel(variant.name);
}

// The first sample from which 5 ms hold the tone (level above a quarter
// of its amplitude); -1 when none does.
long toneOnset(const std::vector<int16_t>& samples, int rate) {
  // At 48000 Hz the window is 240 samples (5 ms) and moves on by 48 (1 ms), which is the
  // resolution of the result. The rate must be at least 1000, or the step would be zero.
  const size_t window = static_cast<size_t>(rate) / 200;
  for (size_t start = 0; start + window <= samples.size(); start += window / 5) {
    // A sine's RMS is its amplitude over the square root of two, so the threshold is about 1414.
    // The 8000 repeats the value given to writeToneWav and must change with it.
    if (test_support::rmsLevel(&samples[start], window) > 8000 / std::sqrt(2.0) / 4) {
      return static_cast<long>(start);
    }
  }
  return -1;
}

void BM_MouthToEar(benchmark::State& state) {
  const Variant& variant = kVariants[state.range(0)];
  const std::string dir = temporaryDirectory();
  const std::string wav = dir + "/tone.wav";
  const std::string heard = dir + "/heard.wav";
  test_support::writeToneWav(wav, 1000, 8000, 48000, 1000);
  // Engine and call are set up once, outside the loop, so every iteration measures the same
  // established connection.
  Engine engine;
  Call call(engine.factory(), 1, variant);
  auto player = engine.factory().GetAudioPlayer();
  std::this_thread::sleep_for(std::chrono::seconds(2));  // silence flows; the jitter buffer rests
  std::vector<double> delays;
  for (auto _ : state) {
    // Recording starts just before the tone is played, so the position of the tone in the file is
    // the delay itself.
    call.b().remoteTrack().SetRecordingPath(heard);
    player->PlayFile(500, wav, false);
    player->RouteToCall(500, call.a().call_id, false);
    // Also bounds what can be measured: a tone arriving after this wait is not in the recording
    // and counts as not detected.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    call.b().remoteTrack().SetRecordingPath("");
    player->Stop(500);
    const long onset = toneOnset(test_support::readWav(heard).mono(), 48000);
    if (onset >= 0) {
      // 48 samples make a millisecond, so an onset at sample 4800 is 100 ms. Iterations without an
      // onset add nothing here and show up as a lower "detected" count.
      delays.push_back(onset / 48.0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(400));  // back to rest
  }
  std::sort(delays.begin(), delays.end());
  // The upper middle value when the count is even: index 4 for both 8 and 9 delays. -1 marks a run
  // in which no tone was found.
  state.counters["median_ms"] = delays.empty() ? -1 : delays[delays.size() / 2];
  state.counters["max_ms"] = delays.empty() ? -1 : delays.back();
  state.counters["detected"] = static_cast<double>(delays.size());
  state.SetLabel(variant.name);
  std::system(("rm -rf " + dir).c_str());
}

}  // namespace

// Six runs, each variant with one and with four calls. One iteration is enough because it already
// averages over the measured span.
BENCHMARK(BM_OurCalls)->ArgsProduct({{0, 1, 2}, {1, 4}})->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_BaresipCall)->DenseRange(0, 2)->Iterations(1)->Unit(benchmark::kSecond);
// Nine iterations give the median and maximum something to work on, at about one second each.
BENCHMARK(BM_MouthToEar)->DenseRange(0, 2)->Iterations(9)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
