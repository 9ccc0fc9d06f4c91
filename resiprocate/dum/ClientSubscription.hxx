#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dum/DialogUsage.hxx"
#include "dum/DumTimeout.hxx"
#include "dum/StoredRequest.hxx"
#include "rutil/Data.hxx"
#include "stack/Mime.hxx"

namespace resip {

class ClientSubscriptionHandler;

// A subscription this side holds (RFC 6665), or the implicit subscription of
// a REFER it sent (RFC 3515, event "refer"). It lives in the dialog its
// first NOTIFY or the answer to its SUBSCRIBE made, is refreshed before it
// expires, waits at most 64*T1 for the first NOTIFY, and ends by a NOTIFY
// with state terminated, a failed SUBSCRIBE or end (an unsubscribing
// SUBSCRIBE). Events go to the ClientSubscriptionHandler of its event.
class ClientSubscription : public DialogUsage {
 public:
  ClientSubscriptionHandle getHandle() { return ClientSubscriptionHandle(mHam, getId()); }
  const Data& getEventType() const { return mEventType; }
  const Data& getEventId() const { return mEventId; }

  // The answer to the NOTIFY being handled (a handler call may leave it
  // for later).
  void acceptUpdate(int statusCode = 200, const char* reason = nullptr);
  // Rejects the NOTIFY; the subscription ends with it (RFC 6665 section
  // 4.1.3), without further handler calls.
  void rejectUpdate(int statusCode = 400, const Data& reasonPhrase = Data::Empty);
  // Refreshes now (expires 0 keeps the requested time).
  void requestRefresh(uint32_t expires = 0);
  // Unsubscribes (Expires 0); the final NOTIFY ends the usage.
  void end() override;

  void dispatch(const SipMessage& msg) override;
  void dispatch(const DumTimeout& timer) override;
  // A NOTIFY of this subscription; outOfOrder when its CSeq is older than
  // one already seen.
  void dispatchNotify(const SipMessage& notify, bool outOfOrder);

 protected:
  friend class Dialog;
  friend class DialogSet;
  // request: the SUBSCRIBE (or REFER) that asked for the subscription.
  ClientSubscription(DialogUsageManager& dum, Dialog& dialog, const SipMessage& request);
  ~ClientSubscription() override;

 private:
  ClientSubscriptionHandler* handler() VLTO_RUN_ON(ownerThread());
  void onAnswer(const SipMessage& response) VLTO_RUN_ON(ownerThread());
  void onFailure(const SipMessage& response) VLTO_RUN_ON(ownerThread());
  void onTerminatedNotify(const SipMessage& notify) VLTO_RUN_ON(ownerThread());
  // Asks the handler whether to subscribe again; true when a retry is set.
  bool retry(int retrySeconds, const SipMessage& msg) VLTO_RUN_ON(ownerThread());
  void terminate(const SipMessage* msg) VLTO_RUN_ON(ownerThread());
  void sendSubscribe(uint32_t expires) VLTO_RUN_ON(ownerThread());
  void scheduleRefresh(uint32_t expires) VLTO_RUN_ON(ownerThread());
  void startTimer(DumTimeout::Type type, uint64_t delayMs, unsigned& seq)
      VLTO_RUN_ON(ownerThread());

  Data mEventType VLTO_GUARDED_BY(ownerThread());
  Data mEventId VLTO_GUARDED_BY(ownerThread());
  std::vector<Mime> mAccepts VLTO_GUARDED_BY(ownerThread());
  uint32_t mRequestedExpires VLTO_GUARDED_BY(ownerThread());
  StoredRequest mLastSubscribe VLTO_GUARDED_BY(ownerThread());
  // The NOTIFY awaiting its answer.
  std::unique_ptr<SipMessage> mPendingNotify VLTO_GUARDED_BY(ownerThread());
  bool mGotNotify VLTO_GUARDED_BY(ownerThread()) = false;
  bool mEnded VLTO_GUARDED_BY(ownerThread()) = false;
  unsigned mRefreshSeq VLTO_GUARDED_BY(ownerThread()) = 0;
  unsigned mWaitSeq VLTO_GUARDED_BY(ownerThread()) = 0;
};

}  // namespace resip
