// Calls with audio through the exported functions, side by side with
// baresip in the same run. The bench first moves itself into a network
// namespace of its own, which holds only loopback, so no packet leaves it;
// the baresip peers it starts live there too. The calling side (this
// process with the module, or the calling baresip) runs on the first half
// of the cores the bench may use, the called baresip on the other half.
// Each figure interleaves our runs with baresip's (the order swapping every
// round) and reports the median and range of its rounds:
//
//   setup/ice:0|1    Call_Invite until the connected event, against an
//                    auto-answering baresip; beside it a second baresip
//                    dials the same peer until its CALL_ESTABLISHED event.
//   load/VARIANT     20 calls at once from the module to baresip, each
//                    sending a 1 kHz tone both ways, beside a baresip
//                    carrying the same 20 calls to the same peer: CPU
//                    (user + system, from /proc) per call over a fixed
//                    window, and resident memory per call.
//   mouth_to_ear/VARIANT/jitter:N  a tone played into an established call
//                    (Call_PlayTone) until its start is in what baresip
//                    decodes, its recording polled every millisecond;
//                    baresip's jitter buffer holds N to N+5 frames (-1: its
//                    default of 5 to 10), which it keeps full to N before
//                    it decodes.
//   wakeups          context switches per second of one established call:
//                    every thread of ours but the bench's own, against the
//                    calling baresip.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "OwnCores.h"
#include "ProcessUsage.h"
#include "interop/ModuleHost.h"
#include "support/BaresipPeer.h"
#include "support/NetNamespace.h"
#include "support/ToneWav.h"

namespace {

using Clock = std::chrono::steady_clock;
using test_support::BaresipOptions;
using test_support::BaresipPeer;
using test_support::MediaEncryption;
using velto_test::ModuleHost;

constexpr int kWaitMs = 20000;
constexpr int kLoadCalls = 20;
constexpr auto kSettle = std::chrono::seconds(2);  // media steady before a window opens
constexpr auto kWindow = std::chrono::seconds(10);
constexpr double kToneHz = 1000;
constexpr double kToneAmplitude = 8000;
constexpr const char* kCallee = "callee";

// Where each side runs: the calling side on one half of the allowed cores,
// the called baresip on the other.
struct CoreSplit {
  std::vector<int> calling;
  std::vector<int> called;
};

const CoreSplit& cores() {
  static const CoreSplit split = [] {
    const std::vector<int> allowed = bench::allowedCores();
    const size_t half = std::max<size_t>(1, allowed.size() / 2);
    CoreSplit made;
    made.calling.assign(allowed.begin(), allowed.begin() + half);
    made.called.assign(allowed.size() > 1 ? allowed.begin() + half : allowed.begin(),
                       allowed.end());
    return made;
  }();
  return split;
}

// A baresip started on the called side's cores; the calling thread is back
// on the calling side's afterwards.
std::unique_ptr<BaresipPeer> startCalledPeer(const BaresipOptions& options) {
  bench::pinCallingThreadTo(cores().called);
  auto peer = std::make_unique<BaresipPeer>(options);
  bench::pinCallingThreadTo(cores().calling);
  return peer;
}

struct Variant {
  const char* name;
  uint8_t codec;  // ours
  const char* baresipCodec;
  bool srtp;  // SDES-SRTP, mandatory on baresip's side
};

const Variant kVariants[] = {
    {"opus_plain", VELTO_CODEC_OPUS, "opus/48000/2", false},
    {"opus_sdes", VELTO_CODEC_OPUS, "opus/48000/2", true},
    {"pcmu_plain", VELTO_CODEC_PCMU, "pcmu", false},
    {"pcmu_sdes", VELTO_CODEC_PCMU, "pcmu", true},
};

BaresipOptions peerOptions(const std::string& user, const Variant& variant, bool ice) {
  BaresipOptions options(user);
  options.audioCodecs = variant.baresipCodec;
  options.encryption = variant.srtp ? MediaEncryption::SrtpMandatory : MediaEncryption::None;
  options.ice = ice;
  options.toneHz = kToneHz;
  options.toneAmplitude = kToneAmplitude;
  // The load's 20 calls, and room for those still closing.
  options.maxCalls = 4 * kLoadCalls;
  return options;
}

// The module at its default log level (2) rather than the tests' debug one.
std::unique_ptr<ModuleHost> startModule() {
  return std::make_unique<ModuleHost>([](IniData* ini) { Ini_SetLogLevelFile(ini, 2); });
}

// An account that does not register and calls the peer at its SIP port
// directly.
uint32_t addAccount(ModuleHost& host, int peerPort, const Variant& variant, bool ice) {
  AccData* acc = velto_test::accountFor("127.0.0.1:" + std::to_string(peerPort), "bench",
                                        VELTO_TRANSPORT_UDP, velto_test::freeUdpPort());
  Acc_SetExpireTime(acc, 0);
  Acc_ResetAudioCodecs(acc);
  Acc_AddAudioCodec(acc, variant.codec);
  Acc_AddAudioCodec(acc, VELTO_CODEC_TELEPHONE_EVENT);
  Acc_SetSecureMediaMode(acc,
                         variant.srtp ? VELTO_SECURE_MEDIA_SDES_SRTP : VELTO_SECURE_MEDIA_DISABLED);
  Acc_SetIceEnabled(acc, ice ? 1 : 0);
  uint32_t accId = 0;
  if (Account_Add(host.module(), acc, &accId) != 0) {
    return 0;
  }
  // The account's media address is the local address the stack finds its
  // transport uses, which comes back a little later; a call placed before
  // has no usable address and ends with 500. Nothing tells a host whose
  // account does not register when that is: it waits.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  return accId;
}

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

pid_t ownThread() {
  return static_cast<pid_t>(::syscall(SYS_gettid));
}

struct Spread {
  double median = -1;
  double min = -1;
  double max = -1;
};

Spread spreadOf(std::vector<double> values) {
  Spread spread;
  if (values.empty()) {
    return spread;
  }
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  spread.median =
      values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
  spread.min = values.front();
  spread.max = values.back();
  return spread;
}

// The machine's load (1-minute average) as the benchmark ends: it is
// shared, and every figure moves with it.
void noteLoad(benchmark::State& state) {
  std::ifstream average("/proc/loadavg");
  double load = -1;
  average >> load;
  state.counters["machine_load"] = load;
}

void report(benchmark::State& state, const std::string& name, const std::vector<double>& values) {
  const Spread spread = spreadOf(values);
  state.counters[name] = spread.median;
  state.counters[name + "_min"] = spread.min;
  state.counters[name + "_max"] = spread.max;
}

// Runs both sides of one round, ours first on even rounds.
void interleave(int round, const std::function<void()>& ours, const std::function<void()>& theirs) {
  if (round % 2 == 0) {
    ours();
    theirs();
  } else {
    theirs();
    ours();
  }
}

// ---- Setup -----------------------------------------------------------------

// One call from the module: Call_Invite until its connected event, in ms;
// the call is ended before returning.
std::optional<double> timeOurCall(ModuleHost& host, uint32_t accId, BaresipPeer& callee) {
  const Clock::time_point start = Clock::now();
  uint32_t callId = 0;
  if (host.call(accId, kCallee, &callId) != 0 ||
      !host.events().waitForCall("connected", callId, nullptr, kWaitMs)) {
    return std::nullopt;
  }
  const double ms = millisecondsSince(start);
  Call_Bye(host.module(), callId);
  host.events().waitForCall("terminated", callId, nullptr, kWaitMs);
  callee.waitForEvent("CALL_CLOSED");
  return ms;
}

// One call from the calling baresip: its dial until its CALL_ESTABLISHED.
std::optional<double> timeBaresipCall(BaresipPeer& caller, BaresipPeer& callee) {
  const Clock::time_point start = Clock::now();
  if (!caller.dial(callee.uri()) || !caller.waitForEvent("CALL_ESTABLISHED")) {
    return std::nullopt;
  }
  const double ms = millisecondsSince(start);
  caller.hangup();
  caller.waitForEvent("CALL_CLOSED");
  callee.waitForEvent("CALL_CLOSED");
  return ms;
}

void setup(benchmark::State& state) {
  const bool ice = state.range(0) != 0;
  const int rounds = static_cast<int>(state.range(1));
  const Variant& variant = kVariants[2];
  auto callee = startCalledPeer(peerOptions(kCallee, variant, ice));
  BaresipPeer caller(peerOptions("caller", variant, ice));
  auto host = startModule();
  const uint32_t accId = addAccount(*host, callee->sipPort(), variant, ice);
  if (!callee->ready() || !caller.ready() || accId == 0) {
    state.SkipWithError("the peers or the module did not start");
    return;
  }
  for (auto _ : state) {
    std::vector<double> ours;
    std::vector<double> theirs;
    bool failed = false;
    // Round -1 warms both sides up and is not counted.
    for (int round = -1; round < rounds && !failed; ++round) {
      interleave(
          round,
          [&] {
            const auto ms = timeOurCall(*host, accId, *callee);
            failed = failed || !ms;
            if (ms && round >= 0) {
              ours.push_back(*ms);
            }
          },
          [&] {
            const auto ms = timeBaresipCall(caller, *callee);
            failed = failed || !ms;
            if (ms && round >= 0) {
              theirs.push_back(*ms);
            }
          });
    }
    if (failed) {
      state.SkipWithError("a call was not set up");
      return;
    }
    report(state, "ours_ms", ours);
    report(state, "baresip_ms", theirs);
    noteLoad(state);
  }
}
BENCHMARK(setup)
    ->ArgNames({"ice", "rounds"})
    ->Args({0, 20})
    ->Args({1, 20})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// ---- Load ------------------------------------------------------------------

// What one side used over the window, per call.
struct LoadFigures {
  double cpuMsPerSecond = -1;  // CPU ms per second of call
  double residentKb = -1;      // growth of resident memory from before the calls
  // Packets on the namespace's loopback per second, every call both ways:
  // tells that each call carries audio (50 packets a second each way).
  double packetsPerSecond = -1;
};

// The packets the loopback of the reader's namespace received so far.
long loopbackPackets() {
  std::ifstream devices("/proc/self/net/dev");
  std::string line;
  while (std::getline(devices, line)) {
    const size_t colon = line.find(':');
    if (colon != std::string::npos && line.substr(0, colon).find("lo") != std::string::npos) {
      std::istringstream counters(line.substr(colon + 1));
      long bytes = 0;
      long packets = 0;
      counters >> bytes >> packets;
      return packets;
    }
  }
  return 0;
}

// Lets media settle, then measures a side over the window: `cpuSeconds`
// reads its CPU, `residentKb` its memory at the close, to set against
// `residentBefore` from before its calls.
LoadFigures measureWindow(long residentBefore, const std::function<double()>& cpuSeconds,
                          const std::function<long()>& residentKb) {
  std::this_thread::sleep_for(kSettle);
  const double cpuAtOpen = cpuSeconds();
  const long packetsAtOpen = loopbackPackets();
  const Clock::time_point open = Clock::now();
  std::this_thread::sleep_for(kWindow);
  const double cpuAtClose = cpuSeconds();
  const long packetsAtClose = loopbackPackets();
  const double seconds = millisecondsSince(open) / 1000;
  LoadFigures figures;
  figures.cpuMsPerSecond = 1000.0 * (cpuAtClose - cpuAtOpen) / seconds / kLoadCalls;
  figures.residentKb = static_cast<double>(residentKb() - residentBefore) / kLoadCalls;
  figures.packetsPerSecond = static_cast<double>(packetsAtClose - packetsAtOpen) / seconds;
  return figures;
}

// Waits until every call is connected; false when one is not in time.
bool waitConnected(ModuleHost& host, const std::vector<uint32_t>& callIds) {
  return std::all_of(callIds.begin(), callIds.end(), [&host](uint32_t callId) {
    return host.events().waitForCall("connected", callId, nullptr, kWaitMs);
  });
}

bool waitEvents(BaresipPeer& peer, const std::string& type, int count) {
  for (int i = 0; i < count; ++i) {
    if (!peer.waitForEvent(type)) {
      return false;
    }
  }
  return true;
}

// The module with 20 calls to the callee, each playing the tone, in a
// process of its own as the calling baresip is (the bench runs itself with
// kOurLoadFlag): a process that had calls before keeps the memory and the
// thread stacks they used, and would grow less.
constexpr const char* kOurLoadFlag = "--our-load";

std::optional<LoadFigures> measureOurLoad(const Variant& variant, int calleePort,
                                          const std::string& tone) {
  auto host = startModule();
  const uint32_t accId = addAccount(*host, calleePort, variant, false);
  ::malloc_trim(0);
  const bench::ProcessUsage before = bench::usageOf(::getpid());
  std::vector<uint32_t> callIds(kLoadCalls);
  for (uint32_t& callId : callIds) {
    if (accId == 0 || host->call(accId, kCallee, &callId) != 0) {
      return std::nullopt;
    }
  }
  const bool connected = waitConnected(*host, callIds);
  for (uint32_t callId : callIds) {
    Call_PlayFile(host->module(), callId, tone.c_str(), 1, nullptr);
  }
  std::optional<LoadFigures> figures;
  if (connected) {
    figures = measureWindow(
        before.residentKb, [] { return bench::cpuSeconds(::getpid()); },
        [] { return bench::usageOf(::getpid()).residentKb; });
  }
  for (uint32_t callId : callIds) {
    Call_Bye(host->module(), callId);
  }
  for (uint32_t callId : callIds) {
    host->events().waitForCall("terminated", callId, nullptr, kWaitMs);
  }
  return figures;
}

// The process run with kOurLoadFlag VARIANT PORT TONE: prints the figures.
int runOurLoad(char** arguments) {
  const auto figures =
      measureOurLoad(kVariants[std::atoi(arguments[0])], std::atoi(arguments[1]), arguments[2]);
  if (figures) {
    std::printf("%f %f %f\n", figures->cpuMsPerSecond, figures->residentKb,
                figures->packetsPerSecond);
  }
  return figures ? 0 : 1;
}

std::optional<LoadFigures> ourLoad(BaresipPeer& callee, int variant, const std::string& tone) {
  std::istringstream printed(
      test_support::runForOutput({std::filesystem::read_symlink("/proc/self/exe"), kOurLoadFlag,
                                  std::to_string(variant), std::to_string(callee.sipPort()), tone},
                                 kWaitMs * 3));
  LoadFigures figures;
  const bool measured = static_cast<bool>(printed >> figures.cpuMsPerSecond >> figures.residentKb >>
                                          figures.packetsPerSecond);
  return waitEvents(callee, "CALL_CLOSED", kLoadCalls) && measured
             ? std::optional<LoadFigures>(figures)
             : std::nullopt;
}

// A fresh calling baresip with the same 20 calls to the callee.
std::optional<LoadFigures> baresipLoad(BaresipPeer& callee, const Variant& variant) {
  BaresipPeer caller(peerOptions("caller", variant, false));
  if (!caller.ready()) {
    return std::nullopt;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const bench::ProcessUsage before = bench::usageOf(caller.pid());
  for (int i = 0; i < kLoadCalls; ++i) {
    if (!caller.dial(callee.uri())) {
      return std::nullopt;
    }
  }
  std::optional<LoadFigures> figures;
  if (waitEvents(caller, "CALL_ESTABLISHED", kLoadCalls)) {
    const pid_t pid = caller.pid();
    figures = measureWindow(
        before.residentKb, [pid] { return bench::cpuSeconds(pid); },
        [pid] { return bench::usageOf(pid).residentKb; });
  }
  caller.stop();
  return waitEvents(callee, "CALL_CLOSED", kLoadCalls) ? figures : std::nullopt;
}

void reportLoad(benchmark::State& state, const std::string& side,
                const std::vector<LoadFigures>& rounds) {
  std::vector<double> cpu, memory, packets;
  for (const LoadFigures& figures : rounds) {
    cpu.push_back(figures.cpuMsPerSecond);
    memory.push_back(figures.residentKb);
    packets.push_back(figures.packetsPerSecond);
  }
  report(state, side + "_cpu_ms_per_s", cpu);
  report(state, side + "_rss_kb", memory);
  report(state, side + "_lo_pps", packets);
}

std::string temporaryDirectory() {
  char pattern[] = "/tmp/velto_bench_calls_XXXXXX";
  return ::mkdtemp(pattern) != nullptr ? pattern : "/tmp";
}

void load(benchmark::State& state) {
  const Variant& variant = kVariants[state.range(0)];
  const int rounds = static_cast<int>(state.range(1));
  const std::string dir = temporaryDirectory();
  // The same tone baresip sends. The module takes only files named .mp3;
  // the wrapper reads them by their content, WAV here.
  const std::string tone = dir + "/tone.mp3";
  test_support::writeToneWav(tone, kToneHz, kToneAmplitude, 48000, 30000);
  auto callee = startCalledPeer(peerOptions(kCallee, variant, false));
  if (!callee->ready()) {
    state.SkipWithError("baresip did not start");
    return;
  }
  for (auto _ : state) {
    std::vector<LoadFigures> ours;
    std::vector<LoadFigures> theirs;
    bool failed = false;
    const auto keep = [&failed](std::vector<LoadFigures>& side,
                                const std::optional<LoadFigures>& figures) {
      failed = failed || !figures;
      side.push_back(figures.value_or(LoadFigures()));
    };
    for (int round = 0; round < rounds && !failed; ++round) {
      interleave(
          round, [&] { keep(ours, ourLoad(*callee, static_cast<int>(state.range(0)), tone)); },
          [&] { keep(theirs, baresipLoad(*callee, variant)); });
    }
    if (failed) {
      state.SkipWithError("the calls were not set up or did not end");
      break;
    }
    reportLoad(state, "ours", ours);
    reportLoad(state, "baresip", theirs);
    noteLoad(state);
  }
  state.SetLabel(variant.name);
  std::filesystem::remove_all(dir);
}
BENCHMARK(load)
    ->ArgNames({"variant", "rounds"})
    ->ArgsProduct({{0, 1, 2, 3}, {5}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// ---- Mouth to ear -----------------------------------------------------------

long fileSize(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? static_cast<long>(info.st_size) : -1;
}

// baresip's recording of what it decodes, which it writes frame by frame as
// packets are decoded: how many frames it holds tells when each was heard.
class GrowingRecording {
 public:
  // Finds where the samples start; false when the recording is not there.
  bool open(const std::string& path) {
    mPath = path;
    for (int attempt = 0; attempt < 100; ++attempt) {
      const long size = fileSize(path);
      const test_support::WavAudio audio = test_support::readWav(path);
      if (audio.rate > 0 && size == fileSize(path)) {
        mBlockAlign = 2 * audio.channels;
        mDataStart = size - static_cast<long>(audio.frames()) * mBlockAlign;
        return true;
      }
    }
    return false;
  }
  long frames() const { return (fileSize(mPath) - mDataStart) / mBlockAlign; }
  // The first frame from `from` on whose level reaches `threshold`; -1 for none.
  long firstLoudFrame(long from, int threshold) const {
    const std::vector<int16_t> samples = test_support::readWav(mPath).mono();
    for (size_t i = static_cast<size_t>(std::max(0L, from)); i < samples.size(); ++i) {
      if (std::abs(samples[i]) >= threshold) {
        return static_cast<long>(i);
      }
    }
    return -1;
  }

 private:
  std::string mPath;
  long mDataStart = 0;
  int mBlockAlign = 2;
};

// Plays a 250 ms DTMF tone into the call and polls the peer's recording
// every millisecond; the time from Call_PlayTone until the recording holds
// the tone's first sample, in ms.
std::optional<double> timeTone(ModuleHost& host, uint32_t callId,
                               const GrowingRecording& recording) {
  // The tone's two sines reach 11,600 together; silence and codec noise
  // stay far below a sixth of that.
  constexpr int kThreshold = 2000;
  std::vector<std::pair<double, long>> growth;  // ms since the tone was asked for, frames held
  const long startFrames = recording.frames();
  const Clock::time_point asked = Clock::now();
  if (Call_PlayTone(host.module(), callId, "1", 250, nullptr) != 0) {
    return std::nullopt;
  }
  while (millisecondsSince(asked) < 600) {
    growth.emplace_back(millisecondsSince(asked), recording.frames());
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const long onset = recording.firstLoudFrame(startFrames, kThreshold);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));  // silence again
  for (const auto& [ms, frames] : growth) {
    if (onset >= 0 && frames > onset) {
      return ms;
    }
  }
  return std::nullopt;
}

void mouth_to_ear(benchmark::State& state) {
  const Variant& variant = kVariants[state.range(0)];
  BaresipOptions options = peerOptions(kCallee, variant, false);
  options.record = true;
  if (state.range(1) >= 0) {
    options.jitterBufferFrames =
        std::to_string(state.range(1)) + "-" + std::to_string(state.range(1) + 5);
  }
  auto callee = startCalledPeer(options);
  auto host = startModule();
  const uint32_t accId = addAccount(*host, callee->sipPort(), variant, false);
  uint32_t callId = 0;
  GrowingRecording recording;
  if (!callee->ready() || accId == 0 || host->call(accId, kCallee, &callId) != 0 ||
      !host->events().waitForCall("connected", callId, nullptr, kWaitMs) ||
      !callee->waitForRecording(1.0) || !recording.open(callee->recordingPath())) {
    state.SkipWithError("the call was not set up");
    return;
  }
  std::this_thread::sleep_for(kSettle);
  std::vector<double> delays;
  for (auto _ : state) {
    const auto ms = timeTone(*host, callId, recording);
    if (ms) {
      delays.push_back(*ms);
    }
  }
  report(state, "ms", delays);
  state.counters["heard"] = static_cast<double>(delays.size());
  noteLoad(state);
  state.SetLabel(variant.name);
}
// baresip ends its call where its 30 s tone file ends: the 20 tones of a
// second each fit in it.
BENCHMARK(mouth_to_ear)
    ->ArgNames({"variant", "jitter"})
    ->ArgsProduct({{0, 2}, {-1, 0, 1}})
    ->Iterations(20)
    ->Unit(benchmark::kSecond);

// ---- Wake-ups ----------------------------------------------------------------

// Context switches per second of the module with one call playing the tone.
std::optional<double> ourWakeups(BaresipPeer& callee, const std::string& tone) {
  auto host = startModule();
  const uint32_t accId = addAccount(*host, callee.sipPort(), kVariants[2], false);
  uint32_t callId = 0;
  if (accId == 0 || host->call(accId, kCallee, &callId) != 0 ||
      !host->events().waitForCall("connected", callId, nullptr, kWaitMs)) {
    return std::nullopt;
  }
  Call_PlayFile(host->module(), callId, tone.c_str(), 1, nullptr);
  std::this_thread::sleep_for(kSettle);
  const long before = bench::contextSwitches(::getpid(), ownThread());
  const Clock::time_point open = Clock::now();
  std::this_thread::sleep_for(kWindow);
  const double perSecond =
      static_cast<double>(bench::contextSwitches(::getpid(), ownThread()) - before) /
      (millisecondsSince(open) / 1000);
  Call_Bye(host->module(), callId);
  host->events().waitForCall("terminated", callId, nullptr, kWaitMs);
  return callee.waitForEvent("CALL_CLOSED") ? std::optional<double>(perSecond) : std::nullopt;
}

std::optional<double> baresipWakeups(BaresipPeer& callee) {
  BaresipPeer caller(peerOptions("caller", kVariants[2], false));
  if (!caller.ready() || !caller.dial(callee.uri()) || !caller.waitForEvent("CALL_ESTABLISHED")) {
    return std::nullopt;
  }
  std::this_thread::sleep_for(kSettle);
  const long before = bench::contextSwitches(caller.pid(), 0);
  const Clock::time_point open = Clock::now();
  std::this_thread::sleep_for(kWindow);
  const double perSecond = static_cast<double>(bench::contextSwitches(caller.pid(), 0) - before) /
                           (millisecondsSince(open) / 1000);
  caller.stop();
  return callee.waitForEvent("CALL_CLOSED") ? std::optional<double>(perSecond) : std::nullopt;
}

void wakeups(benchmark::State& state) {
  const int rounds = static_cast<int>(state.range(0));
  const std::string dir = temporaryDirectory();
  const std::string tone = dir + "/tone.mp3";
  test_support::writeToneWav(tone, kToneHz, kToneAmplitude, 48000, 30000);
  auto callee = startCalledPeer(peerOptions(kCallee, kVariants[2], false));
  for (auto _ : state) {
    std::vector<double> ours, theirs;
    bool failed = !callee->ready();
    for (int round = 0; round < rounds && !failed; ++round) {
      interleave(
          round,
          [&] {
            const auto perSecond = ourWakeups(*callee, tone);
            failed = failed || !perSecond;
            ours.push_back(perSecond.value_or(-1));
          },
          [&] {
            const auto perSecond = baresipWakeups(*callee);
            failed = failed || !perSecond;
            theirs.push_back(perSecond.value_or(-1));
          });
    }
    if (failed) {
      state.SkipWithError("a call was not set up or did not end");
      break;
    }
    report(state, "ours_per_s", ours);
    report(state, "baresip_per_s", theirs);
    noteLoad(state);
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(wakeups)->ArgNames({"rounds"})->Arg(3)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == kOurLoadFlag) {
    return runOurLoad(argv + 2);  // already in the bench's namespace
  }
  // Before any thread exists: every thread and peer started later lives in
  // the namespace. baresip's ICE gathers no loopback address; it gets one of
  // TEST-NET-2 on the namespace's loopback.
  const std::string whyNot = test_support::enterPrivateNetwork();
  if (!whyNot.empty() || !test_support::ip("addr add 198.51.100.1/32 dev lo")) {
    std::fprintf(stderr, "bench_calls: %s\n",
                 whyNot.empty() ? "no address for ICE" : whyNot.c_str());
    return 1;
  }
  bench::pinCallingThreadTo(cores().calling);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
