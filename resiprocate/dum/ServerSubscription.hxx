#pragma once

#include <cstdint>
#include <memory>

#include "dum/DialogUsage.hxx"
#include "dum/StoredRequest.hxx"
#include "dum/SubscriptionState.hxx"
#include "rutil/Data.hxx"

namespace resip {

class Contents;
class ServerSubscriptionHandler;

// A subscription a peer holds on this side (RFC 6665), or the implicit
// subscription of a peer's REFER (RFC 3515). The application answers the
// SUBSCRIBE (accept or reject, then send) and sends NOTIFYs (update); the
// dialog layer answers refreshes, sends the final NOTIFY when the
// subscription expires or the subscriber leaves, and ends the usage when a
// NOTIFY fails. Events go to the ServerSubscriptionHandler of its event.
class ServerSubscription : public DialogUsage {
 public:
  ServerSubscriptionHandle getHandle() { return ServerSubscriptionHandle(mHam, getId()); }
  const Data& getEventType() const { return mEventType; }
  const Data& getEventId() const { return mEventId; }
  // The subscriber's address.
  const NameAddr& getSubscriber() const { return peerAddr(); }
  // Seconds left of the subscription.
  uint32_t getTimeLeft() const;

  // An answer to the SUBSCRIBE (or REFER) to send; accept carries the
  // granted Expires.
  std::shared_ptr<SipMessage> accept(int statusCode = 202);
  std::shared_ptr<SipMessage> reject(int responseCode);
  // The state the next NOTIFYs carry.
  void setSubscriptionState(SubscriptionState state) {
    VLTO_DCHECK_RUN_ON(&ownerThread());
    mSubscriptionState = state;
  }
  SubscriptionState getSubscriptionState() const {
    VLTO_DCHECK_RUN_ON(&ownerThread());
    return mSubscriptionState;
  }
  // A NOTIFY with the current state and document (null: no body), to send.
  std::shared_ptr<SipMessage> update(const Contents* document);
  // A NOTIFY with the current state and the last document sent.
  std::shared_ptr<SipMessage> neutralNotify();
  // Sends an answer or a NOTIFY made above (told to onReadyToSend first).
  void send(std::shared_ptr<SipMessage> msg);
  // Ends the subscription with a final NOTIFY (state terminated, reason,
  // retry-after when not 0); onTerminated follows.
  void end(TerminateReason reason, const Contents* document = nullptr, int retryAfter = 0);
  // An unanswered SUBSCRIBE is answered 503; otherwise end(Timeout).
  void end() override;

  void dispatch(const SipMessage& msg) override;
  void dispatch(const DumTimeout& timer) override;

 protected:
  friend class Dialog;
  friend class InviteSession;
  ServerSubscription(DialogUsageManager& dum, Dialog& dialog, const SipMessage& request);
  // A REFER in an invite dialog: the invite session handler answers it
  // (onRefer) through this subscription, which keeps it for that answer.
  void holdReferRequest(const SipMessage& refer);
  ~ServerSubscription() override;

 private:
  ServerSubscriptionHandler* handler() VLTO_RUN_ON(ownerThread());
  void onRequest(const SipMessage& request) VLTO_RUN_ON(ownerThread());
  void onRefresh(const SipMessage& subscribe, uint32_t expires) VLTO_RUN_ON(ownerThread());
  void onUnsubscribe(const SipMessage& subscribe) VLTO_RUN_ON(ownerThread());
  void onNotifyAnswer(const SipMessage& response) VLTO_RUN_ON(ownerThread());
  uint32_t grantedExpires(const SipMessage& request) VLTO_RUN_ON(ownerThread());
  std::unique_ptr<SipMessage> makeNotify(const Contents* document) VLTO_RUN_ON(ownerThread());
  void sendFinalNotify(std::unique_ptr<SipMessage> notify) VLTO_RUN_ON(ownerThread());
  void sendNow(std::unique_ptr<SipMessage> msg) VLTO_RUN_ON(ownerThread());
  void terminate() VLTO_RUN_ON(ownerThread());

  Data mEventType VLTO_GUARDED_BY(ownerThread());
  Data mEventId VLTO_GUARDED_BY(ownerThread());
  SubscriptionState mSubscriptionState VLTO_GUARDED_BY(ownerThread()) = Pending;
  TerminateReason mTerminateReason VLTO_GUARDED_BY(ownerThread()) = Timeout;
  uint32_t mExpires VLTO_GUARDED_BY(ownerThread()) = 0;
  uint64_t mExpiresAtMs VLTO_GUARDED_BY(ownerThread()) = 0;
  // The SUBSCRIBE or REFER awaiting its answer.
  std::unique_ptr<SipMessage> mPendingRequest VLTO_GUARDED_BY(ownerThread());
  std::unique_ptr<Contents> mLastDocument VLTO_GUARDED_BY(ownerThread());
  StoredRequest mLastNotify VLTO_GUARDED_BY(ownerThread());
  bool mAnswered VLTO_GUARDED_BY(ownerThread()) = false;
  bool mFinalNotifySent VLTO_GUARDED_BY(ownerThread()) = false;
  unsigned mTimerSeq VLTO_GUARDED_BY(ownerThread()) = 0;
};

}  // namespace resip
