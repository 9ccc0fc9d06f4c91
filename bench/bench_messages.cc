// SIP MESSAGEs through kamailio on loopback: the module sends N MESSAGEs
// from a registered account to a SIPp sink registered at the same kamailio,
// keeping WINDOW under way, and counts them done at their message-sent
// events; SIPp sends the same MESSAGEs (same route, body and type) the same
// way in the same run, as the ceiling.
//
//   bench_messages [N=2000] [WINDOW=50] [ROUNDS=3]
//
// kamailio challenges every MESSAGE (407) and the module answers each
// challenge (the dialog layer sends no credentials before it is asked), so
// each SIPp call does the same: MESSAGE, 407, MESSAGE with credentials,
// 200. Printed per round, module first then SIPp (the other way round on
// even rounds): MESSAGEs per second of each, their ratio, and the
// MESSAGEs of the module that failed.
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "interop/ModuleHost.h"
#include "resiprocate/dum/Kamailio.hxx"
#include "support/ChildProcess.h"
#include "support/LoopbackPorts.h"
#include "support/Sipp.h"
#include "velto/vlto_rtc/mutex.h"

namespace {

using Clock = std::chrono::steady_clock;
using resip::test::Kamailio;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The message-sent events, counted on the callback thread.
struct Outcomes {
  vlto_rtc::Mutex mutex;
  std::condition_variable changed;
  int succeeded VLTO_GUARDED_BY(mutex) = 0;
  int failed VLTO_GUARDED_BY(mutex) = 0;

  int done() VLTO_REQUIRES(mutex) { return succeeded + failed; }
  // How many of the messages ended, once more than `seen` did or `wait`
  // ran out.
  int doneAfter(int seen, std::chrono::milliseconds wait) {
    vlto_rtc::MutexLock lock(mutex);
    lock.waitFor(changed, wait, [&]() VLTO_REQUIRES(mutex) { return done() > seen; });
    return done();
  }
};

Outcomes& outcomes() {
  static Outcomes counted;
  return counted;
}

void onMessageSent(uint32_t, VeltoBool success, const char*) {
  Outcomes& o = outcomes();
  vlto_rtc::MutexLock lock(o.mutex);
  (success ? o.succeeded : o.failed) += 1;
  o.changed.notify_all();
}

// The module's N MESSAGEs, WINDOW at a time; the seconds they took.
double runModule(velto_test::ModuleHost& host, uint32_t accId, int n, int window) {
  Outcomes& o = outcomes();
  {
    vlto_rtc::MutexLock lock(o.mutex);
    o.succeeded = o.failed = 0;
  }
  const auto start = Clock::now();
  int sent = 0;
  int done = 0;
  while (done < n && secondsSince(start) < 300) {
    while (sent < n && sent - done < window) {
      MsgData* msg = Msg_GetDefault();
      Msg_SetExtension(msg, "sink");
      Msg_SetAccountId(msg, accId);
      Msg_SetBody(msg, "hello from the bench");
      uint32_t msgId = 0;
      if (Message_Send(host.module(), msg, &msgId) != 0) {
        std::fprintf(stderr, "Message_Send failed\n");
        return -1;
      }
      ++sent;
      done = o.doneAfter(done, std::chrono::milliseconds(0));
    }
    done = o.doneAfter(done, std::chrono::milliseconds(100));
  }
  return secondsSince(start);
}

// SIPp's N MESSAGEs, one per call, WINDOW calls at a time; the seconds
// they took, negative when SIPp failed.
double runSipp(const Kamailio& kamailio, int n, int window) {
  test_support::ChildProcess::Options options;
  options.workDir = "/tmp";
  const int port = test_support::freePort(test_support::PortUse::Udp);
  const auto start = Clock::now();
  test_support::ChildProcess sipp({"sipp",
                                   "-sf",
                                   std::string(VELTO_BENCH_DATA_DIR) + "/message_challenged.xml",
                                   kamailio.hostPort(),
                                   "-i",
                                   "127.0.0.1",
                                   "-p",
                                   std::to_string(port),
                                   "-s",
                                   "sink",
                                   "-au",
                                   "sender",
                                   "-ap",
                                   Kamailio::password(),
                                   "-r",
                                   "100000",
                                   "-l",
                                   std::to_string(window),
                                   "-m",
                                   std::to_string(n),
                                   "-nostdin",
                                   "-timeout",
                                   "300",
                                   "-timeout_error",
                                   "-trace_err"},
                                  options);
  const int rc = sipp.waitForExit(300000);
  return rc == 0 ? secondsSince(start) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 2000;
  const int window = argc > 2 ? std::atoi(argv[2]) : 50;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;

  Kamailio::Options options;
  options.qop = "";  // as SIPp answers
  options.children = 4;
  options.sharedMemoryMb = 1024;
  options.memoryManager = "tlsf";
  Kamailio kamailio(options);
  if (!kamailio.ready()) {
    std::fprintf(stderr, "kamailio did not start\n");
    return 1;
  }
  auto sink = test_support::startSipp(std::string(VELTO_BENCH_DATA_DIR) + "/message_sink.xml", "u1",
                                      {"-m", "100000000", "-buff_size", "4194304"}, 3600);
  auto registration = test_support::startSipp(
      std::string(VELTO_TEST_DATA_DIR) + "/sipp/module/register_contact.xml", "u1",
      {kamailio.hostPort(), "-s", "sink", "-au", "sink", "-ap", Kamailio::password(), "-key",
       "contactport", std::to_string(sink.port)});
  if (!sink || !registration || registration.process->waitForExit(10000) != 0) {
    std::fprintf(stderr, "the SIPp sink did not register\n");
    return 1;
  }

  velto_test::ModuleHost host([](IniData* ini) { Ini_SetLogLevelFile(ini, 4); });
  uint32_t accId = 0;
  if (host.initResult() != 0 || host.addUdpAccount(kamailio.hostPort(), "sender", &accId) != 0 ||
      !host.events().waitForReg(accId, VELTO_REG_STATE_REGISTERED)) {
    std::fprintf(stderr, "the module's account did not register\n");
    return 1;
  }
  Callback_SetMessageSentState(host.module(), onMessageSent);

  std::printf("messages=%d window=%d\n", n, window);
  for (int round = 1; round <= rounds; ++round) {
    double moduleSeconds = 0;
    double sippSeconds = 0;
    if (round % 2 == 1) {
      moduleSeconds = runModule(host, accId, n, window);
      sippSeconds = runSipp(kamailio, n, window);
    } else {
      sippSeconds = runSipp(kamailio, n, window);
      moduleSeconds = runModule(host, accId, n, window);
    }
    if (moduleSeconds < 0 || sippSeconds < 0) {
      std::fprintf(stderr, "round %d failed\n", round);
      return 1;
    }
    int succeeded = 0;
    int failed = 0;
    {
      Outcomes& o = outcomes();
      vlto_rtc::MutexLock lock(o.mutex);
      succeeded = o.succeeded;
      failed = o.failed;
    }
    const double moduleRate = succeeded / moduleSeconds;
    const double sippRate = n / sippSeconds;
    std::printf("round %d: module %.0f MESSAGE/s (%d failed), SIPp %.0f MESSAGE/s, ratio %.2f\n",
                round, moduleRate, failed, sippRate, moduleRate / sippRate);
  }
  return 0;
}
