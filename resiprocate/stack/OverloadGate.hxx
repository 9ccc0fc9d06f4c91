#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "rutil/Data.hxx"
#include "stack/TransactionMap.hxx"

namespace resip {

class RequestPreParse;
class TuSelector;
class Tuple;

// Tells a standing queue from a passing one: judged on each message the
// stack takes, with how long it waited, it reports a standing queue once
// every message for standingMs waited longer than targetMs without the
// queue running empty between them (a socket read empty, or a message that
// arrived after the one before was taken) and the wait did not shrink over
// that span; from then on until a message waits targetMs or less. A burst,
// one late message (a stall, a connection that waited to be accepted) or a
// backlog being worked off is no standing queue; a load beyond what the
// stack can do is, well before waits reach T1 and the peers retransmit.
// Owned by one thread.
class StandingQueue {
 public:
  bool note(uint64_t nowMs, uint64_t waitedMs, uint64_t targetMs, uint64_t standingMs);
  // A socket was read empty: no standing queue, whatever waited before.
  void noteDrained() { mAbove = false; }

 private:
  void startSpan(uint64_t nowMs, uint64_t waitedMs);

  bool mAbove = false;  // the latest message waited longer than the target
  bool mStanding = false;
  // The span judged next: when it started and the wait then.
  uint64_t mSpanStartMs = 0;
  uint64_t mSpanStartWaitMs = 0;
  uint64_t mLastNoteMs = 0;
};

// Sheds new work while the stack is overloaded (RFC 3261 section 21.5.4):
// the stack counts as overloaded while what arrives waits longer than a
// bound before it is handled, in its socket and the stack's queue, or
// before a transaction user takes it, while a standing queue holds what
// arrives for a quarter of that bound or longer, and while a datagram
// socket's receive buffer is nearly full. A new request out of a
// dialog is then answered 503 with Retry-After from a pre-parse of its
// bytes, before a message or a transaction is built of it, and the ACK of
// that answer is dropped unread; retransmissions of requests under way and
// requests within dialogs (a BYE ends work under way) still go through.
// Requests the pre-parse cannot read take the full path, where the
// transaction layer answers them 503 itself. The transaction controller
// owns the gate; the transports ask it about what they receive. Stack
// thread, except setMaxQueueTimeMs, isOverloadedNow and screenReliable,
// which a stream transport with a thread of its own uses: the load is
// judged on the stack thread, and such a transport screens by the verdict.
class OverloadGate {
 public:
  using ServerTransactions = TransactionMap;
  enum Verdict {
    Admit,   // to be parsed and handled as usual
    Refuse,  // to be answered with refusal() instead
    Absorb   // the ACK of a refusal: dropped
  };

  // servers and tus (not owned, outlive the gate): the transactions that
  // retransmissions belong to, and the TUs whose queues may fall behind.
  OverloadGate(const ServerTransactions& servers, const TuSelector& tus);
  OverloadGate(const OverloadGate&) = delete;
  OverloadGate& operator=(const OverloadGate&) = delete;

  // Any thread: the bound on the wait (0: never overloaded).
  void setMaxQueueTimeMs(uint32_t ms) { mMaxQueueTimeMs = ms; }
  // Once per pass of the transaction layer: how long the pass's oldest
  // message from the wire waited since it arrived.
  void noteQueueWait(uint64_t waitedMs) { mQueueWaitMs = waitedMs; }
  // Judges the load on that wait alone, once per pass, for the transports
  // that screen by the verdict: the new requests they turn away never reach
  // the stack thread, which still has to see the load go.
  void judgePass() { isOverloaded(0); }
  // Any thread: the verdict of the latest judgement.
  bool isOverloadedNow() const { return mOverloadedNow.load(std::memory_order_relaxed); }
  // A transport read one of its sockets empty.
  void noteDrained() {
    mStandingQueue.noteDrained();
    mSocketNearlyFull = false;
  }
  // A datagram socket about to be read holds bytes of its receive buffer's
  // capacity. Past three quarters of it the stack is overloaded whatever
  // the wait: at a high rate the rest fills within milliseconds, the
  // kernel drops what no longer fits, and each drop comes back as a
  // retransmission that piles more on a stack already behind. A full
  // buffer may hold less than the bound's wait.
  void noteSocketFill(uint64_t bytes, uint64_t capacity) {
    mSocketNearlyFull = bytes > capacity / 4 * 3;
  }
  // Whether a new request that arrived at arrivalMs (Timer::getTimeMs; 0:
  // now) is to be turned away; the log says when a run of such verdicts
  // begins and ends.
  bool isOverloaded(uint64_t arrivalMs);
  // The same judged at nowMs on the caller's clock, with how long the
  // transaction users' backlog waited given.
  bool isOverloadedAt(uint64_t nowMs, uint64_t arrivalMs, uint64_t tuWaitMs);
  // What becomes of bytes received at arrivalMs; request holds what the
  // pre-parse read of them (needed by refusal).
  Verdict screen(const Data& bytes, uint64_t arrivalMs, RequestPreParse& request);
  // Any thread: the same for bytes from a stream, by the latest verdict.
  // Over a reliable transport a request is never retransmitted, so a new
  // request needs no look in the stack thread's transactions.
  Verdict screenReliable(const Data& bytes, RequestPreParse& request);
  // The 503 with Retry-After for a request screen refused, received from
  // source. Its To tag depends on the request alone, so that a
  // retransmission gets the same answer (RFC 3261 section 8.2.7).
  Data refusal(const RequestPreParse& request, const Tuple& source) const;

 private:
  // The warning that starts a run of overload verdicts: what waited how
  // long, and why.
  void logOverload(uint64_t longest, uint64_t waited, uint64_t tuWait, bool standing) const;
  // False for bytes plainly neither a new request nor the ACK of a
  // refusal.
  bool mayBeScreenedOut(const Data& bytes) const;
  bool isOwnRefusalTag(std::string_view tag) const;
  // screen and screenReliable past the verdict; isRetransmission looks a
  // new request's branch up.
  template <class IsRetransmission>
  Verdict judge(bool overloaded, const Data& bytes, RequestPreParse& request,
                IsRetransmission isRetransmission);

  // A request that waited longer was retransmitted already, and would be
  // late for the 100 Trying of RFC 3261 section 17.2.1.
  static constexpr uint32_t kDefaultMaxQueueTimeMs = 200;
  // A standing queue of a quarter of the bound for half of it is load
  // beyond what the stack does: shed early, so that with the TU's queue and
  // the way back each of a call's exchanges (INVITE and answer, ACK, BYE)
  // stays well within T1 and no peer retransmits.
  static constexpr uint32_t kStandingTargetDivisor = 4;
  static constexpr uint32_t kStandingSpanDivisor = 2;
  // At the edge of its capacity the stack goes in and out of overload many
  // times a second: the log says when a run of such spells begins, and
  // that it ended once none came for this long.
  static constexpr uint64_t kCalmBeforeLogMs = 1000;

  const ServerTransactions& mServers;
  const TuSelector& mTus;
  std::atomic<uint32_t> mMaxQueueTimeMs{kDefaultMaxQueueTimeMs};
  uint64_t mQueueWaitMs = 0;
  StandingQueue mStandingQueue;
  bool mSocketNearlyFull = false;
  bool mOverloaded = false;
  std::atomic<bool> mOverloadedNow{false};  // mOverloaded, for other threads
  bool mLoggedOverloaded = false;           // the log's last word on the load
  uint64_t mLastOverloadedMs = 0;
  // ACKs are pre-parsed until the last refusal's transaction would have
  // ended (64*T1).
  std::atomic<uint64_t> mAbsorbAcksUntilMs{0};
  // Starts the To tag of every refusal of this gate.
  const Data mTagPrefix;
};

}  // namespace resip
