// A UAS on our SIP stack, for the comparison with SIPp's own UAS that
// bench/sipp/uas_bench.sh runs: it answers every INVITE with 200 and a
// minimal SDP, retransmits the 200 until its ACK comes (RFC 3261 section
// 13.3.1.4, as SIPp's UAS does), and answers every BYE with 200. There is
// no dialog layer: the stack thread and one transaction-user thread, as the
// product runs its stack and SIP processing threads, each on its own core
// when the process may use two.
//
//   uas_server PORT udp|tcp
//
// Listens on 127.0.0.1:PORT until SIGINT or SIGTERM. Once a second it
// prints "t=SECONDS answered=CALLS ended=CALLS rss_kb=KB" to standard output
// (totals since the start), which the script reads for the served rate
// and the memory held. The stack's warnings (such as when and why it turned
// to refusing new requests) go to standard error, each after the
// millisecond it was logged at. UAS_MAX_QUEUE_MS, when set, is the stack's bound on
// how long a new request may wait before it is answered 503.
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <queue>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "OwnCores.h"
#include "ResidentMemory.h"
#include "rutil/Logger.hxx"
#include "rutil/Timer.hxx"
#include "stack/EventStackThread.hxx"
#include "stack/GenericContents.hxx"
#include "stack/Helper.hxx"
#include "stack/SipMessage.hxx"
#include "stack/SipStack.hxx"
#include "stack/TransactionTimer.hxx"
#include "stack/TransactionUser.hxx"

namespace {

using namespace resip;

std::atomic<bool> gStop{false};

void onSignal(int /*signal*/) {
  gStop = true;
}

void logToStderr(int32_t /*level*/, std::string& text) {
  std::fprintf(stderr, "%llu %s\n", static_cast<unsigned long long>(Timer::getTimeMs()),
               text.c_str());
}

class UasTu : public TransactionUser {
 public:
  UasTu(SipStack& stack, int port)
      : mStack(stack),
        mContact("<sip:uas@127.0.0.1:" + Data(port) + ">"),
        // The body as ready bytes, as an application hands over a prepared
        // SDP: it is sent as it is.
        mSdp(HeaderFieldValue(kSdp, sizeof(kSdp) - 1), Mime("application", "sdp")) {}

  const Data& name() const override {
    static const Data kName("UasTu");
    return kName;
  }

  // The transaction user's thread: until stopped.
  void run() {
    while (!gStop) {
      std::unique_ptr<Message> msg = mFifo.getNext(static_cast<int>(msTillRetransmission()));
      if (auto* sip = dynamic_cast<SipMessage*>(msg.get())) {
        msg.release();
        handle(std::unique_ptr<SipMessage>(sip));
      }
      retransmitDue();
    }
  }

  uint64_t answered() const { return mAnswered; }
  uint64_t ended() const { return mEnded; }

 private:
  // An answered INVITE until its ACK: the 200 is made again from it for
  // each retransmission.
  struct Answered {
    std::unique_ptr<SipMessage> invite;
    Data toTag;
    uint32_t intervalMs;
    uint64_t giveUpMs;
  };
  using Due = std::pair<uint64_t, Data>;  // when, Call-ID

  void handle(std::unique_ptr<SipMessage> msg) {
    if (!msg->isRequest()) {
      return;
    }
    switch (msg->method()) {
      case INVITE:
        answer(std::move(msg));
        ++mAnswered;
        break;
      case BYE:
        mStack.send(Helper::makeResponse(*msg, 200), this);
        ++mEnded;
        break;
      case ACK:
        mAnswered200s.erase(msg->header(h_CallId).value());
        break;
      default:
        mStack.send(Helper::makeResponse(*msg, 501), this);
        break;
    }
  }

  void answer(std::unique_ptr<SipMessage> invite) {
    std::unique_ptr<SipMessage> ok = Helper::makeResponse(*invite, 200);
    const Data toTag = ok->header(h_To).param(p_tag);
    ok->header(h_Contacts).push_back(mContact);
    ok->setContents(&mSdp);
    mStack.send(std::move(ok), this);
    const uint64_t now = Timer::getTimeMs();
    const Data callId = invite->header(h_CallId).value();
    mDue.emplace(now + TransactionTimer::T1, callId);
    mAnswered200s[callId] =
        Answered{std::move(invite), toTag, TransactionTimer::T1, now + 64 * TransactionTimer::T1};
  }

  void send200(const SipMessage& invite, const Data& toTag) {
    std::unique_ptr<SipMessage> ok = Helper::makeResponse(invite, 200);
    ok->header(h_To).param(p_tag) = toTag;
    ok->header(h_Contacts).push_back(mContact);
    ok->setContents(&mSdp);
    mStack.send(std::move(ok), this);
  }

  uint32_t msTillRetransmission() const {
    if (mDue.empty()) {
      return 100;
    }
    const uint64_t now = Timer::getTimeMs();
    return mDue.top().first <= now ? 0 : static_cast<uint32_t>(mDue.top().first - now);
  }

  void retransmitDue() {
    const uint64_t now = Timer::getTimeMs();
    while (!mDue.empty() && mDue.top().first <= now) {
      const Data callId = mDue.top().second;
      mDue.pop();
      const auto it = mAnswered200s.find(callId);
      if (it == mAnswered200s.end()) {
        continue;  // acknowledged
      }
      Answered& answered = it->second;
      if (now >= answered.giveUpMs) {
        mAnswered200s.erase(it);
        continue;
      }
      send200(*answered.invite, answered.toTag);
      answered.intervalMs = std::min(2 * answered.intervalMs, TransactionTimer::T2.load());
      mDue.emplace(now + answered.intervalMs, callId);
    }
  }

  static constexpr char kSdp[] =
      "v=0\r\n"
      "o=uas 1 1 IN IP4 127.0.0.1\r\n"
      "s=-\r\n"
      "c=IN IP4 127.0.0.1\r\n"
      "t=0 0\r\n"
      "m=audio 6000 RTP/AVP 0\r\n"
      "a=rtpmap:0 PCMU/8000\r\n";

  SipStack& mStack;
  const NameAddr mContact;
  const GenericContents mSdp;
  std::map<Data, Answered> mAnswered200s;
  std::priority_queue<Due, std::vector<Due>, std::greater<Due>> mDue;
  std::atomic<uint64_t> mAnswered{0};
  std::atomic<uint64_t> mEnded{0};
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s PORT udp|tcp\n", argv[0]);
    return 2;
  }
  const int port = std::atoi(argv[1]);
  const TransportType type = std::string(argv[2]) == "tcp" ? TCP : UDP;
  stackLogLevel = Log::Warning;
  setLogCallback(logToStderr);
  signal(SIGINT, onSignal);
  signal(SIGTERM, onSignal);

  FdPollGrp pollGrp;
  EventThreadInterruptor interruptor(pollGrp);
  SipStack stack(nullptr, pollGrp, &interruptor);
  if (const char* ms = std::getenv("UAS_MAX_QUEUE_MS")) {
    stack.setMaxQueueTimeMs(static_cast<uint32_t>(std::atoi(ms)));
  }
  UasTu tu(stack, port);
  stack.registerTransactionUser(tu);
  // UAS_TRANSPORT_THREAD=1: the transport runs on a thread of its own. It
  // is started here, before the other threads are pinned, so that it may
  // run on either core.
  const char* ownThread = std::getenv("UAS_TRANSPORT_THREAD");
  const unsigned flags =
      ownThread != nullptr && std::string(ownThread) == "1" ? RESIP_TRANSPORT_FLAG_OWNTHREAD : 0;
  Transport* transport = stack.addTransport(type, port, V4, SipStack::StunDisabled, "127.0.0.1",
                                            Data::Empty, Data::Empty, BaseSecurity::SSLv23, flags);
  // The caller's bursts must not overflow the default socket buffer.
  transport->setRcvBufLen(4 * 1024 * 1024);
  EventStackThread stackThread(stack, interruptor, pollGrp);
  std::thread tuThread;
  bench::startOnOwnCores({[&stackThread] { stackThread.run(); },
                          [&tuThread, &tu] { tuThread = std::thread([&tu] { tu.run(); }); }});

  const auto start = std::chrono::steady_clock::now();
  while (!gStop) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    std::printf("t=%lld answered=%llu ended=%llu rss_kb=%ld\n",
                static_cast<long long>(seconds.count()),
                static_cast<unsigned long long>(tu.answered()),
                static_cast<unsigned long long>(tu.ended()), bench::residentKb());
    std::fflush(stdout);
  }
  tuThread.join();
  stackThread.shutdown();
  stackThread.join();
  return 0;
}
