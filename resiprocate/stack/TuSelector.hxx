#pragma once

#include <memory>
#include <vector>

#include "rutil/TimeLimitFifo.hxx"
#include "stack/Message.hxx"
#include "velto/vlto_rtc/mutex.h"

namespace resip {

class ConnectionCorrupted;
class ConnectionTerminated;
class KeepAlivePong;
class ShutdownMessage;
class SipMessage;
class TransactionUser;

// Hands the stack's messages to the transaction users. Registration may come
// from any thread; delivery runs on the stack thread (or the thread of
// SipStack::post). The TU list is guarded by one mutex; posting only adds to
// the TUs' thread-safe queues.
class TuSelector {
 public:
  // fallBackFifo (not owned, outlives the selector) receives what no TU
  // takes: the queue of an application that uses the stack without TUs.
  explicit TuSelector(TimeLimitFifo<Message>& fallBackFifo);

  // The TU is not owned and stays alive until it is unregistered.
  void registerTransactionUser(TransactionUser& tu);
  void unregisterTransactionUser(TransactionUser& tu);
  // The TU gets no broadcasts from now on.
  void requestTransactionUserShutdown(TransactionUser& tu);
  bool haveTransactionUsers() const;

  // To the message's own TU when it names one, else (for a SIP message) the
  // first registered TU that wants it, else the fallback queue.
  void add(std::unique_ptr<Message> msg, TimeLimitFifo<Message>::DepthUsage usage);
  // As add, but a TU's thread is left asleep: returns the TU that took msg,
  // for the caller to wake (TransactionUser::wake). Null when msg went to
  // the fallback queue, which is woken at once, or was refused.
  TransactionUser* addWithoutWaking(std::unique_ptr<Message> msg,
                                    TimeLimitFifo<Message>::DepthUsage usage);
  // The TU a new incoming SIP message goes to; null for the fallback queue.
  TransactionUser* selectTransactionUser(const SipMessage& msg) const;
  // How long the oldest message of a backlog waits in a TU's queue, in ms
  // (0: none): a TU that falls behind makes the stack shed new work. A few
  // messages a TU leaves unread for a while are no backlog.
  uint64_t backlogWaitMs() const;

  // A copy to every TU that is registered for connection notices and not
  // shutting down. The notice itself stays with the caller.
  void broadcastConnectionTerminated(const ConnectionTerminated& notice);
  void broadcastConnectionCorrupted(const ConnectionCorrupted& notice);
  // A copy to every TU registered for keep-alive pongs.
  void broadcastKeepAlivePong(const KeepAlivePong& pong);
  // A copy to every registered TU, also those shutting down; to the fallback
  // queue when there is none.
  void broadcastShutdown(const ShutdownMessage& notice);

 private:
  template <class Wants>
  void broadcast(const Message& notice, Wants wants);
  // The TU msg names, else (for a SIP message) selectTransactionUser's.
  TransactionUser* receiverOf(const Message& msg) const;

  TimeLimitFifo<Message>& mFallBackFifo;
  mutable vlto_rtc::Mutex mMutex;
  std::vector<TransactionUser*> mTuList VLTO_GUARDED_BY(mMutex);
};

}  // namespace resip
