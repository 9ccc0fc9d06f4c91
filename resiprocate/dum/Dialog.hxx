#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "dum/BaseUsage.hxx"
#include "dum/DialogId.hxx"
#include "dum/Handles.hxx"
#include "rutil/RecycledBlocks.hxx"
#include "stack/MethodTypes.hxx"
#include "stack/NameAddr.hxx"
#include "velto/vlto_rtc/thread_checker.h"

namespace resip {

class AppDialog;
class ClientSubscription;
class DialogSet;
class DialogUsage;
class DialogUsageManager;
class ServerSubscription;
class SipMessage;

// One dialog (RFC 3261 section 12): its id, the two parties, the peer's
// target, the route set and both CSeq counters, and the usages that live in
// it (subscriptions both ways; an invite session). Its dialog set owns it;
// it owns its usages and its AppDialog, and it goes away with its last
// usage.
//
// Invite sessions hang here: a ClientInviteSession is made when an answer to
// our INVITE makes the dialog (DialogSet hands such answers to a new
// Dialog), a ServerInviteSession when a peer's INVITE makes it. The session
// is one of the dialog's usages and is also named by mInviteSession;
// INVITE, ACK, BYE, CANCEL, UPDATE, PRACK, INFO, in-dialog MESSAGE and
// REFER go to it (dispatchToInviteSession). Without one, such requests are
// answered 481.
//
// Belongs to the dialog usage manager's thread (its operations check it in
// debug builds).
//
// One comes and goes with every call, and at over 2 KB it would take the
// heap's slow path each time: its memory is recycled.
class Dialog : public RecycledObject {
 public:
  // This side's dialog, made by the peer's answer (a 2xx, or a 1xx with a To
  // tag) to our request.
  static std::unique_ptr<Dialog> makeFromAnswer(DialogUsageManager& dum, DialogSet& dialogSet,
                                                const SipMessage& request,
                                                const SipMessage& response);
  // The dialog a peer's request makes (its SUBSCRIBE, REFER or INVITE).
  static std::unique_ptr<Dialog> makeFromPeerRequest(DialogUsageManager& dum, DialogSet& dialogSet,
                                                     const SipMessage& request);
  // The dialog a NOTIFY makes when it arrives before the answer to our
  // SUBSCRIBE (RFC 6665 section 4.1.2.4).
  static std::unique_ptr<Dialog> makeFromNotify(DialogUsageManager& dum, DialogSet& dialogSet,
                                                const SipMessage& subscribe,
                                                const SipMessage& notify);
  ~Dialog();
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;

  // The dialog usage manager's thread.
  const vlto_rtc::ThreadChecker& ownerThread() const VLTO_RETURN_CAPABILITY(mOwnerThread) {
    return mOwnerThread;
  }
  const DialogId& getId() const { return mId; }
  DialogSet& getDialogSet() { return mDialogSet; }
  // Null once the application deleted it.
  AppDialog* getAppDialog() {
    VLTO_DCHECK_RUN_ON(&mOwnerThread);
    return mAppDialog;
  }
  const NameAddr& getLocalNameAddr() const {
    VLTO_DCHECK_RUN_ON(&mOwnerThread);
    return mLocalNameAddr;
  }
  const NameAddr& getRemoteNameAddr() const {
    VLTO_DCHECK_RUN_ON(&mOwnerThread);
    return mRemoteNameAddr;
  }
  const NameAddr& getLocalContact() const {
    VLTO_DCHECK_RUN_ON(&mOwnerThread);
    return mLocalContact;
  }
  const NameAddr& getRemoteTarget() const {
    VLTO_DCHECK_RUN_ON(&mOwnerThread);
    return mRemoteTarget;
  }
  const std::vector<NameAddr>& getRouteSet() const {
    VLTO_DCHECK_RUN_ON(&mOwnerThread);
    return mRouteSet;
  }

  // A request inside the dialog (RFC 3261 section 12.2.1.1): the next local
  // CSeq (ACK and CANCEL reuse the current one), the route set, our Contact.
  std::unique_ptr<SipMessage> makeRequest(MethodTypes method);
  // An answer to a peer's request in the dialog, with our tag; a Contact for
  // 2xx answers to SUBSCRIBE, REFER, INVITE and UPDATE.
  std::unique_ptr<SipMessage> makeResponse(const SipMessage& request, int code,
                                           const Data& reason = Data::Empty);
  // Sends a request or response; answers to a request come back to sender
  // (when it still lives).
  void send(std::unique_ptr<SipMessage> msg, DialogUsage* sender);
  // Answers the challenge of a 401/407 to one of our requests in the dialog
  // (see DialogSet::answerChallenge) and gives request the next CSeq.
  bool answerChallenge(const SipMessage& challenge, SipMessage& request);

  // A peer's request in the dialog, or an answer to one of ours.
  void dispatch(const SipMessage& msg);
  // Ends every usage of the dialog.
  void end();

  // Target refresh (RFC 3261 section 12.2): the peer's Contact of a
  // re-INVITE, an UPDATE or a 2xx to one of ours.
  void setRemoteTarget(const NameAddr& target) {
    VLTO_DCHECK_RUN_ON(&mOwnerThread);
    mRemoteTarget = target;
  }
  // The 2xx that confirms an early dialog of our INVITE sets the route set
  // anew (RFC 3261 section 13.2.2.4).
  void setRouteSetFromAnswer(const SipMessage& response) {
    VLTO_DCHECK_RUN_ON(&mOwnerThread);
    setRouteSet(response, true);
  }

  // The dialog's invite session, and the seam through which it is set.
  InviteSessionHandle getInviteSession();
  DialogUsage* getInviteSessionUsage() {
    VLTO_DCHECK_RUN_ON(&mOwnerThread);
    return mInviteSession;
  }
  void setInviteSession(DialogUsage* session) {
    VLTO_DCHECK_RUN_ON(&mOwnerThread);
    mInviteSession = session;
  }

  // Subscriptions a REFER makes: the client side when our REFER is
  // accepted, the server side when a peer's REFER arrives in the dialog.
  ClientSubscription& makeClientSubscription(const SipMessage& request);
  ServerSubscription& makeServerSubscription(const SipMessage& request);

  std::vector<ClientSubscriptionHandle> getClientSubscriptions();
  std::vector<ServerSubscriptionHandle> getServerSubscriptions();
  ClientSubscription* findClientSubscription(const Data& event, const Data& id);
  ServerSubscription* findServerSubscription(const Data& event, const Data& id);

  // Ownership moves of the dialog's usages.
  template <class T>
  T& adoptUsage(UsagePtr<T> usage) {
    VLTO_DCHECK_RUN_ON(&mOwnerThread);
    T& adopted = *usage;
    mUsages.emplace_back(usage.release());
    return adopted;
  }
  UsagePtr<BaseUsage> releaseUsage(DialogUsage& usage);
  // The application deleted the AppDialog.
  void forgetAppDialog() {
    VLTO_DCHECK_RUN_ON(&mOwnerThread);
    mAppDialog = nullptr;
  }

 private:
  Dialog(DialogUsageManager& dum, DialogSet& dialogSet, const DialogId& id);
  void bindAppDialog(const SipMessage& msg) VLTO_RUN_ON(mOwnerThread);
  void setRouteSet(const SipMessage& msg, bool reversed) VLTO_RUN_ON(mOwnerThread);
  void dispatchRequest(const SipMessage& request) VLTO_RUN_ON(mOwnerThread);
  void dispatchResponse(const SipMessage& response) VLTO_RUN_ON(mOwnerThread);
  void dispatchNotify(const SipMessage& notify, bool outOfOrder) VLTO_RUN_ON(mOwnerThread);
  void dispatchSubscribe(const SipMessage& subscribe) VLTO_RUN_ON(mOwnerThread);
  void dispatchToInviteSession(const SipMessage& msg) VLTO_RUN_ON(mOwnerThread);
  void respond(const SipMessage& request, int code) VLTO_RUN_ON(mOwnerThread);

  DialogUsageManager& mDum;
  const vlto_rtc::ThreadChecker& mOwnerThread;
  DialogSet& mDialogSet;
  DialogId mId;
  NameAddr mLocalNameAddr VLTO_GUARDED_BY(mOwnerThread);
  NameAddr mRemoteNameAddr VLTO_GUARDED_BY(mOwnerThread);
  NameAddr mLocalContact VLTO_GUARDED_BY(mOwnerThread);
  NameAddr mRemoteTarget VLTO_GUARDED_BY(mOwnerThread);
  std::vector<NameAddr> mRouteSet VLTO_GUARDED_BY(mOwnerThread);
  uint32_t mLocalCSeq VLTO_GUARDED_BY(mOwnerThread) = 0;
  uint32_t mRemoteCSeq VLTO_GUARDED_BY(mOwnerThread) = 0;
  bool mRemoteCSeqKnown VLTO_GUARDED_BY(mOwnerThread) = false;
  // Owned while bound.
  AppDialog* mAppDialog VLTO_GUARDED_BY(mOwnerThread) = nullptr;
  std::vector<UsagePtr<DialogUsage>> mUsages VLTO_GUARDED_BY(mOwnerThread);
  // One of mUsages when the dialog carries an invite session.
  DialogUsage* mInviteSession VLTO_GUARDED_BY(mOwnerThread) = nullptr;
  // Which usage sent the request of each CSeq still awaiting its final
  // answer.
  std::map<uint32_t, Handled::Id> mPendingRequests VLTO_GUARDED_BY(mOwnerThread);
  bool mReleased VLTO_GUARDED_BY(mOwnerThread) = false;
};

}  // namespace resip
