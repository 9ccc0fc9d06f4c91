#pragma once

#include <memory>

#include "rutil/Data.hxx"
#include "stack/TransactionTimer.hxx"
#include "stack/Tuple.hxx"

namespace resip {

class SipMessage;
class TimerMessage;
class TransactionController;
class TransactionMessage;
class TransactionUser;
class TransportFailure;

// One SIP transaction (RFC 3261 section 17, with the Accepted state of RFC
// 6026): the client and server machines for INVITE and non-INVITE, their
// retransmissions and timers. The static process is the dispatch of the
// transaction layer for every message taken from the state-machine queue.
// Stack thread only.
class TransactionState {
 public:
  enum Machine { ClientNonInvite, ClientInvite, ServerNonInvite, ServerInvite };
  enum State { Calling, Trying, Proceeding, Completed, Confirmed, Accepted, Terminated };

  static void process(TransactionController& controller, std::unique_ptr<TransactionMessage> msg);
  // The key of a message's transaction: its transaction id, with CANCEL kept
  // apart from the transaction it cancels.
  static Data transactionKey(const SipMessage& msg);

  TransactionState(TransactionController& controller, Machine machine, const Data& key,
                   TransactionUser* tu);
  ~TransactionState();

  Machine getMachine() const { return mMachine; }
  State getState() const { return mState; }
  TransactionUser* getTransactionUser() const { return mTu; }

 private:
  static void processFromTu(TransactionController& controller, std::unique_ptr<SipMessage> msg);
  static void processFromWire(TransactionController& controller, std::unique_ptr<SipMessage> msg);
  static void processNewRequest(TransactionController& controller,
                                std::unique_ptr<SipMessage> request);
  static void processCancel(TransactionController& controller, std::unique_ptr<SipMessage> cancel);
  static void processStrayResponse(TransactionController& controller,
                                   std::unique_ptr<SipMessage> response);
  static void sendStateless(TransactionController& controller, SipMessage& msg);
  static Tuple responseTarget(const SipMessage& request);
  static void removeIfTerminated(TransactionController& controller, const Data& key, bool client);

  // Client side.
  void startClient(std::unique_ptr<SipMessage> request, const Tuple* sameDestinationAs);
  void processClientResponse(std::unique_ptr<SipMessage> response);
  void processClientInviteFinal(std::unique_ptr<SipMessage> response);
  void sendFailureAck(const SipMessage& response);
  // Server side: keeps a copy of the request and learns where responses go;
  // an INVITE is answered with 100 Trying at once (RFC 3261 17.2.1).
  void startServer(const SipMessage& request);
  void processServerRetransmission(std::unique_ptr<SipMessage> request);
  void processTuResponse(std::unique_ptr<SipMessage> response);
  // Both.
  void processTimer(const TimerMessage& timer);
  void processTransportFailure(const TransportFailure& failure);
  void failToTu(int responseCode);
  void sendToTu(std::unique_ptr<SipMessage> msg);
  bool sendToWire(SipMessage& msg, const Tuple& target);
  void resend();
  void addTimer(TransactionTimer::Type type, uint32_t ms);
  bool isReliable() const;
  void terminate();

  TransactionController& mController;
  Machine mMachine;
  State mState;
  Data mKey;
  TransactionUser* mTu;
  // Client: the request sent. Server: the request received.
  std::unique_ptr<SipMessage> mRequest;
  // Client: the next hop. Server: where responses go.
  Tuple mTarget;
  // The last message sent and where it went, for retransmissions.
  Tuple mDestination;
  Data mLastBytes;
  Data mAckBytes;  // client INVITE: the ACK of a non-2xx final response
};

}  // namespace resip
