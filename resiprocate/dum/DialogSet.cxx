/*
 * Routes the messages of one dialog set to the usage or dialog that handles them, and makes those
 * when the first answer or a peer's opening request shows what is needed. An own request is stored
 * by sendInitialRequest; its final answer then leads dispatchInitialResponse either to a retry
 * with credentials or to a new usage that receives the answer. For a peer's request,
 * dispatchNewRequest picks the usage by method and installed handlers. Paths that may leave the
 * set empty end in possiblyDie, which passes the set to the manager once nothing is left or
 * pending.
 */
#include "dum/DialogSet.hxx"

#include <vector>

#include "dum/AppDialogSet.hxx"
#include "dum/ClientAuthManager.hxx"
#include "dum/ClientAuthState.hxx"
#include "dum/ClientInviteAttempt.hxx"
#include "dum/ClientOutOfDialogReq.hxx"
#include "dum/ClientPagerMessage.hxx"
#include "dum/ClientPublication.hxx"
#include "dum/ClientRegistration.hxx"
#include "dum/ClientSubscription.hxx"
#include "dum/Dialog.hxx"
#include "dum/DialogUsageManager.hxx"
#include "dum/DumTimeout.hxx"
#include "dum/MasterProfile.hxx"
#include "dum/OutOfDialogHandler.hxx"
#include "dum/ServerInviteSession.hxx"
#include "dum/ServerOutOfDialogReq.hxx"
#include "dum/ServerPagerMessage.hxx"
#include "dum/ServerSubscription.hxx"
#include "rutil/Logger.hxx"
#include "stack/Helper.hxx"
#include "stack/SipMessage.hxx"

namespace resip {

// The initializers read request for mId and mMethod before the last one moves it into
// mUnsentRequest, so the member order matters. The unsent request also keeps the set alive:
// possiblyDie returns early until it is sent, taken or dropped.
DialogSet::DialogSet(DialogUsageManager& dum, std::shared_ptr<SipMessage> request,
                     std::shared_ptr<UserProfile> profile, AppDialogSet& app)
    : mDum(dum),
      mOwnerThread(dum.ownerThread()),
      mId(DialogSetId::fromOwnSide(*request)),
      mAppDialogSet(&app),
      mUserProfile(std::move(profile)),
      mMethod(request->method()),
      mUnsentRequest(std::move(request)) {
  mAppDialogSet->mDialogSet = this;
}

// A peer's set starts with neither an unsent request nor an awaited answer, so it lasts only if
// dispatchNewRequest gives it a usage or a dialog.
DialogSet::DialogSet(DialogUsageManager& dum, const SipMessage& request, AppDialogSet& app)
    : mDum(dum),
      mOwnerThread(dum.ownerThread()),
      mId(request.header(h_CallId).value(), Helper::computeTag(4)),
      mAppDialogSet(&app),
      mMethod(request.method()) {
  mAppDialogSet->mDialogSet = this;
  mUserProfile = mAppDialogSet->selectUASUserProfile(request);
  if (!mUserProfile) {
    mUserProfile = mDum.getMasterProfile();
  }
}

DialogSet::~DialogSet() {
  // Usages first: they may still look at their dialogs and at the set.
  mNonDialogUsage.reset();
  mDialogs.clear();
  // Cleared before the delete, so that the AppDialogSet's destructor finds no half-destroyed set
  // through it.
  mAppDialogSet->mDialogSet = nullptr;
  delete mAppDialogSet;
}

// --- Incoming ---

void DialogSet::dispatch(const SipMessage& msg) {
  VLTO_DCHECK_RUN_ON(&mOwnerThread);
  if (msg.isRequest()) {
    dispatchRequest(msg);
    return;
  }
  const int code = msg.header(h_StatusLine).statusCode();
  // Only a final answer other than a challenge settles the credentials: a 200 or 404 is reported,
  // a 180, 401 or 407 is not.
  if (mAuthState && code >= 200 && code != 401 && code != 407 &&
      mDum.getClientAuthManager() != nullptr) {
    mDum.getClientAuthManager()->onFinalResponse(*mAuthState);
  }
  dispatchResponse(msg);
}

void DialogSet::dispatchRequest(const SipMessage& request) {
  if (Dialog* dialog = findDialog(tagOf(request.header(h_From)))) {
    dialog->dispatch(request);
    return;
  }
  // The SUBSCRIBE stays stored after its answer, so a NOTIFY from a further fork, with a tag not
  // seen before, still gets a dialog of its own here.
  if (request.method() == NOTIFY && mMethod == SUBSCRIBE && !mInitialRequest.empty()) {
    dispatchNotifyBeforeAnswer(request);
    return;
  }
  if (request.method() != ACK) {
    mDum.sendResponse(request, 481);
  }
}

void DialogSet::dispatchResponse(const SipMessage& response) {
  // A usage outside a dialog takes every response of the set, which is why this test comes before
  // the match against the initial request.
  if (mNonDialogUsage) {
    mNonDialogUsage->dispatch(response);
    return;
  }
  if (isAnswerToInitialRequest(response)) {
    if (Dialog* dialog = findDialog(tagOf(response.header(h_To)))) {
      // The dialog came first (a NOTIFY before the answer to our SUBSCRIBE).
      mAwaitingInitialAnswer = response.header(h_StatusLine).statusCode() < 200;
      dialog->dispatch(response);
      possiblyDie();
      return;
    }
    dispatchInitialResponse(response);
    return;
  }
  if (Dialog* dialog = findDialog(tagOf(response.header(h_To)))) {
    dialog->dispatch(response);
    return;
  }
  DebugLog(<< "No dialog for " << response.brief());
}

// The sequence number separates attempts: after a 401 to CSeq 1 the request goes out again as CSeq
// 2, and a late repeat of that 401 no longer matches.
bool DialogSet::isAnswerToInitialRequest(const SipMessage& response) const {
  return mAwaitingInitialAnswer && response.header(h_CSeq).method() == mMethod &&
         response.header(h_CSeq).sequence() == mInitialCSeq;
}

void DialogSet::dispatchInitialResponse(const SipMessage& response) {
  const int code = response.header(h_StatusLine).statusCode();
  if (code < 200) {
    return;  // only INVITEs make anything of a provisional answer
  }
  mAwaitingInitialAnswer = false;
  if ((code == 401 || code == 407) && retryInitialWithCredentials(response)) {
    return;
  }
  if (mMethod == SUBSCRIBE) {
    makeSubscriptionForAnswer(response);
  } else {
    makeUsageForAnswer(response);
  }
  possiblyDie();
}

bool DialogSet::retryInitialWithCredentials(const SipMessage& response) {
  std::unique_ptr<SipMessage> request = mInitialRequest.load();
  if (!request || !answerChallenge(response, *request)) {
    return false;
  }
  // Stored after answerChallenge raised the CSeq, so that mInitialCSeq matches the request on the
  // wire, and before send adds credentials, so that the stored text stays without this attempt's.
  storeInitialRequest(*request);
  mAwaitingInitialAnswer = true;
  send(std::move(request));
  return true;
}

// The usage is made for failures as well as successes and then gets the same response, so a 401
// that could not be answered or a 404 is handled by the usage and not here.
void DialogSet::makeUsageForAnswer(const SipMessage& response) {
  // Invite sessions plug in before this: their answers make dialogs.
  NonDialogUsage* usage = nullptr;
  switch (mMethod) {
    case REGISTER:
      usage = &adoptNonDialogUsage(UsagePtr<ClientRegistration>(
          new ClientRegistration(mDum, *this, std::move(mInitialRequest),
                                 std::move(mRegisterContacts), mRegisterExpires)));
      break;
    case PUBLISH:
      usage = &adoptNonDialogUsage(UsagePtr<ClientPublication>(
          new ClientPublication(mDum, *this, std::move(mInitialRequest))));
      break;
    default:
      usage = &adoptNonDialogUsage(
          UsagePtr<ClientOutOfDialogReq>(new ClientOutOfDialogReq(mDum, *this, mMethod)));
      break;
  }
  mInitialRequest.clear();
  // A usage ended before it existed ends as soon as it does.
  if (mEnded && response.header(h_StatusLine).statusCode() < 300) {
    usage->dispatch(response);
    if (!usage->isDestroyed()) {
      usage->end();
    }
    return;
  }
  usage->dispatch(response);
}

void DialogSet::makeSubscriptionForAnswer(const SipMessage& response) {
  std::unique_ptr<SipMessage> subscribe = mInitialRequest.load();
  if (!subscribe) {
    return;
  }
  // Any final answer makes a dialog and a subscription, a 404 included, and the subscription then
  // handles it. The SUBSCRIBE is loaded but not cleared, because later forks and retries need it.
  Dialog& dialog = adoptDialog(Dialog::makeFromAnswer(mDum, *this, *subscribe, response));
  ClientSubscription& subscription = dialog.makeClientSubscription(*subscribe);
  subscription.dispatch(response);
  if (mEnded && !subscription.isDestroyed()) {
    subscription.end();
  }
}

void DialogSet::dispatchNotifyBeforeAnswer(const SipMessage& notify) {
  std::unique_ptr<SipMessage> subscribe = mInitialRequest.load();
  Dialog& dialog = adoptDialog(Dialog::makeFromNotify(mDum, *this, *subscribe, notify));
  dialog.makeClientSubscription(*subscribe);
  dialog.dispatch(notify);
}

void DialogSet::dispatch(const DumTimeout& timer) {
  VLTO_DCHECK_RUN_ON(&mOwnerThread);
  // Only the newest timer counts: after two calls of scheduleSubscriptionRetry mRetrySeq is 2, and
  // the timer carrying 1 is ignored. end clears mRetryPending, which disarms a running timer
  // without cancelling it.
  if (timer.type() != DumTimeout::SubscriptionRetry || !mRetryPending || timer.seq() != mRetrySeq) {
    return;
  }
  mRetryPending = false;
  std::unique_ptr<SipMessage> subscribe = mInitialRequest.load();
  if (mEnded || !subscribe) {
    possiblyDie();
    return;
  }
  subscribe->header(h_CSeq).sequence() += 1;
  storeInitialRequest(*subscribe);
  mAwaitingInitialAnswer = true;
  send(std::move(subscribe));
}

void DialogSet::scheduleSubscriptionRetry(int seconds) {
  VLTO_DCHECK_RUN_ON(&mOwnerThread);
  // Must be set by the time the last dialog is released, or possiblyDie would bury the set before
  // the timer fires.
  mRetryPending = true;
  mDum.addTimer(DumTimeout::SubscriptionRetry, uint64_t(seconds) * 1000, mAppDialogSet->getId(),
                ++mRetrySeq);
}

// --- A peer's request that opens the set ---

void DialogSet::dispatchNewRequest(const SipMessage& request) {
  VLTO_DCHECK_RUN_ON(&mOwnerThread);
  switch (request.method()) {
    case SUBSCRIBE:
      dispatchNewSubscribe(request);
      break;
    case REFER:
      dispatchNewRefer(request);
      break;
    case MESSAGE:
      if (mDum.getServerPagerMessageHandler() != nullptr) {
        adoptNonDialogUsage(UsagePtr<ServerPagerMessage>(new ServerPagerMessage(mDum, *this)))
            .dispatch(request);
      } else {
        dispatchNewOutOfDialogRequest(request);
      }
      break;
    case INVITE:
      ServerInviteSession::dispatchNewInvite(mDum, *this, request);
      break;
    case NOTIFY:
      // A stray NOTIFY gets 481 and not the 405 of dispatchNewOutOfDialogRequest: the method is
      // known, only its subscription is not.
      if (mDum.getOutOfDialogHandler(NOTIFY) != nullptr) {
        dispatchNewOutOfDialogRequest(request);
      } else {
        reject(request, 481);
      }
      break;
    default:
      dispatchNewOutOfDialogRequest(request);
      break;
  }
  // A rejected request leaves no usage or dialog behind, and this call then removes the set made
  // for it.
  possiblyDie();
}

void DialogSet::dispatchNewSubscribe(const SipMessage& request) {
  const Data event = request.exists(h_Event) ? request.header(h_Event).value() : Data::Empty;
  if (mDum.getServerSubscriptionHandler(event) == nullptr) {
    InfoLog(<< "No handler for event '" << event << "'");
    reject(request, 489);
    return;
  }
  Dialog& dialog = adoptDialog(Dialog::makeFromPeerRequest(mDum, *this, request));
  dialog.makeServerSubscription(request).dispatch(request);
}

void DialogSet::dispatchNewRefer(const SipMessage& request) {
  // RFC 4488: "Refer-Sub: false" asks for no implicit subscription.
  const bool noSubscription = request.exists(h_ReferSub) &&
                              isEqualNoCase(request.header(h_ReferSub).value(), "false") &&
                              mDum.getOutOfDialogHandler(REFER) != nullptr;
  // "Refer-Sub: false" is honoured only if an out-of-dialog REFER handler exists; otherwise the
  // subscription path is still tried. With neither kind of handler, the out-of-dialog path answers
  // 405.
  if (noSubscription || mDum.getServerSubscriptionHandler("refer") == nullptr) {
    dispatchNewOutOfDialogRequest(request);
    return;
  }
  Dialog& dialog = adoptDialog(Dialog::makeFromPeerRequest(mDum, *this, request));
  dialog.makeServerSubscription(request).dispatch(request);
}

void DialogSet::dispatchNewOutOfDialogRequest(const SipMessage& request) {
  if (mDum.getOutOfDialogHandler(request.method()) == nullptr && request.method() != OPTIONS) {
    reject(request, 405);
    return;
  }
  adoptNonDialogUsage(UsagePtr<ServerOutOfDialogReq>(new ServerOutOfDialogReq(mDum, *this)))
      .dispatch(request);
}

void DialogSet::reject(const SipMessage& request, int code) {
  mDum.sendResponse(request, code);
}

// --- Outgoing ---

void DialogSet::sendInitialRequest(SipMessage& request) {
  VLTO_DCHECK_RUN_ON(&mOwnerThread);
  if (mEnded) {
    InfoLog(<< "Not sending " << request.brief() << ": its dialog set has ended");
    return;
  }
  if (ClientInviteAttempt* invite = getClientInviteAttempt()) {
    invite->sendInvite(request);
    return;
  }
  // The set lets go of the message here, but request stays valid because DialogUsageManager::send
  // holds its own shared_ptr to it. No possiblyDie may run before mAwaitingInitialAnswer is set
  // below and takes over as the reason to stay.
  mUnsentRequest.reset();
  storeInitialRequest(request);
  if (mMethod == REGISTER) {
    keepRegisterBinding(request);
  }
  mAwaitingInitialAnswer = true;
  send(mInitialRequest.load());
}

void DialogSet::keepRegisterBinding(const SipMessage& request) {
  mRegisterContacts.clear();
  if (request.exists(h_Contacts)) {
    mRegisterContacts.assign(request.header(h_Contacts).begin(), request.header(h_Contacts).end());
  }
  mRegisterExpires.reset();
  if (request.exists(h_Expires)) {
    mRegisterExpires = request.header(h_Expires).value();
  }
}

void DialogSet::storeInitialRequest(SipMessage& request) {
  mInitialRequest.store(request);
  mInitialCSeq = request.header(h_CSeq).sequence();
}

std::shared_ptr<SipMessage> DialogSet::takeUnsentRequest() {
  VLTO_DCHECK_RUN_ON(&mOwnerThread);
  return std::move(mUnsentRequest);
}

void DialogSet::send(std::unique_ptr<SipMessage> msg) {
  VLTO_DCHECK_RUN_ON(&mOwnerThread);
  if (msg->isRequest() && mAuthState && mDum.getClientAuthManager() != nullptr) {
    mDum.getClientAuthManager()->addAuthentication(*mAuthState, *msg);
  }
  mDum.sendToStack(std::move(msg));
}

bool DialogSet::answerChallenge(const SipMessage& challenge, SipMessage& request) {
  VLTO_DCHECK_RUN_ON(&mOwnerThread);
  ClientAuthManager* manager = mDum.getClientAuthManager();
  if (manager == nullptr || !mUserProfile) {
    return false;
  }
  if (!mAuthState) {
    mAuthState = std::make_unique<ClientAuthState>();
  }
  if (!manager->handle(*mUserProfile, *mAuthState, challenge)) {
    return false;
  }
  request.header(h_CSeq).sequence() += 1;
  return true;
}

// --- Ending ---

void DialogSet::end() {
  VLTO_DCHECK_RUN_ON(&mOwnerThread);
  if (mEnded) {
    return;
  }
  mEnded = true;
  mRetryPending = false;
  // An unsent request is dropped, while mAwaitingInitialAnswer is left alone: the set waits for
  // that answer and then ends what it makes.
  mUnsentRequest.reset();
  if (mNonDialogUsage) {
    mNonDialogUsage->end();
  }
  // Copied because ending a dialog can lead to releaseDialog, which erases from mDialogs. The
  // pointers stay usable, as released dialogs are buried and not deleted at once.
  std::vector<Dialog*> dialogs;
  for (auto& entry : mDialogs) {
    dialogs.push_back(entry.second.get());
  }
  for (Dialog* dialog : dialogs) {
    dialog->end();
  }
  possiblyDie();
}

void DialogSet::possiblyDie() {
  // Each condition is a reason to stay. mDying makes the burial happen once; later calls from code
  // that is still unwinding return here.
  if (mDying || mUnsentRequest || mAwaitingInitialAnswer || mRetryPending || mNonDialogUsage ||
      !mDialogs.empty()) {
    return;
  }
  mDying = true;
  mDum.buryDialogSet(mId);
}

// --- Usages and dialogs ---

Dialog* DialogSet::findDialog(const Data& remoteTag) {
  VLTO_DCHECK_RUN_ON(&mOwnerThread);
  const auto found = mDialogs.find(remoteTag);
  return found == mDialogs.end() ? nullptr : found->second.get();
}

// Null both when the set has no usage and when it has one of another kind, since dynamic_cast
// gives null for either. The getters below work the same way.
ClientRegistration* DialogSet::getClientRegistration() {
  VLTO_DCHECK_RUN_ON(&mOwnerThread);
  return dynamic_cast<ClientRegistration*>(mNonDialogUsage.get());
}

ClientPublication* DialogSet::getClientPublication() {
  VLTO_DCHECK_RUN_ON(&mOwnerThread);
  return dynamic_cast<ClientPublication*>(mNonDialogUsage.get());
}

ClientPagerMessage* DialogSet::getClientPagerMessage() {
  VLTO_DCHECK_RUN_ON(&mOwnerThread);
  return dynamic_cast<ClientPagerMessage*>(mNonDialogUsage.get());
}

ClientOutOfDialogReq* DialogSet::getClientOutOfDialogReq() {
  VLTO_DCHECK_RUN_ON(&mOwnerThread);
  return dynamic_cast<ClientOutOfDialogReq*>(mNonDialogUsage.get());
}

ClientInviteAttempt* DialogSet::getClientInviteAttempt() {
  VLTO_DCHECK_RUN_ON(&mOwnerThread);
  return dynamic_cast<ClientInviteAttempt*>(mNonDialogUsage.get());
}

ServerOutOfDialogReq* DialogSet::getServerOutOfDialogReq() {
  VLTO_DCHECK_RUN_ON(&mOwnerThread);
  return dynamic_cast<ServerOutOfDialogReq*>(mNonDialogUsage.get());
}

ServerPagerMessage* DialogSet::getServerPagerMessage() {
  VLTO_DCHECK_RUN_ON(&mOwnerThread);
  return dynamic_cast<ServerPagerMessage*>(mNonDialogUsage.get());
}

UsagePtr<BaseUsage> DialogSet::releaseNonDialogUsage(NonDialogUsage& usage) {
  VLTO_DCHECK_RUN_ON(&mOwnerThread);
  if (mNonDialogUsage.get() != &usage) {
    return nullptr;
  }
  UsagePtr<BaseUsage> released(mNonDialogUsage.release());
  possiblyDie();
  return released;
}

Dialog& DialogSet::adoptDialog(std::unique_ptr<Dialog> dialog) {
  VLTO_DCHECK_RUN_ON(&mOwnerThread);
  Dialog& adopted = *dialog;
  std::unique_ptr<Dialog>& slot = mDialogs[dialog->getId().getRemoteTag()];
  mDum.bury(std::move(slot));
  slot = std::move(dialog);
  return adopted;
}

void DialogSet::releaseDialog(Dialog& dialog) {
  VLTO_DCHECK_RUN_ON(&mOwnerThread);
  const auto found = mDialogs.find(dialog.getId().getRemoteTag());
  // Compares the pointer as well as the tag: a dialog that adoptDialog has replaced must not
  // remove its successor.
  if (found == mDialogs.end() || found->second.get() != &dialog) {
    return;
  }
  // Moved out before the erase, which would otherwise destroy the dialog inside its own call.
  mDum.bury(std::move(found->second));
  mDialogs.erase(found);
  possiblyDie();
}

}  // namespace resip
