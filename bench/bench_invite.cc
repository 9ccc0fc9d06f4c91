// Calls through the dialog layer as UAS: a dialog usage manager on its own
// stack (stack thread plus the manager's thread, as in the product) answers
// every INVITE with 200 and an SDP answer, takes the ACK and the BYE. SIPp
// is the caller (bench/sipp/uac_call.xml); bench/invite_vs_sipp.sh runs it
// side by side with SIPp UAC against SIPp UAS, pinned to cores.
//
//   bench_invite PORT [--calls N] [--heap-at K] [--rss-after S,...]
//     Answers on 127.0.0.1:PORT (UDP) until N calls have ended (default:
//     until SIGTERM), then prints the calls, the time from the first INVITE
//     to the last BYE and the calls per second. With --heap-at K it prints
//     the heap held per call when K calls are up at once, and again when
//     the transactions of their INVITEs have ended (64*T1 later). With
//     --rss-after it prints the resident memory before the first call, its
//     peak, and S1, S2, ... seconds after the last call ended (the process
//     idles until then), each but the peak with glibc's heap in use and
//     free (bench/idle_memory.sh); calls the stack refused under load do
//     not end here, so the burst is over once no call ended for 2 s.
#include <malloc.h>
#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "OwnCores.h"
#include "ResidentMemory.h"
#include "dum/DialogUsageManager.hxx"
#include "dum/InviteSessionHandler.hxx"
#include "dum/MasterProfile.hxx"
#include "dum/ServerInviteSession.hxx"
#include "rutil/Logger.hxx"
#include "stack/EventStackThread.hxx"
#include "stack/EventThreadInterruptor.hxx"
#include "stack/SdpContents.hxx"
#include "stack/SipStack.hxx"
#include "stack/TransactionTimer.hxx"

namespace {

using namespace resip;

std::atomic<bool> gStop{false};

void onSignal(int) {
  gStop = true;
}

using Clock = std::chrono::steady_clock;

// Answers every call at once and counts them.
class Answerer : public InviteSessionHandler {
 public:
  Answerer()
      : mAnswer(Contents::createContents(
            SdpContents::getStaticType(),
            "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
            "m=audio 40000 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\na=sendrecv\r\n")) {}

  size_t up() const { return mConfirmed - mEnded; }
  size_t started() const { return mStarted; }
  size_t confirmed() const { return mConfirmed; }
  size_t ended() const { return mEnded; }
  Clock::time_point first() const { return mFirst; }
  Clock::time_point last() const { return mLast; }

  void onNewSession(ServerInviteSessionHandle, InviteSession::OfferAnswerType,
                    const SipMessage&) override {
    if (mStarted++ == 0) {
      mFirst = Clock::now();
    }
  }
  void onOffer(InviteSessionHandle h, const SipMessage&, const SdpContents&) override {
    h->provideAnswer(*mAnswer);
    if (auto* server = dynamic_cast<ServerInviteSession*>(h.get()); server && server->isEarly()) {
      server->accept();
    }
  }
  void onConnectedConfirmed(InviteSessionHandle, const SipMessage&) override { ++mConfirmed; }
  void onTerminated(InviteSessionHandle, TerminatedReason, const SipMessage*) override {
    ++mEnded;
    mLast = Clock::now();
  }

  // Not used by a callee that only answers.
  void onNewSession(ClientInviteSessionHandle, InviteSession::OfferAnswerType,
                    const SipMessage&) override {}
  void onFailure(ClientInviteSessionHandle, const SipMessage&) override {}
  void onEarlyMedia(ClientInviteSessionHandle, const SipMessage&, const SdpContents&) override {}
  void onProvisional(ClientInviteSessionHandle, const SipMessage&) override {}
  void onConnected(ClientInviteSessionHandle, const SipMessage&) override {}
  void onConnected(InviteSessionHandle, const SipMessage&) override {}
  void onForkDestroyed(ClientInviteSessionHandle) override {}
  void onRedirected(ClientInviteSessionHandle, const SipMessage&) override {}
  void onAnswer(InviteSessionHandle, const SipMessage&, const SdpContents&) override {}
  void onOfferRequired(InviteSessionHandle h, const SipMessage&) override { h->reject(488); }
  void onOfferRejected(InviteSessionHandle, const SipMessage*) override {}
  void onInfo(InviteSessionHandle h, const SipMessage&) override { h->rejectNIT(); }
  void onInfoSuccess(InviteSessionHandle, const SipMessage&) override {}
  void onInfoFailure(InviteSessionHandle, const SipMessage&) override {}
  void onMessage(InviteSessionHandle h, const SipMessage&) override { h->rejectNIT(); }
  void onMessageSuccess(InviteSessionHandle, const SipMessage&) override {}
  void onMessageFailure(InviteSessionHandle, const SipMessage&) override {}
  void onRefer(InviteSessionHandle, ServerSubscriptionHandle, const SipMessage&) override {}
  void onReferNoSub(InviteSessionHandle h, const SipMessage&) override { h->rejectReferNoSub(603); }
  void onReferRejected(InviteSessionHandle, const SipMessage&) override {}
  void onReferAccepted(InviteSessionHandle, ClientSubscriptionHandle, const SipMessage&) override {}

 private:
  std::unique_ptr<Contents> mAnswer;
  size_t mStarted = 0;
  size_t mConfirmed = 0;
  size_t mEnded = 0;
  Clock::time_point mFirst;
  Clock::time_point mLast;
};

struct Options {
  int port = 0;
  size_t calls = 0;
  size_t heapAt = 0;
  std::vector<int> rssAfterSeconds;
};

std::vector<int> parseSeconds(const char* list) {
  std::vector<int> seconds;
  std::istringstream in(list);
  std::string item;
  while (std::getline(in, item, ',')) {
    seconds.push_back(std::atoi(item.c_str()));
  }
  return seconds;
}

bool parse(int argc, char** argv, Options& options) {
  if (argc < 2) {
    return false;
  }
  options.port = std::atoi(argv[1]);
  for (int i = 2; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--calls") == 0) {
      options.calls = std::strtoul(argv[i + 1], nullptr, 10);
    } else if (std::strcmp(argv[i], "--heap-at") == 0) {
      options.heapAt = std::strtoul(argv[i + 1], nullptr, 10);
    } else if (std::strcmp(argv[i], "--rss-after") == 0) {
      options.rssAfterSeconds = parseSeconds(argv[i + 1]);
    } else {
      return false;
    }
  }
  return options.port > 0;
}

void printHeap(const char* when, size_t baseline, size_t calls) {
  const size_t now = mallinfo2().uordblks;
  std::printf("heap %s: %zu calls up, %.0f bytes per call\n", when, calls,
              static_cast<double>(now - baseline) / static_cast<double>(calls));
  std::fflush(stdout);
}

// Once N calls have ended; with --rss-after also once no call has ended
// for two seconds: calls the stack turned away under load never reach the
// manager.
bool burstOver(const Answerer& answerer, const Options& options) {
  if (options.calls != 0 && answerer.ended() >= options.calls) {
    return true;
  }
  return !options.rssAfterSeconds.empty() && answerer.ended() > 0 &&
         Clock::now() - answerer.last() > std::chrono::seconds(2);
}

void printResident(const char* when, long kb) {
  const struct mallinfo2 heap = mallinfo2();
  std::printf("rss %s: %ld kB (heap in use %zu kB, free %zu kB)\n", when, kb, heap.uordblks / 1024,
              heap.fordblks / 1024);
  std::fflush(stdout);
}

long peakResidentKb() {
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: bench_invite PORT [--calls N] [--heap-at K] [--rss-after S,...]\n");
    return 2;
  }
  stackLogLevel = Log::None;
  ::signal(SIGTERM, onSignal);
  ::signal(SIGINT, onSignal);

  FdPollGrp pollGrp;
  EventThreadInterruptor interruptor(pollGrp);
  SipStack stack(nullptr, pollGrp, &interruptor);
  Transport* transport =
      stack.addTransport(UDP, options.port, V4, SipStack::StunDisabled, "127.0.0.1");
  // A burst of calls must not overflow the default socket buffer.
  transport->setRcvBufLen(4 * 1024 * 1024);
  DialogUsageManager dum(stack);
  Answerer answerer;
  dum.setInviteSessionHandler(&answerer);
  EventStackThread stackThread(stack, interruptor, pollGrp);
  // The manager runs on this thread.
  bench::startOnOwnCores({[&stackThread] { stackThread.run(); }, [] {}});

  // The heap of an idle manager: what calls add comes on top.
  const size_t baseline = mallinfo2().uordblks;
  if (!options.rssAfterSeconds.empty()) {
    printResident("idle before the calls", bench::residentKb());
  }
  bool heapPrinted = false;
  Clock::time_point heapAt;
  while (!gStop && !burstOver(answerer, options)) {
    dum.process(50);
    if (options.heapAt != 0 && !heapPrinted && answerer.up() >= options.heapAt) {
      printHeap("with their INVITE transactions", baseline, answerer.up());
      heapPrinted = true;
      heapAt = Clock::now();
    }
    const auto transactionsGone =
        std::chrono::milliseconds(uint64_t(TransactionTimer::T1) * 64 + 2000);
    if (heapPrinted && heapAt != Clock::time_point() && Clock::now() - heapAt > transactionsGone) {
      printHeap("after their INVITE transactions", baseline, answerer.up());
      heapAt = Clock::time_point();
    }
  }
  // The answers to the last BYEs are still on their way to the stack thread.
  const auto drained = Clock::now() + std::chrono::milliseconds(500);
  while (!gStop && Clock::now() < drained) {
    dum.process(50);
  }
  const double seconds = std::chrono::duration<double>(answerer.last() - answerer.first()).count();
  std::printf("calls %zu in %.3f s: %.0f calls/s (%zu started, %zu confirmed)\n", answerer.ended(),
              seconds, seconds > 0 ? static_cast<double>(answerer.ended()) / seconds : 0.0,
              answerer.started(), answerer.confirmed());
  std::fflush(stdout);
  if (!options.rssAfterSeconds.empty()) {
    std::printf("rss at the peak: %ld kB\n", peakResidentKb());
  }
  for (int after : options.rssAfterSeconds) {
    const auto due = answerer.last() + std::chrono::seconds(after);
    while (!gStop && Clock::now() < due) {
      dum.process(50);
    }
    const std::string when = std::to_string(after) + " s after the last call";
    printResident(when.c_str(), bench::residentKb());
  }
  stackThread.shutdown();
  stackThread.join();
  return 0;
}
