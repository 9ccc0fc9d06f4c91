#pragma once

#include <atomic>
#include <memory>

#include "rutil/Data.hxx"
#include "rutil/TimeLimitFifo.hxx"
#include "stack/Message.hxx"

namespace resip {

class SipMessage;

// A consumer of the stack's messages (the dialog layer, an application): it
// receives requests, responses and notices on its own queue, which its own
// thread drains. The stack posts from its thread; the TU's thread reads.
class TransactionUser {
 public:
  enum TransactionTermination {
    RegisterForTransactionTermination,
    DoNotRegisterForTransactionTermination
  };
  enum ConnectionTermination {
    RegisterForConnectionTermination,
    DoNotRegisterForConnectionTermination
  };
  enum KeepAlivePongs { RegisterForKeepAlivePongs, DoNotRegisterForKeepAlivePongs };

  virtual ~TransactionUser() = default;

  // Any thread; the TU owns the message from then on. Returns false (the
  // message is dropped) when the TU's queue refuses it.
  bool post(std::unique_ptr<Message> msg);
  // As post, but the TU's thread is left asleep until wake: a thread that
  // posts several messages in a row wakes it once for all of them.
  bool postWithoutWaking(std::unique_ptr<Message> msg);
  void wake() { mFifo.wake(); }
  bool wouldAccept(TimeLimitFifo<Message>::DepthUsage usage) const {
    return mFifo.wouldAccept(usage);
  }

  // Whether this TU wants a SIP message that no transaction names a TU for.
  // The base takes every message.
  virtual bool isForMe(const SipMessage& msg) const;
  virtual const Data& name() const = 0;

  bool isRegisteredForTransactionTermination() const {
    return mRegisteredForTransactionTermination;
  }
  bool isRegisteredForConnectionTermination() const { return mRegisteredForConnectionTermination; }
  bool isRegisteredForKeepAlivePongs() const { return mRegisteredForKeepAlivePongs; }

  // Set by the stack once the TU asked to shut down; it then gets no
  // broadcasts.
  bool isShuttingDown() const { return mShuttingDown.load(); }
  void setShuttingDown() { mShuttingDown = true; }

  TimeLimitFifo<Message>& getFifo() { return mFifo; }
  // Any thread: how many messages wait for the TU, and how long the oldest
  // has waited, in ms.
  size_t queuedCount() const { return mFifo.size(); }
  uint64_t oldestWaitMs() const { return mFifo.timeDepthMs(); }

 protected:
  explicit TransactionUser(TransactionTermination t = DoNotRegisterForTransactionTermination,
                           ConnectionTermination c = RegisterForConnectionTermination,
                           KeepAlivePongs k = DoNotRegisterForKeepAlivePongs);

  TimeLimitFifo<Message> mFifo;

 private:
  const bool mRegisteredForTransactionTermination;
  const bool mRegisteredForConnectionTermination;
  const bool mRegisteredForKeepAlivePongs;
  std::atomic<bool> mShuttingDown{false};
};

}  // namespace resip
