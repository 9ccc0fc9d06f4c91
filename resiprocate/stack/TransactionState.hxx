#pragma once

#include <memory>

#include "rutil/Data.hxx"
#include "stack/DnsResultSink.hxx"
#include "stack/TransactionController.hxx"
#include "stack/TransactionTimer.hxx"
#include "stack/Tuple.hxx"

namespace resip {

class SipMessage;
class TransactionMessage;
class TransactionUser;
class TransportFailure;

// One SIP transaction (RFC 3261 section 17, with the Accepted state of RFC
// 6026): the client and server machines for INVITE and non-INVITE, their
// retransmissions and timers. The static process is the dispatch of the
// transaction layer for every message taken from the state-machine queue.
// A client transaction resolves its next hop (RFC 3263) and, while no
// response has come (a non-INVITE: no final one), fails over to the next
// target when the transport fails, the timer runs out or a 503 comes back:
// the request goes on under a new branch in a new transaction.
// Stack thread only.
class TransactionState : public DnsResultSink {
 public:
  enum Machine { ClientNonInvite, ClientInvite, ServerNonInvite, ServerInvite };
  enum State { Calling, Trying, Proceeding, Completed, Confirmed, Accepted, Terminated };

  static void process(TransactionController& controller, std::unique_ptr<TransactionMessage> msg);
  // A transaction timer that fell due.
  static void processTimer(TransactionController& controller, const TransactionTimer& timer);
  // The key of a message's transaction: its transaction id, with CANCEL kept
  // apart from the transaction it cancels.
  static Data transactionKey(const SipMessage& msg);
  // Shutdown: ends every transaction at once; a client still waiting tells
  // its TU 503, a server the TU never answered answers 503. Requests
  // waiting for the DNS are dropped.
  static void abandonAll(TransactionController& controller);

  TransactionState(TransactionController& controller, Machine machine, const Data& key,
                   TransactionUser* tu);
  ~TransactionState() override;

  Machine getMachine() const { return mMachine; }
  State getState() const { return mState; }
  TransactionUser* getTransactionUser() const { return mTu; }

  // DnsResultSink: the next hop's targets have arrived or run out.
  void handle(DnsResult* result) override;

 private:
  // What reaches a transaction, as the figures of RFC 3261 section 17 name
  // the events of their machines.
  struct Input {
    enum Kind {
      Response,        // client: a response from the wire
      Request,         // server: a retransmitted request or an ACK from the wire
      TuResponse,      // server: a response of the transaction user
      Timer,           // a timer that fell due
      TransportError,  // the transport could not send
    };
    Input(Kind k, std::unique_ptr<SipMessage> m) : kind(k), msg(std::move(m)) {}
    Input(TransactionTimer::Type t, uint32_t ms) : kind(Timer), timer(t), durationMs(ms) {}
    explicit Input(Kind k) : kind(k) {}

    bool isTimer(TransactionTimer::Type type) const { return kind == Timer && timer == type; }
    bool isAck() const;
    // The status code of a Response or TuResponse.
    int code() const;

    Kind kind;
    std::unique_ptr<SipMessage> msg;
    TransactionTimer::Type timer = TransactionTimer::TimerA;
    uint32_t durationMs = 0;  // a timer's interval, for those that back off
  };

  // The controller's client or server transactions, by key.
  using Transactions = TransactionMap;

  // Leaves msg with the caller when it throws before the message is handed
  // on.
  static void processFromTu(TransactionController& controller, std::unique_ptr<SipMessage>& msg);
  static void processFromWire(TransactionController& controller, std::unique_ptr<SipMessage> msg);
  // key: the request's transactionKey.
  static void processNewRequest(TransactionController& controller,
                                std::unique_ptr<SipMessage> request, const Data& key);
  static void processCancel(TransactionController& controller, std::unique_ptr<SipMessage> cancel,
                            const Data& key);
  // Shutdown: a new request is not taken on.
  static void refuseNewRequest(TransactionController& controller, std::unique_ptr<SipMessage> msg);
  // The transaction user's request gets 503 from the stack.
  static void refuseTuRequest(TransactionController& controller,
                              std::unique_ptr<SipMessage> request);
  static void processStrayResponse(TransactionController& controller,
                                   std::unique_ptr<SipMessage> response);
  static void sendStateless(TransactionController& controller, std::unique_ptr<SipMessage> msg);
  static Tuple responseTarget(const SipMessage& request);
  // transactionKey without copying the transaction id: for all but a CANCEL
  // the key shares msg's buffer, so it is used only while msg lives.
  static Data sharedTransactionKey(const SipMessage& msg);
  static Transactions& transactions(TransactionController& controller, bool client);
  // Hands input to the transaction at entry, and removes it once it has
  // terminated: entry spares the removal a second lookup.
  static void deliver(TransactionController& controller, Transactions::iterator entry, Input input);
  static void removeIfTerminated(TransactionController& controller, const Data& key, bool client);
  static void remove(TransactionController& controller, Transactions& transactions,
                     Transactions::iterator entry);

  // One dispatch per machine, each to be read against its figure.
  void dispatch(Input& input);
  void processClientInvite(Input& input);
  void processClientNonInvite(Input& input);
  void processServerInvite(Input& input);
  void processServerNonInvite(Input& input);

  // Client side.
  void startClient(std::unique_ptr<SipMessage> request, const Tuple* sameDestinationAs);
  // Sends the request to the next target of the DNS result; waits when the
  // result is pending; fails with 503 when no target is left.
  void sendToNextTarget();
  void matchViaTransport();
  void startClientTimers();
  bool canFailOver() const;
  // Blacklists the target tried for blacklistMs and hands the request, with
  // a new branch, to a new transaction that tries the next target. This one
  // ends without telling its transaction user. failure goes to the
  // transaction user when no target is left.
  void failOver(uint64_t blacklistMs, std::unique_ptr<SipMessage> failure);
  // Calling or Proceeding: a response to the INVITE.
  void receiveInviteResponse(std::unique_ptr<SipMessage> response);
  // Calling or Proceeding: a 300-699 is acknowledged and completes the
  // INVITE; a 503 fails over while targets are left.
  void completeInvite(std::unique_ptr<SipMessage> response);
  void sendFailureAck(const SipMessage& response);
  // Trying or Proceeding: a response to the non-INVITE request.
  void receiveNonInviteResponse(std::unique_ptr<SipMessage> response);
  // Completed or Accepted: the request is no longer needed.
  void releaseRequest();
  // Timer B or F: fail over, or 408 to the transaction user.
  void timeOut();
  // The transport could not send the request: fail over, or 503.
  void failTransport();

  // Server side: learns where responses go and keeps the request's bytes;
  // an INVITE gets 100 Trying unless the transaction user answers within
  // 200 ms (RFC 3261 17.2.1).
  void startServer(const SipMessage& request);
  // The stack's own response to the request kept; empty when the kept
  // bytes no longer make one.
  Data ownResponse(int code) const;
  // The transaction user's final answer is due within 128*T1 (non-INVITE,
  // TimerTu armed now) or 360*T1 of the last provisional response (INVITE,
  // TimerTu armed once TimerTrying finds no final answer).
  void awaitTu();
  // TimerTu: the transaction ends when the answer is overdue.
  void checkTuOverdue();
  // Proceeding: the transaction user's response to the INVITE.
  void respondToInvite(std::unique_ptr<SipMessage> response);
  // Trying or Proceeding: the transaction user's response to the request.
  void respondToNonInvite(std::unique_ptr<SipMessage> response);
  void dropLateResponse(const SipMessage& response);
  // The final response is sent: only what the timers still need stays.
  void keepOnlyFinalBytes();

  // Both.
  void failToTu(int responseCode);
  void sendToTu(std::unique_ptr<SipMessage> msg);
  // The bytes sent stay in mLastBytes for resend.
  bool sendToWire(SipMessage& msg, const Tuple& target);
  // Server: a response that is never resent goes to mTarget without a copy
  // of its bytes; mLastBytes is left empty.
  void sendOnceToWire(SipMessage& response);
  void resend();
  void addTimer(TransactionTimer::Type type, uint32_t ms);
  // Timers D, I, J and K wait out the peer's retransmissions: over a
  // reliable transport there are none and the transaction ends at once.
  void awaitRetransmissions(TransactionTimer::Type type, uint32_t unreliableMs);
  bool isReliable() const;
  bool isClient() const { return mMachine == ClientInvite || mMachine == ClientNonInvite; }
  void terminate();
  // The key the transaction user knows.
  const Data& tuKey() const { return mTuKey.empty() ? mKey : mTuKey; }

  TransactionController& mController;
  Machine mMachine;
  State mState;
  Data mKey;
  // Set when this transaction took over a failed-over request: the key the
  // transaction user knows.
  Data mTuKey;
  TransactionUser* mTu;
  // Client: the targets of the next hop; null when the request goes where
  // another transaction went (CANCEL) or after a fail-over handed it on.
  DnsResult* mDnsResult = nullptr;
  // Handed its request to another transaction: it ends unreported.
  bool mSuperseded = false;
  // After a fail-over: the failure of the last target tried, for the
  // transaction user when the targets run out.
  std::unique_ptr<SipMessage> mFailure;
  // Client: the request sent, until a final response completes it.
  std::unique_ptr<SipMessage> mRequest;
  // Server: the request as received, for the stack's own responses (100
  // Trying, 503 at shutdown), until the transaction user's final response.
  Data mRequestBytes;
  // Server INVITE: when the transaction user's answer is overdue.
  uint64_t mTuDeadlineMs = 0;
  // Client: the next hop. Server: where responses go.
  Tuple mTarget;
  // The last message sent and where it went, while retransmissions or
  // retransmitted requests may still need it.
  Tuple mDestination;
  Data mLastBytes;
  Data mAckBytes;  // client INVITE: the ACK of a non-2xx final response
};

}  // namespace resip
