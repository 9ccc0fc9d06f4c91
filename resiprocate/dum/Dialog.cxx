/*
 * Builds a dialog from whichever message establishes it, then uses that state to form outgoing
 * requests and responses and to sort incoming messages among the usages inside it. Peer requests
 * are routed by method and, for subscriptions, by event and id; answers are routed by CSeq through
 * mPendingRequests, which send() fills. The factories leave the dialog without usages, so a caller
 * adds one afterwards. Taking out the last usage makes the dialog set release the dialog, so code
 * that has handed control to a usage should not touch members afterwards.
 */
#include "dum/Dialog.hxx"

#include <algorithm>

#include "dum/AppDialog.hxx"
#include "dum/AppDialogSet.hxx"
#include "dum/ClientSubscription.hxx"
#include "dum/DialogSet.hxx"
#include "dum/DialogUsage.hxx"
#include "dum/DialogUsageManager.hxx"
#include "dum/ServerSubscription.hxx"
#include "dum/UserProfile.hxx"
#include "rutil/Logger.hxx"
#include "rutil/Random.hxx"
#include "stack/SipMessage.hxx"

namespace resip {

namespace {

// The reference points into msg or to the shared empty value, so it must not be kept longer than
// msg.
const Data& eventOf(const SipMessage& msg) {
  return msg.exists(h_Event) ? msg.header(h_Event).value() : Data::Empty;
}

const Data& eventIdOf(const SipMessage& msg) {
  return msg.exists(h_Event) && msg.header(h_Event).exists(p_id) ? msg.header(h_Event).param(p_id)
                                                                 : Data::Empty;
}

bool isInviteSessionMethod(MethodTypes method) {
  switch (method) {
    case INVITE:
    case ACK:
    case BYE:
    case CANCEL:
    case UPDATE:
    case PRACK:
    case INFO:
    case MESSAGE:
    case REFER:
    case OPTIONS:
      return true;
    default:
      return false;
  }
}

// RFC 3261 section 12.1: a Contact in a 2xx that makes a dialog.
bool needsContact(MethodTypes method) {
  // Both makeRequest and makeResponse ask this, so NOTIFY being listed puts our Contact in the
  // NOTIFYs we send and in the 2xx to those we receive.
  return method == SUBSCRIBE || method == REFER || method == INVITE || method == UPDATE ||
         method == NOTIFY;
}

}  // namespace

Dialog::Dialog(DialogUsageManager& dum, DialogSet& dialogSet, const DialogId& id)
    : mDum(dum), mOwnerThread(dum.ownerThread()), mDialogSet(dialogSet), mId(id) {}

Dialog::~Dialog() {
  // Usages go first, while the AppDialog and the rest of the dialog still exist; left to member
  // destruction they would outlive the AppDialog deleted below.
  mUsages.clear();
  if (mAppDialog != nullptr) {
    // Cleared before the delete so that the AppDialog's destructor finds no link back to a dialog
    // that is itself being destroyed.
    mAppDialog->mDialog = nullptr;
    delete mAppDialog;
  }
}

std::unique_ptr<Dialog> Dialog::makeFromAnswer(DialogUsageManager& dum, DialogSet& dialogSet,
                                               const SipMessage& request,
                                               const SipMessage& response) {
  const NameAddr& to = response.header(h_To);
  std::unique_ptr<Dialog> dialog(
      new Dialog(dum, dialogSet, DialogId(dialogSet.getId(), tagOf(to))));
  VLTO_DCHECK_RUN_ON(&dialog->mOwnerThread);
  dialog->mLocalNameAddr = request.header(h_From);
  dialog->mRemoteNameAddr = to;
  if (request.exists(h_Contacts) && !request.header(h_Contacts).empty()) {
    dialog->mLocalContact = request.header(h_Contacts).front();
  }
  if (response.exists(h_Contacts) && !response.header(h_Contacts).empty()) {
    dialog->mRemoteTarget = response.header(h_Contacts).front();
  } else {
    // Without a Contact in the answer, later requests go where the first one went.
    dialog->mRemoteTarget = NameAddr(request.header(h_RequestLine).uri());
  }
  dialog->setRouteSet(response, true);
  // Numbering continues from the request that made the dialog: after a SUBSCRIBE with CSeq 1,
  // makeRequest gives 2. The peer's counter stays unknown, so its first request is accepted with
  // whatever CSeq it has.
  dialog->mLocalCSeq = request.header(h_CSeq).sequence();
  dialog->bindAppDialog(response);
  return dialog;
}

std::unique_ptr<Dialog> Dialog::makeFromPeerRequest(DialogUsageManager& dum, DialogSet& dialogSet,
                                                    const SipMessage& request) {
  const NameAddr& from = request.header(h_From);
  std::unique_ptr<Dialog> dialog(
      new Dialog(dum, dialogSet, DialogId(dialogSet.getId(), tagOf(from))));
  VLTO_DCHECK_RUN_ON(&dialog->mOwnerThread);
  dialog->mLocalNameAddr = request.header(h_To);
  // The To of a request that opens a dialog carries no tag yet. Ours is added here because
  // makeRequest copies this address into From, and the peer matches the dialog by that tag.
  dialog->mLocalNameAddr.param(p_tag) = dialogSet.getId().getLocalTag();
  dialog->mRemoteNameAddr = from;
  if (request.exists(h_Contacts) && !request.header(h_Contacts).empty()) {
    dialog->mRemoteTarget = request.header(h_Contacts).front();
  }
  // Our Contact for responses: the address the request reached, as the
  // stack fills in only requests.
  dialog->mLocalContact = dum.makeContact(*dialogSet.getUserProfile(), dialog->mLocalNameAddr);
  const Tuple& local = request.getReceivedTransportTuple();
  if (dialog->mLocalContact.uri().host().empty() && local.getPort() != 0) {
    // A transport on every interface names no address: the peer reached us
    // at the request URI.
    const Uri& requestUri = request.header(h_RequestLine).uri();
    Uri& uri = dialog->mLocalContact.uri();
    uri.host() = local.isAnyInterface() ? requestUri.host() : local.presentationFormat();
    uri.port() = local.isAnyInterface() ? requestUri.port() : local.getPort();
    // UDP gets no parameter, being what a SIP URI without one normally means; TCP and TLS must be
    // named or the peer may come back over the wrong transport.
    if (local.getType() == TCP) {
      uri.param(p_transport) = "tcp";
    } else if (local.getType() == TLS) {
      uri.param(p_transport) = "tls";
    }
  }
  dialog->setRouteSet(request, false);
  // Recording the CSeq here does not make dispatchRequest refuse this same request later, since
  // only a strictly lower number counts as out of order. mLocalCSeq stays 0, so our first request
  // in the dialog gets 1.
  dialog->mRemoteCSeq = request.header(h_CSeq).sequence();
  dialog->mRemoteCSeqKnown = true;
  dialog->bindAppDialog(request);
  return dialog;
}

std::unique_ptr<Dialog> Dialog::makeFromNotify(DialogUsageManager& dum, DialogSet& dialogSet,
                                               const SipMessage& subscribe,
                                               const SipMessage& notify) {
  const NameAddr& from = notify.header(h_From);
  std::unique_ptr<Dialog> dialog(
      new Dialog(dum, dialogSet, DialogId(dialogSet.getId(), tagOf(from))));
  VLTO_DCHECK_RUN_ON(&dialog->mOwnerThread);
  // Our side is taken from the SUBSCRIBE we sent and the peer's from the NOTIFY, whose From tag is
  // the remote tag. The NOTIFY's CSeq is not stored here; dispatchRequest records it.
  dialog->mLocalNameAddr = subscribe.header(h_From);
  dialog->mRemoteNameAddr = from;
  if (subscribe.exists(h_Contacts) && !subscribe.header(h_Contacts).empty()) {
    dialog->mLocalContact = subscribe.header(h_Contacts).front();
  }
  if (notify.exists(h_Contacts) && !notify.header(h_Contacts).empty()) {
    dialog->mRemoteTarget = notify.header(h_Contacts).front();
  }
  dialog->setRouteSet(notify, false);
  dialog->mLocalCSeq = subscribe.header(h_CSeq).sequence();
  dialog->bindAppDialog(notify);
  return dialog;
}

void Dialog::bindAppDialog(const SipMessage& msg) {
  mAppDialog = mDialogSet.getAppDialogSet().createAppDialog(msg);
  if (mAppDialog != nullptr) {
    VLTO_DCHECK_RUN_ON(&mAppDialog->ownerThread());
    mAppDialog->mDialog = this;
  }
}

// Record-Route lists the proxy nearest the request's receiver first. If our request passed P1 and
// then P2, the answer lists P2, P1, and reversing gives P1, P2, the order in which our next
// request meets them. A request from the peer already lists our nearest proxy first and is kept as
// is.
void Dialog::setRouteSet(const SipMessage& msg, bool reversed) {
  // Cleared even when the message has no Record-Route, so that a confirming 2xx replaces the early
  // dialog's routes instead of adding to them.
  mRouteSet.clear();
  if (!msg.exists(h_RecordRoutes)) {
    return;
  }
  for (const NameAddr& route : msg.header(h_RecordRoutes)) {
    mRouteSet.push_back(route);
  }
  if (reversed) {
    std::reverse(mRouteSet.begin(), mRouteSet.end());
  }
}

// --- Building and sending ---

std::unique_ptr<SipMessage> Dialog::makeRequest(MethodTypes method) {
  VLTO_DCHECK_RUN_ON(&mOwnerThread);
  auto request = std::make_unique<SipMessage>();
  request->header(h_RequestLine) = RequestLine(method);
  request->header(h_To) = mRemoteNameAddr;
  request->header(h_From) = mLocalNameAddr;
  request->header(h_CallId).value() = mId.getCallId();
  // ACK and CANCEL must carry the number of the INVITE they belong to: after an INVITE with 5, an
  // ACK made next also gets 5, and a following BYE gets 6.
  if (method != ACK && method != CANCEL) {
    ++mLocalCSeq;
  }
  request->header(h_CSeq).sequence() = mLocalCSeq;
  request->header(h_CSeq).method() = method;
  request->header(h_MaxForwards).value() = 70;
  Via via;
  // A fresh random branch makes this request a transaction of its own.
  via.param(p_branch).reset(Random::getRandomHex(8));
  request->header(h_Vias).push_back(via);
  if (needsContact(method) && !mLocalContact.uri().scheme().empty()) {
    request->header(h_Contacts).push_back(mLocalContact);
  }
  // RFC 3261 section 12.2.1.1: a loose first route keeps the target as
  // request URI; a strict one becomes the request URI and the target the
  // last route.
  Uri& requestUri = request->header(h_RequestLine).uri();
  // Only the first route decides. With routes S, L and target T, a loose S gives request URI T and
  // routes S, L; a strict S gives request URI S and routes L, T.
  if (mRouteSet.empty() || mRouteSet.front().uri().exists(p_lr)) {
    requestUri = mRemoteTarget.uri();
    for (const NameAddr& route : mRouteSet) {
      request->header(h_Routes).push_back(route);
    }
  } else {
    requestUri = mRouteSet.front().uri();
    for (size_t i = 1; i < mRouteSet.size(); ++i) {
      request->header(h_Routes).push_back(mRouteSet[i]);
    }
    request->header(h_Routes).push_back(mRemoteTarget);
  }
  mDum.decorateRequest(*request, *mDialogSet.getUserProfile(), false);
  return request;
}

std::unique_ptr<SipMessage> Dialog::makeResponse(const SipMessage& request, int code,
                                                 const Data& reason) {
  VLTO_DCHECK_RUN_ON(&mOwnerThread);
  std::unique_ptr<SipMessage> response =
      mDum.makeResponse(request, code, mId.getLocalTag(), reason);
  if (code >= 200 && code < 300 && needsContact(request.method()) &&
      !mLocalContact.uri().host().empty()) {
    response->header(h_Contacts).push_back(mLocalContact);
  }
  return response;
}

void Dialog::send(std::unique_ptr<SipMessage> msg, DialogUsage* sender) {
  VLTO_DCHECK_RUN_ON(&mOwnerThread);
  // Noted before the message leaves so that its answer finds the sender. The id is kept rather
  // than the pointer because the usage may be gone by then. ACK is left out: it gets no answer,
  // and as it shares the INVITE's CSeq it could overwrite that entry.
  if (msg->isRequest() && sender != nullptr && msg->method() != ACK) {
    mPendingRequests[msg->header(h_CSeq).sequence()] = sender->getId();
  }
  mDialogSet.send(std::move(msg));
}

bool Dialog::answerChallenge(const SipMessage& challenge, SipMessage& request) {
  VLTO_DCHECK_RUN_ON(&mOwnerThread);
  if (!mDialogSet.answerChallenge(challenge, request)) {
    return false;
  }
  // The retry is a new transaction and needs a higher CSeq. It has to go out through send() with
  // its usage, or the answer to the new number will not find its way back. On failure above, the
  // counter is untouched.
  request.header(h_CSeq).sequence() = ++mLocalCSeq;
  return true;
}

// --- Incoming ---

void Dialog::dispatch(const SipMessage& msg) {
  VLTO_DCHECK_RUN_ON(&mOwnerThread);
  if (msg.isRequest()) {
    dispatchRequest(msg);
  } else {
    dispatchResponse(msg);
  }
}

// Checks the order, refreshes the target, then routes by method. With 7 as the highest CSeq seen,
// an INFO with 5 is answered 500, a NOTIFY with 5 goes on marked outOfOrder, and a request with 7
// or more passes. ACK and CANCEL skip the check because they reuse their INVITE's number.
void Dialog::dispatchRequest(const SipMessage& request) {
  const MethodTypes method = request.method();
  const uint32_t cseq = request.header(h_CSeq).sequence();
  bool outOfOrder = false;
  if (method != ACK && method != CANCEL) {
    // RFC 3261 section 12.2.2: a CSeq lower than one seen is out of order.
    if (mRemoteCSeqKnown && cseq < mRemoteCSeq) {
      if (method != NOTIFY) {
        respond(request, 500);
        return;
      }
      // A late NOTIFY neither lowers mRemoteCSeq nor changes the target below, since its Contact
      // may be older than the one in use.
      outOfOrder = true;
    } else {
      mRemoteCSeq = cseq;
      mRemoteCSeqKnown = true;
    }
  }
  // NOTIFY and SUBSCRIBE refresh the target (RFC 6665 section 4.1.2.4).
  if ((method == NOTIFY || method == SUBSCRIBE) && !outOfOrder && request.exists(h_Contacts) &&
      !request.header(h_Contacts).empty()) {
    mRemoteTarget = request.header(h_Contacts).front();
  }
  if (method == NOTIFY) {
    dispatchNotify(request, outOfOrder);
  } else if (method == SUBSCRIBE) {
    dispatchSubscribe(request);
  } else if (isInviteSessionMethod(method)) {
    dispatchToInviteSession(request);
  } else {
    respond(request, 405);
  }
}

void Dialog::dispatchNotify(const SipMessage& notify, bool outOfOrder) {
  ClientSubscription* subscription = findClientSubscription(eventOf(notify), eventIdOf(notify));
  if (subscription == nullptr && mInviteSession != nullptr) {
    // A NOTIFY of a REFER the invite session sent.
    mInviteSession->dispatch(notify);
    return;
  }
  if (subscription == nullptr) {
    // 481 tells the notifier that this side has no such subscription, so it can stop notifying.
    respond(notify, 481);
    return;
  }
  subscription->dispatchNotify(notify, outOfOrder);
}

void Dialog::dispatchSubscribe(const SipMessage& subscribe) {
  if (ServerSubscription* subscription =
          findServerSubscription(eventOf(subscribe), eventIdOf(subscribe))) {
    subscription->dispatch(subscribe);
    return;
  }
  // A SUBSCRIBE that matches no living subscription asks for a new one, which is made only if the
  // application handles the event package; otherwise the answer is 489 (Bad Event).
  if (mDum.getServerSubscriptionHandler(eventOf(subscribe)) == nullptr) {
    mDum.sendResponse(subscribe, 489);
    return;
  }
  makeServerSubscription(subscribe).dispatch(subscribe);
}

void Dialog::dispatchToInviteSession(const SipMessage& msg) {
  if (mInviteSession != nullptr) {
    mInviteSession->dispatch(msg);
    return;
  }
  // Answers and ACKs without a session are dropped, since SIP allows no response to either.
  if (msg.isRequest() && msg.method() != ACK) {
    respond(msg, 481);
  }
}

void Dialog::dispatchResponse(const SipMessage& response) {
  const uint32_t cseq = response.header(h_CSeq).sequence();
  Handled::Id sender = 0;
  const auto pending = mPendingRequests.find(cseq);
  if (pending != mPendingRequests.end()) {
    sender = pending->second;
    // A provisional answer leaves the entry in place, because the final answer with the same CSeq
    // must reach the same usage.
    if (response.header(h_StatusLine).statusCode() >= 200) {
      mPendingRequests.erase(pending);
    }
  }
  if (sender != 0) {
    // Null when the usage ended before its answer came; the answer is then dropped. The cast holds
    // because send() stores only ids of DialogUsage objects.
    if (Handled* usage = mDum.getHandleManager().getHandled(sender)) {
      static_cast<DialogUsage*>(usage)->dispatch(response);
    }
    return;
  }
  // The answer to the set's own request: the SUBSCRIBE that made the
  // dialog, or an INVITE.
  const MethodTypes method = response.header(h_CSeq).method();
  if (method == SUBSCRIBE) {
    for (const auto& usage : mUsages) {
      if (auto* subscription = dynamic_cast<ClientSubscription*>(usage.get())) {
        subscription->dispatch(response);
        // Returns at once: handling the answer may release the usage, which changes mUsages under
        // this loop.
        return;
      }
    }
    return;
  }
  dispatchToInviteSession(response);
}

void Dialog::respond(const SipMessage& request, int code) {
  send(makeResponse(request, code), nullptr);
}

// --- Ending and usages ---

void Dialog::end() {
  VLTO_DCHECK_RUN_ON(&mOwnerThread);
  // Works on a copy of the pointers, as ending a usage can lead to releaseUsage, which erases from
  // mUsages and would invalidate an iterator over it.
  std::vector<DialogUsage*> usages;
  for (const auto& usage : mUsages) {
    usages.push_back(usage.get());
  }
  for (DialogUsage* usage : usages) {
    if (!usage->isDestroyed()) {
      usage->end();
    }
  }
}

ClientSubscription& Dialog::makeClientSubscription(const SipMessage& request) {
  VLTO_DCHECK_RUN_ON(&mOwnerThread);
  return adoptUsage(UsagePtr<ClientSubscription>(new ClientSubscription(mDum, *this, request)));
}

ServerSubscription& Dialog::makeServerSubscription(const SipMessage& request) {
  VLTO_DCHECK_RUN_ON(&mOwnerThread);
  return adoptUsage(UsagePtr<ServerSubscription>(new ServerSubscription(mDum, *this, request)));
}

InviteSessionHandle Dialog::getInviteSession() {
  VLTO_DCHECK_RUN_ON(&mOwnerThread);
  return mInviteSession != nullptr
             ? InviteSessionHandle(mDum.getHandleManager(), mInviteSession->getId())
             : InviteSessionHandle::NotValid();
}

std::vector<ClientSubscriptionHandle> Dialog::getClientSubscriptions() {
  VLTO_DCHECK_RUN_ON(&mOwnerThread);
  std::vector<ClientSubscriptionHandle> handles;
  for (const auto& usage : mUsages) {
    if (auto* subscription = dynamic_cast<ClientSubscription*>(usage.get())) {
      handles.push_back(subscription->getHandle());
    }
  }
  return handles;
}

std::vector<ServerSubscriptionHandle> Dialog::getServerSubscriptions() {
  VLTO_DCHECK_RUN_ON(&mOwnerThread);
  std::vector<ServerSubscriptionHandle> handles;
  for (const auto& usage : mUsages) {
    if (auto* subscription = dynamic_cast<ServerSubscription*>(usage.get())) {
      handles.push_back(subscription->getHandle());
    }
  }
  return handles;
}

// Destroyed usages are passed over, so a dying subscription does not catch messages meant for its
// successor. A NOTIFY for refer with id 3 matches only the subscription with id 3; without an id
// it matches the first living refer subscription in the order of adoption.
ClientSubscription* Dialog::findClientSubscription(const Data& event, const Data& id) {
  VLTO_DCHECK_RUN_ON(&mOwnerThread);
  for (const auto& usage : mUsages) {
    auto* subscription = dynamic_cast<ClientSubscription*>(usage.get());
    if (subscription != nullptr && !subscription->isDestroyed() &&
        subscription->getEventType() == event &&
        (subscription->getEventId() == id || (id.empty() && event == "refer"))) {
      // RFC 3515 section 2.4.4: NOTIFYs of a dialog's first REFER may omit
      // the id.
      return subscription;
    }
  }
  return nullptr;
}

// Matches event and id exactly; unlike the client side, a missing id for refer is not excused.
ServerSubscription* Dialog::findServerSubscription(const Data& event, const Data& id) {
  VLTO_DCHECK_RUN_ON(&mOwnerThread);
  for (const auto& usage : mUsages) {
    auto* subscription = dynamic_cast<ServerSubscription*>(usage.get());
    if (subscription != nullptr && !subscription->isDestroyed() &&
        subscription->getEventType() == event && subscription->getEventId() == id) {
      return subscription;
    }
  }
  return nullptr;
}

// Hands ownership of the usage to the caller, or returns null if the usage is not in this dialog.
UsagePtr<BaseUsage> Dialog::releaseUsage(DialogUsage& usage) {
  VLTO_DCHECK_RUN_ON(&mOwnerThread);
  for (auto it = mUsages.begin(); it != mUsages.end(); ++it) {
    if (it->get() == &usage) {
      // Taken out of its owner before the erase, which would otherwise destroy the usage.
      UsagePtr<BaseUsage> released(it->release());
      mUsages.erase(it);
      if (mInviteSession == &usage) {
        // This pointer does not own the session, so it would dangle once the caller drops the
        // usage.
        mInviteSession = nullptr;
      }
      if (mUsages.empty() && !mReleased) {
        // Set before the call so that the dialog set is told only once. The dialog may be gone
        // when releaseDialog returns; from there on only the local pointer is used.
        mReleased = true;
        mDialogSet.releaseDialog(*this);
      }
      return released;
    }
  }
  return nullptr;
}

}  // namespace resip
