/*
 * Drives one outgoing INVITE from its first sending through retries, forks and cancellation to its
 * end. dispatch sorts the answers by CSeq and status code, and the handlers find or create a
 * ClientInviteSession per To tag. mCSeq, mBranch and mInvite describe the INVITE now in flight and
 * are replaced together by resend, while mAnswered and mCancelRequested decide how later answers
 * are treated. sendInvite has to come before any answer can match, and the paths that end the
 * attempt meet in finish.
 */
#include "dum/ClientInviteAttempt.hxx"

#include <algorithm>

#include "dum/AppDialogSet.hxx"
#include "dum/ClientInviteSession.hxx"
#include "dum/Dialog.hxx"
#include "dum/DialogSet.hxx"
#include "dum/DialogSetHandler.hxx"
#include "dum/DialogUsageManager.hxx"
#include "dum/DumTimeout.hxx"
#include "dum/InviteSessionHandler.hxx"
#include "dum/InviteSessionHelpers.hxx"
#include "dum/RedirectManager.hxx"
#include "dum/ServerSubscription.hxx"
#include "rutil/Logger.hxx"
#include "rutil/Random.hxx"
#include "stack/GenericContents.hxx"
#include "stack/Helper.hxx"
#include "stack/SipFrag.hxx"
#include "stack/SipMessage.hxx"

namespace resip {

namespace {

using Reason = InviteSessionHandler::TerminatedReason;

}  // namespace

ClientInviteAttempt::ClientInviteAttempt(DialogUsageManager& dum, DialogSet& dialogSet,
                                         std::shared_ptr<SipMessage> invite,
                                         ServerSubscriptionHandle referSubscription)
    : NonDialogUsage(dum, dialogSet),
      mUnsent(std::move(invite)),
      mReferSubscription(referSubscription) {}

ClientInviteAttempt::~ClientInviteAttempt() = default;

// --- Sending ---

void ClientInviteAttempt::sendInvite(SipMessage& invite) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  // mCSeq doubles as the sent flag: 0 means that nothing went out yet, and cancel and dispatch
  // rely on the same reading.
  if (mCSeq != 0) {
    WarningLog(<< "The INVITE of " << mDialogSet.getId() << " was sent already");
    return;
  }
  mUnsent.reset();
  if (invite.exists(h_Vias) && !invite.header(h_Vias).empty()) {
    mBranch = invite.header(h_Vias).front().param(p_branch).value();
  }
  // Set before the INVITE goes out, since dispatch takes only answers with this number for answers
  // to the INVITE.
  mCSeq = invite.header(h_CSeq).sequence();
  mInvite.store(invite);
  send(loadInvite());
  notifyReferrer(100);
}

std::unique_ptr<SipMessage> ClientInviteAttempt::loadInvite() const {
  std::unique_ptr<SipMessage> invite = mInvite.load();
  // The branch stays the one the application saw (its transaction id).
  if (invite && !mBranch.empty()) {
    invite->header(h_Vias).front().param(p_branch).value() = mBranch;
  }
  return invite;
}

// Sends a changed INVITE as a new transaction with a fresh branch. From here on, answers with the
// previous CSeq no longer match in dispatch and can only reach a dialog. The caller sees to the
// CSeq; this method just reads it.
void ClientInviteAttempt::resend(std::unique_ptr<SipMessage> invite) {
  Via& via = invite->header(h_Vias).front();
  via.param(p_branch).reset(Random::getRandomHex(8));
  mBranch = via.param(p_branch).value();
  mCSeq = invite->header(h_CSeq).sequence();
  // A CANCEL has to wait for a provisional answer to this INVITE; one for the previous transaction
  // does not count.
  mProvisionalSeen = false;
  mInvite.store(*invite);
  send(std::move(invite));
}

void ClientInviteAttempt::cancel() {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  if (mCancelRequested || mAnswered) {
    return;
  }
  // Never sent, so there is nothing to cancel on the wire and the attempt ends at once.
  if (mCSeq == 0) {
    mUnsent.reset();
    finish();
    return;
  }
  // Recorded even when no CANCEL can go out yet: onProvisional reads it to send the CANCEL later,
  // and the other handlers read it to start no new sessions or retries.
  mCancelRequested = true;
  if (mProvisionalSeen) {
    sendCancel();
  }
  // RFC 3261 section 9.1: no final answer 64*T1 after the CANCEL ends it.
  mDum.addTimer(DumTimeout::Cancelled, invite::sixtyFourT1Ms(), getId(), ++mTimerSeq);
}

void ClientInviteAttempt::sendCancel() {
  mCancelSent = true;
  // The CANCEL is built from the stored INVITE with mBranch put back, because a CANCEL is matched
  // to its INVITE by the branch.
  std::unique_ptr<SipMessage> invite = loadInvite();
  if (invite) {
    mDum.sendToStack(Helper::makeCancel(*invite));
  }
}

void ClientInviteAttempt::end() {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  // After a 2xx there is nothing left to cancel. The winning session is not early any more and
  // lives on in its dialog; only the attempt and the early forks go.
  if (mAnswered) {
    // The forks still early end now rather than after the fork wait.
    for (ClientInviteSession* session : earlySessions()) {
      session->forkDestroyed();
    }
    finish();
    return;
  }
  cancel();
}

// --- Answers ---

void ClientInviteAttempt::dispatch(const SipMessage& msg) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  if (msg.isRequest()) {
    return;
  }
  // Both method and number have to match. A BYE answer, or an answer to a re-INVITE with another
  // number, belongs to a dialog and is dropped when its To tag has none.
  if (msg.header(h_CSeq).method() != INVITE || msg.header(h_CSeq).sequence() != mCSeq) {
    // An answer to a request of one of the dialogs.
    if (Dialog* dialog = mDialogSet.findDialog(tagOf(msg.header(h_To)))) {
      dialog->dispatch(msg);
    }
    return;
  }
  const int code = msg.header(h_StatusLine).statusCode();
  if (code == 100) {
    DialogSetHandler* handler = mDum.getDialogSetHandler();
    if (handler != nullptr && !mAnswered && !mCancelRequested) {
      handler->onTrying(mDialogSet.getAppDialogSet().getHandle(), msg);
    }
  } else if (code < 200) {
    onProvisional(msg);
  } else if (code < 300) {
    on2xx(msg);
  } else {
    onFailure(msg);
  }
}

void ClientInviteAttempt::onProvisional(const SipMessage& response) {
  mProvisionalSeen = true;
  // This is the CANCEL that cancel held back. mCancelSent keeps further provisionals from sending
  // it again.
  if (mCancelRequested && !mCancelSent) {
    sendCancel();
  }
  const Data& tag = tagOf(response.header(h_To));
  if (tag.empty()) {
    DialogSetHandler* handler = mDum.getDialogSetHandler();
    if (handler != nullptr && !mAnswered && !mCancelRequested) {
      handler->onNonDialogCreatingProvisional(mDialogSet.getAppDialogSet().getHandle(), response);
    }
    return;
  }
  ClientInviteSession* session = sessionOf(response);
  // After an answer or a cancel, a fork heard of for the first time gets no session; forks that
  // have one still receive their provisionals below.
  if (session == nullptr && !mAnswered && !mCancelRequested) {
    session = &createSession(response);
  }
  // createSession calls the application, which may have ended the session before the response
  // reaches it.
  if (session != nullptr && !session->isDestroyed()) {
    session->dispatch(response);
  }
}

void ClientInviteAttempt::on2xx(const SipMessage& response) {
  const Data tag = tagOf(response.header(h_To));
  // Only the winner's own tag counts as a retransmission; a 2xx with another tag is a further fork
  // and is ended below.
  if (mAnswered && tag == mWinnerTag) {
    if (ClientInviteSession* session = sessionOf(response)) {
      session->dispatch(response);  // a retransmission: acknowledged again
    }
    return;
  }
  if (mAnswered || mCancelRequested) {
    // A further fork, or a 2xx that crossed our CANCEL (RFC 3261 section
    // 13.2.2.4): acknowledged, then ended.
    if (ClientInviteSession* session = sessionOf(response)) {
      session->answeredTooLate(response);
    } else {
      endUnknownFork(response);
    }
    // With no winner this 2xx crossed the CANCEL, so the referrer hears 487 rather than success
    // and the attempt is over. With a winner the attempt stays for the rest of the fork wait.
    if (!mAnswered) {
      notifyReferrer(487);
      finish();
    }
    return;
  }
  // Set before the calls out of this class, so that a cancel made from one of them finds the call
  // answered and does nothing.
  mAnswered = true;
  mWinnerTag = tag;
  notifyReferrer(response.header(h_StatusLine).statusCode());
  ClientInviteSession* session = sessionOf(response);
  if (session == nullptr) {
    session = &createSession(response);
  }
  if (!session->isDestroyed()) {
    session->dispatch(response);
  }
  // Other forks may still answer 2xx for as long as the transaction lives.
  mDum.addTimer(DumTimeout::WaitingForForked2xx, invite::sixtyFourT1Ms(), getId(), ++mTimerSeq);
}

void ClientInviteAttempt::onFailure(const SipMessage& response) {
  // The order matters: retry may send the INVITE again, so it is not even tried once a cancel was
  // requested.
  if (mAnswered || (!mCancelRequested && retry(response))) {
    return;
  }
  const int code = response.header(h_StatusLine).statusCode();
  notifyReferrer(code);
  // The cancel is tested first: a 487 or 408 after our cancel gives LocalCancel, a 408 without one
  // Timeout, and a 486 Rejected.
  const int reason = mCancelRequested ? Reason::LocalCancel
                     : code == 408    ? Reason::Timeout
                                      : Reason::Rejected;
  std::vector<ClientInviteSession*> sessions = earlySessions();
  if (sessions.empty() && !mCancelRequested) {
    // The application hears of the failure through a session of its own.
    sessions.push_back(&createSession(response));
  }
  for (ClientInviteSession* session : sessions) {
    // Checked again for each session, since the failure of one may lead the application to end
    // another. The last argument marks redirects: 302 / 100 is 3.
    if (!session->isDestroyed()) {
      session->failed(response, reason, code / 100 == 3);
    }
  }
  finish();
}

// Works on a fresh copy of the stored INVITE, so a false return leaves the attempt unchanged and
// onFailure can report the response.
bool ClientInviteAttempt::retry(const SipMessage& response) {
  const int code = response.header(h_StatusLine).statusCode();
  std::unique_ptr<SipMessage> invite = loadInvite();
  if (!invite) {
    return false;
  }
  if (code == 401 || code == 407) {
    if (!mDialogSet.answerChallenge(response, *invite)) {
      return false;
    }
    resend(std::move(invite));
    return true;
  }
  if (code == 422) {
    // RFC 4028 section 7.1: again with the interval the peer asks for.
    const uint32_t minSe = response.exists(h_MinSE) ? response.header(h_MinSE).value() : 0;
    // The interval has to grow strictly, which keeps a peer from looping us. With Session-Expires
    // 90, a Min-SE of 1800 is retried with 1800, while a Min-SE of 90 or a missing one (0) ends in
    // failure.
    if (!invite->exists(h_SessionExpires) || minSe <= invite->header(h_SessionExpires).value()) {
      return false;
    }
    invite->header(h_SessionExpires).value() = minSe;
    invite->header(h_MinSE).value() = minSe;
    invite->header(h_CSeq).sequence() += 1;
    resend(std::move(invite));
    return true;
  }
  // Any other failure code comes here too, not just 3xx, as a further target may still be waiting.
  RedirectManager* redirects = mDum.getRedirectManager();
  if (redirects == nullptr || !redirects->handle(mDialogSet, *invite, response)) {
    return false;
  }
  invite->header(h_CSeq).sequence() += 1;
  resend(std::move(invite));
  return true;
}

// --- Sessions of the forks ---

ClientInviteSession* ClientInviteAttempt::sessionOf(const SipMessage& response) {
  // Null when the tag has no dialog, or when its invite usage is of another type or already gone.
  Dialog* dialog = mDialogSet.findDialog(tagOf(response.header(h_To)));
  return dialog != nullptr ? dynamic_cast<ClientInviteSession*>(dialog->getInviteSessionUsage())
                           : nullptr;
}

ClientInviteSession& ClientInviteAttempt::createSession(const SipMessage& response) {
  std::unique_ptr<SipMessage> invite = loadInvite();
  Dialog& dialog =
      mDialogSet.adoptDialog(Dialog::makeFromAnswer(mDum, mDialogSet, *invite, response));
  ClientInviteSession& session = dialog.adoptUsage(
      UsagePtr<ClientInviteSession>(new ClientInviteSession(mDum, dialog, *invite)));
  // Dialog, usage and fork tag are all in place before onNewSession, because the application may
  // act on the session from within that call.
  dialog.setInviteSession(&session);
  mForkTags.push_back(tagOf(response.header(h_To)));
  const InviteSession::OfferAnswerType offered =
      invite::sessionBody(*invite) != nullptr ? InviteSession::Offer : InviteSession::None;
  mDum.getInviteSessionHandler()->onNewSession(session.getHandle(), offered, response);
  return session;
}

// Looks each tag up anew instead of keeping session pointers, since a dialog can disappear between
// two answers. Tags without a live early session are skipped.
std::vector<ClientInviteSession*> ClientInviteAttempt::earlySessions() {
  std::vector<ClientInviteSession*> sessions;
  for (const Data& tag : mForkTags) {
    Dialog* dialog = mDialogSet.findDialog(tag);
    auto* session = dialog != nullptr
                        ? dynamic_cast<ClientInviteSession*>(dialog->getInviteSessionUsage())
                        : nullptr;
    if (session != nullptr && !session->isDestroyed() && session->isEarly()) {
      sessions.push_back(session);
    }
  }
  return sessions;
}

void ClientInviteAttempt::endUnknownFork(const SipMessage& response) {
  std::unique_ptr<SipMessage> invite = loadInvite();
  if (!invite) {
    return;
  }
  // The dialog this 2xx makes (RFC 3261 section 12.1.2), just long enough
  // for ACK and BYE.
  std::vector<NameAddr> routes;
  if (response.exists(h_RecordRoutes)) {
    for (const NameAddr& route : response.header(h_RecordRoutes)) {
      // Inserting at the front reverses the order, as the caller's side needs it: Record-Route A,
      // B becomes the route set B, A.
      routes.insert(routes.begin(), route);
    }
  }
  const Uri target = response.exists(h_Contacts) && !response.header(h_Contacts).empty()
                         ? response.header(h_Contacts).front().uri()
                         : invite->header(h_RequestLine).uri();
  for (MethodTypes method : {ACK, BYE}) {
    auto request = std::make_unique<SipMessage>();
    request->header(h_RequestLine) = RequestLine(method);
    request->header(h_To) = response.header(h_To);
    request->header(h_From) = invite->header(h_From);
    request->header(h_CallId) = invite->header(h_CallId);
    // The ACK repeats the number of the INVITE and the BYE takes the next one: for CSeq 1 they
    // carry 1 and 2.
    request->header(h_CSeq).sequence() = mCSeq + (method == BYE ? 1 : 0);
    request->header(h_CSeq).method() = method;
    request->header(h_MaxForwards).value() = 70;
    Via via;
    via.param(p_branch).reset(Random::getRandomHex(8));
    request->header(h_Vias).push_back(via);
    // With an empty route set or a loose router first, the target stays in the request line and
    // the routes go unchanged into Route.
    if (routes.empty() || routes.front().uri().exists(p_lr)) {
      request->header(h_RequestLine).uri() = target;
      for (const NameAddr& route : routes) {
        request->header(h_Routes).push_back(route);
      }
    } else {
      // A strict router (RFC 3261 section 12.2.1.1).
      request->header(h_RequestLine).uri() = routes.front().uri();
      for (size_t i = 1; i < routes.size(); ++i) {
        request->header(h_Routes).push_back(routes[i]);
      }
      request->header(h_Routes).push_back(NameAddr(target));
    }
    mDialogSet.send(std::move(request));
  }
}

void ClientInviteAttempt::notifyReferrer(int code) {
  if (!mReferSubscription.isValid()) {
    return;
  }
  // RFC 3515 section 2.4.5: the NOTIFYs carry the status line as sipfrag.
  const GenericContents frag("SIP/2.0 " + Data(code) + " " + invite::reasonPhrase(code) + "\r\n",
                             SipFrag::getStaticType());
  ServerSubscription& subscription = *mReferSubscription;
  // A provisional code keeps the subscription active, while a final one ends it with the status in
  // the last NOTIFY. Clearing the handle afterwards makes later calls do nothing, so the referrer
  // hears one final outcome.
  if (code < 200) {
    subscription.setSubscriptionState(Active);
    subscription.send(subscription.update(&frag));
    return;
  }
  subscription.end(NoResource, &frag);
  mReferSubscription = ServerSubscriptionHandle();
}

// --- Timers and the end ---

void ClientInviteAttempt::dispatch(const DumTimeout& timer) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  // Each timer carries the count at its start; one that is not the latest is ignored.
  if (timer.seq() != mTimerSeq) {
    return;
  }
  if (timer.type() == DumTimeout::WaitingForForked2xx) {
    // The fork wait is over: forks that are still early can no longer win.
    for (ClientInviteSession* session : earlySessions()) {
      session->forkDestroyed();
    }
    finish();
  } else if (timer.type() == DumTimeout::Cancelled && !mAnswered) {
    InfoLog(<< "No final answer after CANCEL for " << mDialogSet.getId());
    // The peer sent no final answer, so 487 stands in for it towards the referrer, and the early
    // sessions are told of the timeout.
    notifyReferrer(487);
    for (ClientInviteSession* session : earlySessions()) {
      session->cancelTimedOut();
    }
    finish();
  }
}

void ClientInviteAttempt::finish() {
  // Callbacks may already have ended the attempt, so a second call has to be harmless.
  if (isDestroyed()) {
    return;
  }
  if (RedirectManager* redirects = mDum.getRedirectManager()) {
    redirects->removeDialogSet(mDialogSet.getId());
  }
  // The manager deletes the attempt only after the current message, so callers may still return
  // through its methods.
  destroy();
}

}  // namespace resip
