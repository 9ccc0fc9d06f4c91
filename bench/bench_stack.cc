// Transactions through the SIP stack on loopback: a client stack sends
// OPTIONS over UDP to a server stack in the same process, whose transaction
// user answers 200; each side runs its own stack thread, as in the product.
//
//   bench_stack      Google Benchmark run: transactions per second for a
//                    window of outstanding requests, and the heap held per
//                    live client transaction.
// Whole calls against SIPp's own UAS, with SIPp as the caller:
//   bench/sipp/uas_bench.sh
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <memory>
#include <thread>

#include "rutil/Logger.hxx"
#include "stack/EventStackThread.hxx"
#include "stack/Helper.hxx"
#include "stack/SipMessage.hxx"
#include "stack/SipStack.hxx"
#include "stack/TransactionUser.hxx"

namespace {

using namespace resip;

class BenchTu : public TransactionUser {
 public:
  const Data& name() const override {
    static const Data kName("BenchTu");
    return kName;
  }
  std::unique_ptr<SipMessage> nextSip(int ms) {
    std::unique_ptr<Message> msg = mFifo.getNext(ms);
    if (auto* sip = dynamic_cast<SipMessage*>(msg.get())) {
      msg.release();
      return std::unique_ptr<SipMessage>(sip);
    }
    return nullptr;
  }
};

// A stack with one UDP transport on 127.0.0.1 and its own thread.
struct BenchStack {
  BenchStack() : interruptor(pollGrp), stack(nullptr, pollGrp, &interruptor) {
    stack.registerTransactionUser(tu);
    transport = stack.addTransport(UDP, 0, V4, SipStack::StunDisabled, "127.0.0.1");
    // A burst of a full window must not overflow the default socket buffer.
    transport->setRcvBufLen(4 * 1024 * 1024);
    thread = std::make_unique<EventStackThread>(stack, interruptor, pollGrp);
    thread->run();
  }
  ~BenchStack() { thread.reset(); }

  FdPollGrp pollGrp;
  EventThreadInterruptor interruptor;
  SipStack stack;
  BenchTu tu;
  Transport* transport;
  std::unique_ptr<EventStackThread> thread;
};

// The server side: answers every request with 200 until stopped.
class Answerer {
 public:
  explicit Answerer(BenchStack& server) : mServer(server) {
    mThread = std::thread([this] {
      while (!mStop) {
        if (std::unique_ptr<SipMessage> request = mServer.tu.nextSip(20)) {
          mServer.stack.send(Helper::makeResponse(*request, 200), &mServer.tu);
        }
      }
    });
  }
  ~Answerer() {
    mStop = true;
    mThread.join();
  }

 private:
  BenchStack& mServer;
  std::atomic<bool> mStop{false};
  std::thread mThread;
};

std::unique_ptr<SipMessage> makeOptions(int port) {
  return Helper::makeRequest(NameAddr("<sip:bench@127.0.0.1:" + Data(port) + ">"),
                             NameAddr("<sip:client@127.0.0.1>"), OPTIONS);
}

void BM_StackTransactionsUdp(benchmark::State& state) {
  stackLogLevel = Log::None;
  const int window = static_cast<int>(state.range(0));
  BenchStack client;
  BenchStack server;
  Answerer answerer(server);
  const int serverPort = server.transport->port();
  int64_t completed = 0;
  int64_t lost = 0;
  for (auto _ : state) {
    for (int i = 0; i < window; ++i) {
      client.stack.send(makeOptions(serverPort), &client.tu);
    }
    for (int i = 0; i < window; ++i) {
      if (client.tu.nextSip(5000)) {
        ++completed;
      } else {
        ++lost;
      }
    }
  }
  state.SetItemsProcessed(completed);
  state.counters["lost"] = static_cast<double>(lost);
}
BENCHMARK(BM_StackTransactionsUdp)->Arg(1)->Arg(64)->Arg(512)->UseRealTime();

// Heap held per live client transaction: requests to a port that never
// answers keep their transactions alive (Timer F is 32 s).
void BM_StackMemoryPerClientTransaction(benchmark::State& state) {
  stackLogLevel = Log::None;
  const int count = static_cast<int>(state.range(0));
  for (auto _ : state) {
    BenchStack client;
    const int silentPort = 9;  // discard: nobody answers on loopback
    const size_t before = mallinfo2().uordblks;
    for (int i = 0; i < count; ++i) {
      client.stack.send(makeOptions(silentPort), &client.tu);
    }
    while (client.stack.getTransactionController().getNumClientTransactions() <
           static_cast<size_t>(count)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const size_t after = mallinfo2().uordblks;
    state.counters["bytes_per_transaction"] =
        static_cast<double>(after - before) / static_cast<double>(count);
  }
}
BENCHMARK(BM_StackMemoryPerClientTransaction)->Arg(2000)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
