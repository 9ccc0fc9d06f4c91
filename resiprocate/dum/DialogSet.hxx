#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "dum/BaseUsage.hxx"
#include "dum/DialogSetId.hxx"
#include "dum/StoredRequest.hxx"
#include "rutil/Data.hxx"
#include "stack/MethodTypes.hxx"
#include "stack/NameAddr.hxx"
#include "velto/vlto_rtc/thread_checker.h"

namespace resip {

class AppDialogSet;
class ClientAuthState;
class ClientInviteAttempt;
class ClientOutOfDialogReq;
class ClientPagerMessage;
class ClientPublication;
class ClientRegistration;
class Dialog;
class DialogUsageManager;
class DumTimeout;
class NonDialogUsage;
class ServerOutOfDialogReq;
class ServerPagerMessage;
class SipMessage;
class UserProfile;

// The dialogs and usages that one request makes: this side's request (a
// REGISTER, SUBSCRIBE, PUBLISH, MESSAGE, out-of-dialog request, or an INVITE
// of an invite session) or a peer's request that opens a set. It owns its
// AppDialogSet, its dialogs (one per peer tag: forks of a SUBSCRIBE, of an
// INVITE) and at most one usage outside a dialog, and it goes away when none
// of them is left and no answer to its request is awaited. It also keeps
// the digest state that answers the challenges of its requests.
//
// Invite sessions hang on it as dialogs do: an INVITE set is made by
// DialogUsageManager::makeNewSession with an invite creator, a peer's INVITE
// by DialogUsageManager's dispatch of a new request (dispatchNewRequest),
// and every dialog-making answer to it gets a Dialog, where the invite
// session lives (see Dialog).
//
// Belongs to the dialog usage manager's thread (its operations check it in
// debug builds); only the manager deletes it.
class DialogSet {
 public:
  // This side's set, for a request a creator made; the set waits for the
  // application to send it. profile and app are set; app is owned from now.
  DialogSet(DialogUsageManager& dum, std::shared_ptr<SipMessage> request,
            std::shared_ptr<UserProfile> profile, AppDialogSet& app);
  // A set for a peer's request that opens one, with a fresh tag of this side.
  // app is owned from now.
  DialogSet(DialogUsageManager& dum, const SipMessage& request, AppDialogSet& app);
  ~DialogSet();
  DialogSet(const DialogSet&) = delete;
  DialogSet& operator=(const DialogSet&) = delete;

  // The dialog usage manager's thread.
  const vlto_rtc::ThreadChecker& ownerThread() const VLTO_RETURN_CAPABILITY(mOwnerThread) {
    return mOwnerThread;
  }
  const DialogSetId& getId() const { return mId; }
  AppDialogSet& getAppDialogSet() { return *mAppDialogSet; }
  const std::shared_ptr<UserProfile>& getUserProfile() const { return mUserProfile; }
  // The method of the request that opened the set.
  MethodTypes getMethod() const { return mMethod; }
  bool isEnded() const {
    VLTO_DCHECK_RUN_ON(&mOwnerThread);
    return mEnded;
  }

  // A peer's request that opened the set (the manager made the set for it).
  void dispatchNewRequest(const SipMessage& request);
  // A peer's request inside the set, or an answer to one of our requests.
  void dispatch(const SipMessage& msg);
  // DumTimeout::SubscriptionRetry.
  void dispatch(const DumTimeout& timer);

  // The application sends the request the set was made for.
  void sendInitialRequest(SipMessage& request);
  // Hands over the request the set was made for, which the set then no
  // longer sends itself (a pager usage sends copies of it).
  std::shared_ptr<SipMessage> takeUnsentRequest();
  // Sends a request of the set (with the credentials the set has learned)
  // or a response.
  void send(std::unique_ptr<SipMessage> msg);
  // Answers the digest challenge of a 401/407 to one of our requests: learns
  // the challenge and raises request's CSeq; send then adds the
  // credentials. False when the challenge
  // cannot or must not be answered (no credentials, or our answer to this
  // challenge already failed).
  bool answerChallenge(const SipMessage& challenge, SipMessage& request);

  // Ends every usage and dialog of the set the way their protocols end
  // them. A request still awaiting its answer ends what the answer makes.
  void end();
  // Subscribes again after seconds with the set's SUBSCRIBE (a subscription
  // that ended in a way that allows it).
  void scheduleSubscriptionRetry(int seconds);

  Dialog* findDialog(const Data& remoteTag);
  size_t numDialogs() const {
    VLTO_DCHECK_RUN_ON(&mOwnerThread);
    return mDialogs.size();
  }
  NonDialogUsage* getNonDialogUsage() {
    VLTO_DCHECK_RUN_ON(&mOwnerThread);
    return mNonDialogUsage.get();
  }
  ClientRegistration* getClientRegistration();
  ClientPublication* getClientPublication();
  ClientPagerMessage* getClientPagerMessage();
  ClientOutOfDialogReq* getClientOutOfDialogReq();
  ClientInviteAttempt* getClientInviteAttempt();
  ServerOutOfDialogReq* getServerOutOfDialogReq();
  ServerPagerMessage* getServerPagerMessage();

  // Ownership moves of the usages and dialogs of the set.
  template <class T>
  T& adoptNonDialogUsage(UsagePtr<T> usage) {
    VLTO_DCHECK_RUN_ON(&mOwnerThread);
    T& adopted = *usage;
    mNonDialogUsage.reset(usage.release());
    return adopted;
  }
  UsagePtr<BaseUsage> releaseNonDialogUsage(NonDialogUsage& usage);
  Dialog& adoptDialog(std::unique_ptr<Dialog> dialog);
  // Hands the (empty) dialog to the manager for deletion.
  void releaseDialog(Dialog& dialog);

 private:
  void dispatchRequest(const SipMessage& request) VLTO_RUN_ON(mOwnerThread);
  void dispatchResponse(const SipMessage& response) VLTO_RUN_ON(mOwnerThread);
  void dispatchInitialResponse(const SipMessage& response) VLTO_RUN_ON(mOwnerThread);
  bool isAnswerToInitialRequest(const SipMessage& response) const VLTO_RUN_ON(mOwnerThread);
  bool retryInitialWithCredentials(const SipMessage& response) VLTO_RUN_ON(mOwnerThread);
  void storeInitialRequest(SipMessage& request) VLTO_RUN_ON(mOwnerThread);
  void keepRegisterBinding(const SipMessage& request) VLTO_RUN_ON(mOwnerThread);
  void makeUsageForAnswer(const SipMessage& response) VLTO_RUN_ON(mOwnerThread);
  void makeSubscriptionForAnswer(const SipMessage& response) VLTO_RUN_ON(mOwnerThread);
  void dispatchNotifyBeforeAnswer(const SipMessage& notify) VLTO_RUN_ON(mOwnerThread);
  void dispatchNewSubscribe(const SipMessage& request) VLTO_RUN_ON(mOwnerThread);
  void dispatchNewRefer(const SipMessage& request) VLTO_RUN_ON(mOwnerThread);
  void dispatchNewOutOfDialogRequest(const SipMessage& request) VLTO_RUN_ON(mOwnerThread);
  void reject(const SipMessage& request, int code) VLTO_RUN_ON(mOwnerThread);
  // Hands the set to the manager for deletion when nothing is left in it.
  void possiblyDie() VLTO_RUN_ON(mOwnerThread);

  DialogUsageManager& mDum;
  const vlto_rtc::ThreadChecker& mOwnerThread;
  DialogSetId mId;
  // Owned; deleted with the set.
  AppDialogSet* mAppDialogSet;
  std::shared_ptr<UserProfile> mUserProfile;
  MethodTypes mMethod;
  // This side's opening request: the application's message until it is
  // sent, then its stored text (for challenges, forks and retries).
  std::shared_ptr<SipMessage> mUnsentRequest VLTO_GUARDED_BY(mOwnerThread);
  StoredRequest mInitialRequest VLTO_GUARDED_BY(mOwnerThread);
  // A REGISTER's Contacts and Expires, read when it is sent, for the
  // registration its answer makes: parsing the stored text again for them
  // cost about as much as the rest of handling the answer.
  std::vector<NameAddr> mRegisterContacts VLTO_GUARDED_BY(mOwnerThread);
  std::optional<uint32_t> mRegisterExpires VLTO_GUARDED_BY(mOwnerThread);
  uint32_t mInitialCSeq VLTO_GUARDED_BY(mOwnerThread) = 0;
  bool mAwaitingInitialAnswer VLTO_GUARDED_BY(mOwnerThread) = false;
  bool mRetryPending VLTO_GUARDED_BY(mOwnerThread) = false;
  unsigned mRetrySeq VLTO_GUARDED_BY(mOwnerThread) = 0;
  bool mEnded VLTO_GUARDED_BY(mOwnerThread) = false;
  bool mDying VLTO_GUARDED_BY(mOwnerThread) = false;
  std::unique_ptr<ClientAuthState> mAuthState VLTO_GUARDED_BY(mOwnerThread);
  std::map<Data, std::unique_ptr<Dialog>> mDialogs VLTO_GUARDED_BY(mOwnerThread);
  UsagePtr<NonDialogUsage> mNonDialogUsage VLTO_GUARDED_BY(mOwnerThread);
};

}  // namespace resip
