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
// Belongs to the dialog usage manager's thread; only the manager deletes it.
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

  const DialogSetId& getId() const { return mId; }
  AppDialogSet& getAppDialogSet() { return *mAppDialogSet; }
  const std::shared_ptr<UserProfile>& getUserProfile() const { return mUserProfile; }
  // The method of the request that opened the set.
  MethodTypes getMethod() const { return mMethod; }
  bool isEnded() const { return mEnded; }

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
  size_t numDialogs() const { return mDialogs.size(); }
  NonDialogUsage* getNonDialogUsage() { return mNonDialogUsage.get(); }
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
    T& adopted = *usage;
    mNonDialogUsage.reset(usage.release());
    return adopted;
  }
  UsagePtr<BaseUsage> releaseNonDialogUsage(NonDialogUsage& usage);
  Dialog& adoptDialog(std::unique_ptr<Dialog> dialog);
  // Hands the (empty) dialog to the manager for deletion.
  void releaseDialog(Dialog& dialog);

 private:
  void dispatchRequest(const SipMessage& request);
  void dispatchResponse(const SipMessage& response);
  void dispatchInitialResponse(const SipMessage& response);
  bool isAnswerToInitialRequest(const SipMessage& response) const;
  bool retryInitialWithCredentials(const SipMessage& response);
  void storeInitialRequest(SipMessage& request);
  void keepRegisterBinding(const SipMessage& request);
  void makeUsageForAnswer(const SipMessage& response);
  void makeSubscriptionForAnswer(const SipMessage& response);
  void dispatchNotifyBeforeAnswer(const SipMessage& notify);
  void dispatchNewSubscribe(const SipMessage& request);
  void dispatchNewRefer(const SipMessage& request);
  void dispatchNewOutOfDialogRequest(const SipMessage& request);
  void reject(const SipMessage& request, int code);
  // Hands the set to the manager for deletion when nothing is left in it.
  void possiblyDie();

  DialogUsageManager& mDum;
  DialogSetId mId;
  // Owned; deleted with the set.
  AppDialogSet* mAppDialogSet;
  std::shared_ptr<UserProfile> mUserProfile;
  MethodTypes mMethod;
  // This side's opening request: the application's message until it is
  // sent, then its stored text (for challenges, forks and retries).
  std::shared_ptr<SipMessage> mUnsentRequest;
  StoredRequest mInitialRequest;
  // A REGISTER's Contacts and Expires, read when it is sent, for the
  // registration its answer makes: parsing the stored text again for them
  // cost about as much as the rest of handling the answer.
  std::vector<NameAddr> mRegisterContacts;
  std::optional<uint32_t> mRegisterExpires;
  uint32_t mInitialCSeq = 0;
  bool mAwaitingInitialAnswer = false;
  bool mRetryPending = false;
  unsigned mRetrySeq = 0;
  bool mEnded = false;
  bool mDying = false;
  std::unique_ptr<ClientAuthState> mAuthState;
  std::map<Data, std::unique_ptr<Dialog>> mDialogs;
  UsagePtr<NonDialogUsage> mNonDialogUsage;
};

}  // namespace resip
