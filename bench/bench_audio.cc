// Sound through the devices: the module on a private PulseAudio server (a
// null sink as the speaker, a pipe source fed by the bench as the
// microphone), calling baresip peers that each send a tone, beside a
// baresip that speaks and listens through the same server. The process
// runs in a network namespace of its own with only loopback. Each figure
// is the median of a few rounds:
//
//   call_cpu       CPU (user + system, the process's CPU clock) per second of one call
//                  with speech-like sound on the microphone (a tone in
//                  250 ms bursts), less the same process without the call
//                  (the microphone fed all the same); beside it the calling
//                  baresip's, less its own idle figure. A second pair adds
//                  each side's own sound server over the same windows: a
//                  client that opens its streams at the codec's rate has
//                  the server resample for it.
//   conference     three calls mixed, one of them recorded to MP3 and one
//                  playing a looped file, against three times call_cpu.
//   latency        the microphone's first loud sample, from the moment the
//                  bench writes it into the pipe until baresip's recording
//                  of what it decodes holds it (its recording polled every
//                  millisecond; its jitter buffer kept at 0 to 5 frames,
//                  so that it decodes at once).
//   idle_wakeups   context switches per second of every thread of an
//                  initialised module with no call, the bench's own apart.

#include <benchmark/benchmark.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ProcessUsage.h"
#include "interop/AudioHost.h"
#include "support/NetNamespace.h"

namespace {

using Clock = std::chrono::steady_clock;
using test_support::BaresipOptions;
using test_support::BaresipPeer;
using velto_test::SoundHost;

constexpr auto kSettle = std::chrono::seconds(2);
constexpr auto kWindow = std::chrono::seconds(4);
constexpr int kRounds = 3;
constexpr int kLatencyRounds = 5;
constexpr double kMicrophoneHz = 700;
constexpr int kRate = test_support::PulseAudioServer::kRate;

pid_t ownThread() {
  return static_cast<pid_t>(::syscall(SYS_gettid));
}

double median(std::vector<double> values) {
  if (values.empty()) {
    return -1;
  }
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// CPU ms per second of each of `pids` over the same window, after the
// media settled.
std::vector<double> cpuMsPerSecond(const std::vector<pid_t>& pids) {
  std::this_thread::sleep_for(kSettle);
  std::vector<double> used;
  for (const pid_t pid : pids) {
    used.push_back(bench::preciseCpuSeconds(pid));
  }
  const Clock::time_point open = Clock::now();
  std::this_thread::sleep_for(kWindow);
  const double seconds = millisecondsSince(open) / 1000;
  for (size_t i = 0; i < pids.size(); ++i) {
    used[i] = (bench::preciseCpuSeconds(pids[i]) - used[i]) * 1000 / seconds;
  }
  return used;
}

double cpuMsPerSecond(pid_t pid) {
  return cpuMsPerSecond(std::vector<pid_t>{pid})[0];
}

BaresipOptions answeringPeer(double hz, bool record = false) {
  BaresipOptions options = velto_test::tonePeer(hz);
  options.record = record;
  return options;
}

// The module on a fresh sound server with the microphone fed; null when it
// does not start.
std::unique_ptr<SoundHost> soundHost(const BaresipPeer& anyPeer) {
  auto sound = std::make_unique<SoundHost>();
  if (!sound->whyNot().empty() || !sound->addAccount(anyPeer)) {
    std::fprintf(stderr, "bench_audio: no module on a sound card: %s\n", sound->whyNot().c_str());
    return nullptr;
  }
  sound->sound().feedMicrophone(velto_test::toneBursts(kMicrophoneHz));
  return sound;
}

// What one call costs a side: its process alone, and with its own sound
// server.
struct CallCost {
  double process = -1;
  double withServer = -1;
};

// From the {process, server} figures of the idle and the call's window.
CallCost callCost(const std::vector<double>& idle, const std::vector<double>& call) {
  return {call[0] - idle[0], call[0] + call[1] - idle[0] - idle[1]};
}

struct CallCpu {
  CallCost ours;
  CallCost baresip;
};

std::optional<CallCpu> callCpuRound(BaresipPeer& callee) {
  CallCpu figures;
  {
    auto sound = soundHost(callee);
    if (sound == nullptr) {
      return std::nullopt;
    }
    const std::vector<pid_t> pids = {::getpid(), sound->sound().pid()};
    const std::vector<double> idle = cpuMsPerSecond(pids);
    const uint32_t callId = sound->callConnected(callee);
    if (callId == 0) {
      return std::nullopt;
    }
    figures.ours = callCost(idle, cpuMsPerSecond(pids));
    Call_Bye(sound->module(), callId);
    sound->events().waitForCall("terminated", callId, nullptr, BaresipPeer::kWaitMs);
    sound->sound().stopFeeding();
  }
  // baresip on the same kind of sound card, its microphone fed alike.
  test_support::PulseAudioServer card;
  std::string whyNot;
  if (!card.start(whyNot)) {
    return std::nullopt;
  }
  card.feedMicrophone(velto_test::toneBursts(kMicrophoneHz));
  BaresipOptions options;
  options.user = "caller";
  options.soundCard = true;
  BaresipPeer caller(options);
  if (!caller.ready()) {
    return std::nullopt;
  }
  const std::vector<pid_t> pids = {caller.pid(), card.pid()};
  const std::vector<double> idle = cpuMsPerSecond(pids);
  if (!caller.dial(callee.uri()) || !caller.waitForEvent("CALL_ESTABLISHED")) {
    return std::nullopt;
  }
  figures.baresip = callCost(idle, cpuMsPerSecond(pids));
  caller.hangup();
  callee.waitForEvent("CALL_CLOSED");
  card.stopFeeding();
  return figures;
}

void call_cpu(benchmark::State& state) {
  BaresipPeer callee(answeringPeer(1500));
  for (auto _ : state) {
    std::vector<CallCpu> rounds;
    for (int round = 0; round < kRounds; ++round) {
      const auto figures = callCpuRound(callee);
      if (!figures) {
        state.SkipWithError("a call or a sound card did not start");
        return;
      }
      rounds.push_back(*figures);
    }
    const auto medianOf = [&rounds](double (*pick)(const CallCpu&)) {
      std::vector<double> values;
      std::transform(rounds.begin(), rounds.end(), std::back_inserter(values), pick);
      return median(values);
    };
    state.counters["ours_cpu_ms_per_s"] = medianOf([](const CallCpu& c) { return c.ours.process; });
    state.counters["baresip_cpu_ms_per_s"] =
        medianOf([](const CallCpu& c) { return c.baresip.process; });
    state.counters["ours_with_server_cpu_ms_per_s"] =
        medianOf([](const CallCpu& c) { return c.ours.withServer; });
    state.counters["baresip_with_server_cpu_ms_per_s"] =
        medianOf([](const CallCpu& c) { return c.baresip.withServer; });
  }
}
BENCHMARK(call_cpu)->Iterations(1)->Unit(benchmark::kSecond);

// Three calls mixed, call 0 recorded, a file looping into call 1; less
// the module idle; beside it three single calls.
std::optional<std::array<double, 2>> conferenceRound(std::array<BaresipPeer, 3>& peers,
                                                     const std::string& dir) {
  auto sound = soundHost(peers[0]);
  if (sound == nullptr) {
    return std::nullopt;
  }
  const double idle = cpuMsPerSecond(::getpid());
  const uint32_t single = sound->callConnected(peers[0]);
  const double oneCall = cpuMsPerSecond(::getpid()) - idle;
  std::array<uint32_t, 3> callIds{single, sound->callConnected(peers[1]),
                                  sound->callConnected(peers[2])};
  const std::string file = dir + "/tone.wav.mp3";
  test_support::writeToneWav(file, 1000, velto_test::kToneAmplitude, kRate, 2000);
  const std::string recording = dir + "/conference.mp3";
  if (std::find(callIds.begin(), callIds.end(), 0u) != callIds.end() ||
      Mixer_MakeConference(sound->module()) != 0 ||
      Call_RecordFile(sound->module(), callIds[0], recording.c_str()) != 0 ||
      Call_PlayFile(sound->module(), callIds[1], file.c_str(), 1, nullptr) != 0) {
    return std::nullopt;
  }
  const double conference = cpuMsPerSecond(::getpid()) - idle;
  for (const uint32_t callId : callIds) {
    Call_Bye(sound->module(), callId);
    sound->events().waitForCall("terminated", callId, nullptr, BaresipPeer::kWaitMs);
  }
  sound->sound().stopFeeding();
  return std::array<double, 2>{conference, 3 * oneCall};
}

void conference(benchmark::State& state) {
  std::array<BaresipPeer, 3> peers{BaresipPeer(answeringPeer(500)), BaresipPeer(answeringPeer(900)),
                                   BaresipPeer(answeringPeer(1300))};
  char pattern[] = "/tmp/velto_bench_audio_XXXXXX";
  const std::string dir = ::mkdtemp(pattern) != nullptr ? pattern : "/tmp";
  for (auto _ : state) {
    std::vector<double> mixed;
    std::vector<double> threeCalls;
    for (int round = 0; round < kRounds; ++round) {
      const auto figures = conferenceRound(peers, dir);
      if (!figures) {
        state.SkipWithError("the conference did not start");
        return;
      }
      mixed.push_back((*figures)[0]);
      threeCalls.push_back((*figures)[1]);
    }
    state.counters["conference_cpu_ms_per_s"] = median(mixed);
    state.counters["three_calls_cpu_ms_per_s"] = median(threeCalls);
  }
}
BENCHMARK(conference)->Iterations(1)->Unit(benchmark::kSecond);

// ---- Latency ---------------------------------------------------------------

// baresip's recording of what it decodes, which it writes frame by frame:
// how many frames it holds tells when each was heard.
long framesOf(const std::string& path) {
  return static_cast<long>(test_support::readWav(path).frames());
}

long firstLoudFrame(const std::string& path, long from, int threshold) {
  const std::vector<int16_t> samples = test_support::readWav(path).mono();
  for (size_t i = static_cast<size_t>(std::max(0L, from)); i < samples.size(); ++i) {
    if (std::abs(samples[i]) >= threshold) {
      return static_cast<long>(i);
    }
  }
  return -1;
}

// After half a second of silence the microphone gets a tone; the time from
// writing its first sample until baresip's recording holds it, in ms.
std::optional<double> timeMicrophone(SoundHost& sound, const std::string& recording) {
  // The microphone's tone arrives levelled at some 1700; codec noise and
  // silence stay far below 700.
  constexpr int kThreshold = 700;
  constexpr uint64_t kOnset = kRate / 2;
  std::atomic<int64_t> onsetAtNs{-1};
  const std::vector<int16_t> tone = test_support::sineWave(
      kMicrophoneHz, velto_test::kToneAmplitude, kRate, static_cast<size_t>(kRate / 4));
  sound.sound().feedMicrophone([&onsetAtNs, &tone](uint64_t n) {
    if (n == kOnset) {
      onsetAtNs = Clock::now().time_since_epoch().count();
    }
    return n >= kOnset && n < kOnset + tone.size() ? tone[n - kOnset] : int16_t{0};
  });
  std::vector<std::pair<Clock::time_point, long>> growth;
  const Clock::time_point start = Clock::now();
  long startFrames = -1;
  while (millisecondsSince(start) < 1200) {
    const long frames = framesOf(recording);
    if (onsetAtNs < 0) {
      startFrames = frames;
    } else {
      growth.emplace_back(Clock::now(), frames);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  sound.sound().stopFeeding();
  const long onset = firstLoudFrame(recording, startFrames, kThreshold);
  const Clock::time_point written{Clock::duration(onsetAtNs.load())};
  for (const auto& [at, frames] : growth) {
    if (onset >= 0 && frames > onset) {
      return std::chrono::duration<double, std::milli>(at - written).count();
    }
  }
  return std::nullopt;
}

void latency(benchmark::State& state) {
  BaresipOptions options = answeringPeer(1500, true);
  options.jitterBufferFrames = "0-5";  // decodes at once: the far side's buffer is not ours
  BaresipPeer callee(options);
  SoundHost sound;
  if (!sound.whyNot().empty() || !sound.addAccount(callee)) {
    state.SkipWithError("no module on a sound card");
    return;
  }
  const uint32_t callId = sound.callConnected(callee);
  if (callId == 0 || !callee.waitForRecording(1.0)) {
    state.SkipWithError("the call did not start");
    return;
  }
  for (auto _ : state) {
    std::vector<double> ms;
    for (int round = 0; round < kLatencyRounds; ++round) {
      const auto measured = timeMicrophone(sound, callee.recordingPath());
      if (!measured) {
        state.SkipWithError("the tone did not arrive");
        return;
      }
      ms.push_back(*measured);
    }
    state.counters["device_to_far_side_ms"] = median(ms);
  }
  Call_Bye(sound.module(), callId);
}
BENCHMARK(latency)->Iterations(1)->Unit(benchmark::kSecond);

void idle_wakeups(benchmark::State& state) {
  SoundHost sound;
  if (!sound.whyNot().empty()) {
    state.SkipWithError("no module on a sound card");
    return;
  }
  for (auto _ : state) {
    std::vector<double> perSecond;
    for (int round = 0; round < kRounds; ++round) {
      std::this_thread::sleep_for(kSettle);
      const long before = bench::contextSwitches(::getpid(), ownThread());
      const Clock::time_point open = Clock::now();
      std::this_thread::sleep_for(kWindow);
      perSecond.push_back(
          static_cast<double>(bench::contextSwitches(::getpid(), ownThread()) - before) /
          (millisecondsSince(open) / 1000));
    }
    state.counters["idle_wakeups_per_s"] = median(perSecond);
  }
}
BENCHMARK(idle_wakeups)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  // Before any thread exists: every thread and peer started later lives in
  // the namespace.
  const std::string whyNot = test_support::enterPrivateNetwork();
  if (!whyNot.empty()) {
    std::fprintf(stderr, "bench_audio: %s\n", whyNot.c_str());
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
