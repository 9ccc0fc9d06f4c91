// The module as a host lives it, against kamailio on loopback (registrar
// with digest authentication, the project's test configuration):
//
//   bench_module     Google Benchmark run:
//     register_udp    Module_Initialize until the account's registered event
//                     (initialise, Account_Add, REGISTER, 401, REGISTER, 200)
//     unregister_udp  Account_Unregister until its removed event
//     idle_module     an initialised module with a registered account left
//                     alone: its threads, the memory it holds (RSS growth over
//                     the process before initialise) and how often its
//                     threads wake (context switches of every thread but the
//                     bench's own, per minute)
//
// Each iteration of the timings is a whole initialise ... uninitialise
// cycle; the times are the manual ones Google Benchmark reports.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <malloc.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "ResidentMemory.h"
#include "interop/ModuleHost.h"
#include "resiprocate/dum/Kamailio.hxx"
#include "support/LoopbackPorts.h"

namespace {

using Clock = std::chrono::steady_clock;
using resip::test::Kamailio;
using velto_test::ModuleHost;

Kamailio& kamailio() {
  static Kamailio server;
  return server;
}

AccData* udpAccount(const char* user) {
  return velto_test::accountFor(
      kamailio().hostPort(), user, VELTO_TRANSPORT_UDP,
      static_cast<uint16_t>(test_support::freePort(test_support::PortUse::Udp)));
}

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void register_udp(benchmark::State& state) {
  if (!kamailio().ready()) {
    state.SkipWithError("kamailio did not start");
    return;
  }
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    ModuleHost host;
    uint32_t accId = 0;
    if (host.initResult() != 0 || Account_Add(host.module(), udpAccount("alice"), &accId) != 0 ||
        !host.events().waitForReg(accId, VELTO_REG_STATE_REGISTERED)) {
      state.SkipWithError("alice did not register");
      return;
    }
    state.SetIterationTime(secondsSince(start));
  }
}
BENCHMARK(register_udp)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

void unregister_udp(benchmark::State& state) {
  if (!kamailio().ready()) {
    state.SkipWithError("kamailio did not start");
    return;
  }
  for (auto _ : state) {
    ModuleHost host;
    uint32_t accId = 0;
    if (host.initResult() != 0 || Account_Add(host.module(), udpAccount("bob"), &accId) != 0 ||
        !host.events().waitForReg(accId, VELTO_REG_STATE_REGISTERED)) {
      state.SkipWithError("bob did not register");
      return;
    }
    const Clock::time_point start = Clock::now();
    if (Account_Unregister(host.module(), accId) != 0 ||
        !host.events().waitForReg(accId, VELTO_REG_STATE_REMOVED)) {
      state.SkipWithError("bob was not removed");
      return;
    }
    state.SetIterationTime(secondsSince(start));
  }
}
BENCHMARK(unregister_udp)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

// The process's threads and their context switches, the calling thread's
// own left out.
struct ThreadCensus {
  int threads = 0;
  long switches = 0;
};

ThreadCensus takeCensus() {
  ThreadCensus census;
  const std::string own = std::to_string(syscall(SYS_gettid));
  DIR* tasks = opendir("/proc/self/task");
  while (dirent* entry = readdir(tasks)) {
    const std::string tid = entry->d_name;
    if (tid == "." || tid == "..") {
      continue;
    }
    ++census.threads;
    if (tid == own) {
      continue;
    }
    std::ifstream status("/proc/self/task/" + tid + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
          line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
        census.switches += std::stol(line.substr(line.find(':') + 1));
      }
    }
  }
  closedir(tasks);
  return census;
}

void idle_module(benchmark::State& state) {
  if (!kamailio().ready()) {
    state.SkipWithError("kamailio did not start");
    return;
  }
  const std::chrono::seconds window(state.range(0));
  for (auto _ : state) {
    malloc_trim(0);
    const ThreadCensus before = takeCensus();
    const long rssBefore = bench::residentKb();
    ModuleHost host;
    uint32_t accId = 0;
    if (host.initResult() != 0 || Account_Add(host.module(), udpAccount("carol"), &accId) != 0 ||
        !host.events().waitForReg(accId, VELTO_REG_STATE_REGISTERED)) {
      state.SkipWithError("carol did not register");
      return;
    }
    // What registering left to do (the answer's processing) is over before
    // the window opens. What still wakes in it are timers that fall due: the
    // REGISTER transaction's end (T4 after its answer) and the UDP keep-alive
    // every 30 s.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const ThreadCensus idleStart = takeCensus();
    std::this_thread::sleep_for(window);
    const ThreadCensus idleEnd = takeCensus();
    malloc_trim(0);
    state.counters["threads"] = idleEnd.threads - before.threads;
    state.counters["rss_kb"] = static_cast<double>(bench::residentKb() - rssBefore);
    state.counters["wakeups_per_min"] = static_cast<double>(idleEnd.switches - idleStart.switches) *
                                        60.0 / static_cast<double>(window.count());
  }
}
BENCHMARK(idle_module)->Arg(30)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
