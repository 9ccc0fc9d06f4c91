#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "rutil/AsyncProcessHandler.hxx"
#include "rutil/Fifo.hxx"
#include "stack/OverloadGate.hxx"
#include "stack/TimerQueue.hxx"
#include "stack/TransactionMap.hxx"
#include "stack/TransactionMessage.hxx"
#include "stack/TransportSelector.hxx"
#include "velto/vlto_rtc/thread_checker.h"

namespace resip {

class DetermineSourceInterface;
class DnsInterface;
class DnsResultSink;
class SourceInterfaceCompletion;
class SipMessage;
class TransactionState;
class TransactionUser;
class TuSelector;

// The transaction layer: the state-machine queue that SIP messages from the
// wire and from the transaction users, transport notices and timers pass
// through, the client and server transactions, the transaction timers and
// the transport selector. Everything runs on the stack thread; send and the
// requests below may be called from any thread (they only queue).
class TransactionController {
 public:
  // tuSelector and dns are not owned and outlive the controller. interruptor
  // (may be null, not owned) is told whenever something is queued.
  TransactionController(TuSelector& tuSelector, DnsInterface& dns,
                        AsyncProcessHandler* interruptor);
  ~TransactionController();
  TransactionController(const TransactionController&) = delete;
  TransactionController& operator=(const TransactionController&) = delete;

  // Any thread: a request or response from a transaction user.
  void send(std::unique_ptr<SipMessage> msg);
  // Any thread: a keep-alive ping to the destination's existing flow.
  void sendKeepAlive(const Tuple& destination);
  // Any thread: close every connection of every non-UDP transport.
  void closeAllTcpTlsConn();
  // Any thread: remove a transport, or close all its connections; the
  // completion (may be null) then goes to the transaction user it names.
  void removeTransport(TransportKey key, std::unique_ptr<Message> completion);
  void closeTcpConnTransport(TransportKey key, std::unique_ptr<Message> completion);
  // Any thread: find the local address towards the completion's target (see
  // DetermineSourceInterface).
  void determineSourceInterface(std::unique_ptr<SourceInterfaceCompletion> completion);

  // Any thread: begins the orderly shutdown. New requests of the TUs fail
  // with 503 at once and new requests from the wire are answered 503; the
  // transactions under way end as usual (those still waiting after 64*T1
  // are dropped), and then every TU gets a ShutdownMessage.
  void shutdown() { mShuttingDown = true; }
  bool isShuttingDown() const { return mShuttingDown; }

  // Any thread: how long a new request from the wire may have waited, in
  // its socket and in the stack's queue, or its TU's queue may fall behind,
  // before the stack answers it 503 instead of starting it (0: never).
  void setMaxQueueTimeMs(uint32_t ms) { mOverloadGate.setMaxQueueTimeMs(ms); }
  // Stack thread: the gate that sheds new requests under overload.
  OverloadGate& overloadGate() { return mOverloadGate; }

  // Stack thread: one pass over queued messages, timers and transports.
  void process();
  // Milliseconds until process has work (0: now).
  uint32_t getTimeTillNextProcessMS() const;
  // Stack thread, from the timer queue: a transaction timer fell due.
  void fireTimer(const TransactionTimer& timer);

  Fifo<TransactionMessage>& getStateMachineFifo() { return mStateMacFifo; }
  TransportSelector& transportSelector() { return mTransportSelector; }
  TuSelector& tuSelector() { return mTuSelector; }
  // Stack thread: msg to its TU, as TuSelector::add. Within a pass the TU's
  // thread is woken once, when the pass has handled its messages and
  // timers, rather than once per message: each wake is a system call.
  void postToTu(std::unique_ptr<Message> msg);
  TransactionTimerQueue& timerQueue() { return mTimers; }

  TransactionMap& clientTransactions() { return mClientTransactions; }
  TransactionMap& serverTransactions() { return mServerTransactions; }
  // A client transaction that failed over lives on under a new key; this maps
  // the key its transaction user knows to the current one.
  std::unordered_map<Data, Data>& failedOverKeys() { return mFailedOverKeys; }
  // Requests sent outside any transaction (the ACK of a 2xx) while the DNS
  // resolves their next hop, by a number of their own.
  using StatelessSends = std::unordered_map<uint64_t, std::unique_ptr<DnsResultSink>>;
  StatelessSends& statelessSends() { return mStatelessSends; }
  uint64_t nextStatelessSendId() { return ++mLastStatelessSendId; }
  // Source-interface requests waiting for the DNS are kept here until they
  // end themselves; the controller's end takes those left along.
  void keepSourceLookup(std::unique_ptr<DetermineSourceInterface> lookup);
  void endSourceLookup(const DetermineSourceInterface& lookup);
  size_t getNumClientTransactions() const { return mClientTransactions.size(); }
  size_t getNumServerTransactions() const { return mServerTransactions.size(); }

 private:
  // The messages and timers of one pass; the TUs posted to are woken at
  // its end.
  void runPass();
  void wakeTusPostedTo();
  void dispatch(std::unique_ptr<TransactionMessage> msg);
  // How long the oldest message of mBatch from the wire waited (0: none).
  uint64_t batchQueueWaitMs() const;
  void continueShutdown();
  bool hasWorkLeft() const;

  // Messages handled per pass, so that timers and sockets get their turn.
  static constexpr size_t kMaxMessagesPerPass = 256;

  TuSelector& mTuSelector;
  Fifo<TransactionMessage> mStateMacFifo;
  Fifo<TransactionMessage>::Messages mBatch;  // one pass's messages, kept for its room
  TransactionTimerQueue mTimers;
  TransportSelector mTransportSelector;
  TransactionMap mClientTransactions;
  TransactionMap mServerTransactions;
  std::unordered_map<Data, Data> mFailedOverKeys;
  StatelessSends mStatelessSends;
  uint64_t mLastStatelessSendId = 0;
  std::unordered_map<const DetermineSourceInterface*, std::unique_ptr<DetermineSourceInterface>>
      mSourceLookups;
  std::atomic<bool> mShuttingDown{false};
  OverloadGate mOverloadGate{mServerTransactions, mTuSelector};
  uint64_t mShutdownDeadlineMs = 0;  // 0: not yet begun on the stack thread
  bool mShutdownReported = false;
  // The stack thread, bound by the first pass.
  vlto_rtc::ThreadChecker mStackThread;
  bool mInPass VLTO_GUARDED_BY(mStackThread) = false;
  // Posted to in this pass, not yet woken. Each stays registered (and
  // alive) while the stack posts to it.
  std::vector<TransactionUser*> mTusToWake VLTO_GUARDED_BY(mStackThread);
};

}  // namespace resip
