#pragma once

#include <cstdint>
#include <memory>

#include "dum/DumTimeout.hxx"
#include "dum/NonDialogUsage.hxx"
#include "dum/StoredRequest.hxx"
#include "rutil/Data.hxx"

namespace resip {

class ClientPublicationHandler;
class Contents;

// A publication of event state (RFC 3903): refreshed by entity tag
// (SIP-If-Match, no body) before it expires, changed by update, removed by
// end (Expires 0). A 412 (the server forgot the tag) starts it afresh with
// the whole state. One PUBLISH is under way at a time; an update or end
// asked for meanwhile follows its answer. Events go to the
// ClientPublicationHandler of its event. Made when the answer to the first
// PUBLISH arrives.
class ClientPublication : public NonDialogUsage {
 public:
  ClientPublicationHandle getHandle() { return ClientPublicationHandle(mHam, getId()); }
  const Data& getEventType() const { return mEventType; }
  const Data& getEtag() const { return mEtag; }

  // Refreshes now (expiration 0 keeps the requested time).
  void refresh(uint32_t expiration = 0);
  // Publishes a new state (null keeps the state and only refreshes).
  void update(const Contents* body);
  void end() override;

  void dispatch(const SipMessage& msg) override;
  void dispatch(const DumTimeout& timer) override;

 protected:
  friend class DialogSet;
  // stored: the PUBLISH the answer is for.
  ClientPublication(DialogUsageManager& dum, DialogSet& dialogSet, StoredRequest stored);
  ~ClientPublication() override;

 private:
  ClientPublicationHandler* handler() VLTO_RUN_ON(ownerThread());
  void onSuccess(const SipMessage& response) VLTO_RUN_ON(ownerThread());
  void onFailure(const SipMessage& response) VLTO_RUN_ON(ownerThread());
  void sendPublish(const Contents* body, uint32_t expires, bool withEtag)
      VLTO_RUN_ON(ownerThread());
  void sendQueued() VLTO_RUN_ON(ownerThread());
  void startTimer(DumTimeout::Type type, uint64_t delayMs) VLTO_RUN_ON(ownerThread());

  Data mEventType VLTO_GUARDED_BY(ownerThread());
  Data mEtag VLTO_GUARDED_BY(ownerThread());
  uint32_t mRequestedExpires VLTO_GUARDED_BY(ownerThread());
  std::unique_ptr<Contents> mDocument VLTO_GUARDED_BY(ownerThread());
  StoredRequest mLastRequest VLTO_GUARDED_BY(ownerThread());
  bool mPending VLTO_GUARDED_BY(ownerThread()) = false;
  bool mRemoving VLTO_GUARDED_BY(ownerThread()) = false;
  bool mQueuedUpdate VLTO_GUARDED_BY(ownerThread()) = false;
  bool mQueuedEnd VLTO_GUARDED_BY(ownerThread()) = false;
  bool mTriedMinExpires VLTO_GUARDED_BY(ownerThread()) = false;
  unsigned mTimerSeq VLTO_GUARDED_BY(ownerThread()) = 0;
};

}  // namespace resip
