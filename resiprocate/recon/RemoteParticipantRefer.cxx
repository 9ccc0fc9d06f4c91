// Transfers of a call leg: the REFER it sends for a blind or attended
// transfer and the NOTIFYs that report how the transfer goes (RFC 3515), the
// REFERs of the peer that make it call a third party (RFC 3515, RFC 4488),
// the out-of-dialog REFER that waits for the host, and the replacement of one
// leg by another.
//
// Threads: SIP processing thread only.
#include <memory>
#include <utility>
#include <vector>

#include "dum/ClientSubscription.hxx"
#include "dum/DialogUsageManager.hxx"
#include "dum/ServerInviteSession.hxx"
#include "dum/ServerOutOfDialogReq.hxx"
#include "dum/ServerSubscription.hxx"
#include "dum/SubscriptionState.hxx"
#include "recon/ConversationManager.hxx"
#include "recon/ConversationManagerCmds.hxx"
#include "recon/ConversationProfile.hxx"
#include "recon/RemoteParticipant.hxx"
#include "recon/RemoteParticipantDialogSet.hxx"
#include "rutil/BaseException.hxx"
#include "rutil/Logger.hxx"
#include "stack/GenericContents.hxx"
#include "stack/SipFrag.hxx"
#include "stack/SipMessage.hxx"
#include "stack/TransactionTimer.hxx"

namespace recon {

namespace {

// A transfer that cannot start now (RFC 3261 section 21.4.7).
constexpr unsigned kTransferRefused = 406;
// The REFER's subscription ended without news.
constexpr unsigned kTransferUnanswered = 408;
// The call ended before the transfer's outcome came.
constexpr unsigned kTransferCallEnded = 487;
// Reported when a referred call cannot be started: its offer could not be built, or the waiting
// REFER has no valid handle left to answer on.
constexpr unsigned kReferredCallFailed = 500;
// A NOTIFY whose body says nothing readable about the new call.
constexpr unsigned kNoSipFragStatus = 400;
// A waiting out-of-dialog REFER is answered within half of its sender's
// transaction time (64*T1, RFC 3261 section 17.1.2.2).
constexpr uint64_t kPendingReferWaitT1s = 32;

// Tells a transfer's NOTIFY from other event packages. The Event value is compared without regard
// to case, and a response never qualifies.
bool isReferNotify(const resip::SipMessage& msg) {
  return msg.isRequest() && msg.exists(resip::h_Event) &&
         resip::isEqualNoCase(msg.header(resip::h_Event).value(), "refer");
}

// The message must be a response. Callers test that first or have already ruled out a request.
unsigned responseCode(const resip::SipMessage& response) {
  return response.header(resip::h_StatusLine).statusCode();
}

// The status the NOTIFY's message/sipfrag (RFC 3420) reports.
unsigned sipFragStatus(const resip::SipMessage& notify) {
  // The stack parses bodies and headers when they are first read, so a malformed sipfrag throws
  // here and not on arrival. It then counts as 400, like a missing body or one of another type.
  try {
    const auto* frag = dynamic_cast<const resip::SipFrag*>(notify.getContents());
    if (frag != nullptr && frag->message().isResponse()) {
      return responseCode(frag->message());
    }
  } catch (const resip::BaseException& e) {
    WarningLog(<< "unreadable sipfrag in " << notify.brief() << ": " << e);
  }
  return kNoSipFragStatus;
}

// Whether status counts as the transfer's success in referMode.
bool transferSucceeded(uint32_t referMode, unsigned status) {
  // With status 183, modes 0 and 1 succeed while any higher mode waits for a 2xx. Status 100 is
  // enough in mode 0 only. A false result is not yet a failure: evaluateReferNotify fails the
  // transfer only from 300 up.
  const bool ringing = status >= 180 && status <= 189;
  const bool answered = status >= 200 && status <= 299;
  switch (referMode) {
    case 0:
      return status == 100 || ringing || answered;
    case 1:
      return ringing || answered;
    default:
      return answered;
  }
}

// A redirecting answer names contact alone.
void setOnlyContact(resip::SipMessage& answer, const resip::NameAddr* contact) {
  // Without a contact the answer keeps its headers as they are, which is the plain rejection case.
  if (contact != nullptr) {
    answer.header(resip::h_Contacts).clear();
    answer.header(resip::h_Contacts).push_back(*contact);
  }
}

}  // namespace

// --- Transfers this leg starts ---

bool RemoteParticipant::canRefer() {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  // A REFER needs an established dialog, so the leg's state and the session's own view must both
  // agree.
  return (mState == Connecting || mState == Accepted || mState == Connected) &&
         mInviteSessionHandle.isValid() && mInviteSessionHandle->isConnected();
}

// Picks the way to transfer by how far the call has come: a waiting out-of-dialog REFER or an
// unanswered incoming call is answered with a redirect, a connected call sends a REFER, and
// anything else is kept for later. The order matters, because the first two cases are settled
// without looking at a pending request.
void RemoteParticipant::redirect(const resip::NameAddr& destination, unsigned redirectCode,
                                 unsigned referMode) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  try {
    if (isPendingOODRefer()) {
      redirectPendingOODRefer(destination);
      return;
    }
    if (mState == Connecting && isServerSessionNotAccepted()) {
      redirectUnansweredCall(destination, redirectCode);
      return;
    }
    // One request can be pending at a time. A second is refused with 406 and leaves the first
    // untouched.
    if (mPendingRequest.type != None) {
      WarningLog(<< "RemoteParticipant::redirect error: request pending");
      reportTransferOutcome(false, kTransferRefused);
      return;
    }
    if (canRefer()) {
      // Only the URI goes into the Refer-To; display name and header parameters are dropped. The
      // transfer is opened after this call, so an exception from it leaves the leg's state as it
      // was.
      mInviteSessionHandle->refer(resip::NameAddr(destination.uri()));
      startTransfer(referMode);
      return;
    }
    // The call can take no REFER yet, for example while an outgoing call still rings. The request
    // waits in mPendingRequest; dropPendingTransfer reports it as failed if the call ends first.
    mPendingRequest.type = Redirect;
    mPendingRequest.destination = destination;
    mPendingRequest.redirectCode = redirectCode;
    mPendingRequest.referMode = referMode;
  } catch (const resip::BaseException& e) {
    WarningLog(<< "RemoteParticipant::redirect exception: " << e);
  } catch (...) {
    WarningLog(<< "RemoteParticipant::redirect unknown exception");
  }
}

// The attended counterpart of redirect: the target is the peer of another session, and a REFER
// asks this leg's peer to take over that session's dialog. It chooses between redirect, REFER and
// waiting as redirect does.
void RemoteParticipant::redirectToParticipant(resip::InviteSessionHandle destinationSession,
                                              unsigned referMode) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  try {
    // Checked before the handle is dereferenced for the peer's address below.
    if (!destinationSession.isValid()) {
      WarningLog(<< "RemoteParticipant::redirectToParticipant error: destParticipant has no valid "
                    "InviteSession");
      reportTransferOutcome(false, kTransferRefused);
      return;
    }
    if (mPendingRequest.type != None) {
      WarningLog(<< "RemoteParticipant::redirectToParticipant error: request pending");
      reportTransferOutcome(false, kTransferRefused);
      return;
    }
    const resip::NameAddr target(destinationSession->peerAddr().uri());
    if (mState == Connecting && isServerSessionNotAccepted()) {
      // An unanswered call cannot be sent a REFER, so it is redirected to the address alone,
      // without naming the dialog to replace.
      redirectUnansweredCall(target, 302);
      return;
    }
    if (canRefer()) {
      // The dialog layer puts the Replaces naming that dialog into the
      // Refer-To (RFC 3891).
      mInviteSessionHandle->refer(target, destinationSession);
      startTransfer(referMode);
      return;
    }
    mPendingRequest.type = RedirectTo;
    // The handle is stored, not a session pointer, so whether the session still exists can be
    // tested when the request is taken up.
    mPendingRequest.destinationSession = destinationSession;
    mPendingRequest.referMode = referMode;
  } catch (const resip::BaseException& e) {
    WarningLog(<< "RemoteParticipant::redirectToParticipant exception: " << e);
  } catch (...) {
    WarningLog(<< "RemoteParticipant::redirectToParticipant unknown exception");
  }
}

void RemoteParticipant::redirectUnansweredCall(const resip::NameAddr& destination,
                                               unsigned redirectCode) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  // Success is reported before the redirect is sent, because that final response ends the session.
  // For the host the transfer is complete at this point, as no subscription will follow.
  reportTransferOutcome(true, 0);
  // Only a 3xx code makes a redirect: 301 is used as given, while 200 or 486 becomes 302.
  if (redirectCode < 300 || redirectCode > 399) {
    WarningLog(<< "RemoteParticipant::redirect: invalid redirect code of " << redirectCode
               << " provided, using 302 instead");
    redirectCode = 302;
  }
  // The cast is unchecked. Both callers first make sure, through isServerSessionNotAccepted, that
  // this is an unanswered server session.
  static_cast<resip::ServerInviteSession*>(mInviteSessionHandle.get())
      ->redirect(std::vector<resip::NameAddr>{destination}, static_cast<int>(redirectCode));
}

// Opens a transfer once its REFER has been handed to the session. Everything left from an earlier
// transfer is reset: an old subscription handle would make the new NOTIFYs look foreign, and an
// old unsubscribe mark would hide a 481 or 489 for this one.
void RemoteParticipant::startTransfer(unsigned referMode) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  mReferMode = referMode;
  mTransferOpen = true;
  mReferUnsubscribed = false;
  mReferSubscriptionHandle = resip::ClientSubscriptionHandle::NotValid();
  stateTransition(Redirecting);
}

void RemoteParticipant::finishTransfer(bool success, unsigned statusCode) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  // Several events can settle one transfer, such as a NOTIFY, the end of the subscription and the
  // end of the call. The first one wins and the rest do nothing.
  if (!mTransferOpen) {
    return;
  }
  // Closed before the host is told, so that a call back into this leg cannot report the outcome
  // twice.
  mTransferOpen = false;
  reportTransferOutcome(success, statusCode);
  // A leg that has moved on, for instance to Terminating, must not be brought back to Connected.
  if (mState == Redirecting) {
    stateTransition(Connected);
  }
}

void RemoteParticipant::reportTransferOutcome(bool success, unsigned statusCode) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  // A leg without a reported handle is one the host does not hear about, so its outcome is
  // dropped.
  if (reportedHandle() == 0) {
    return;
  }
  if (success) {
    mConversationManager.onParticipantRedirectSuccess(reportedHandle());
  } else {
    mConversationManager.onParticipantRedirectFailure(reportedHandle(), statusCode);
  }
}

void RemoteParticipant::dropPendingTransfer() {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  // Covers a transfer that was waiting and never sent a REFER; abandonTransfer covers one already
  // under way. Pending requests of other types are left alone.
  if (mPendingRequest.type == Redirect || mPendingRequest.type == RedirectTo) {
    mPendingRequest.type = None;
    reportTransferOutcome(false, kTransferCallEnded);
  }
}

void RemoteParticipant::abandonTransfer() {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  finishTransfer(false, kTransferCallEnded);
}

// --- The REFER's subscription ---

bool RemoteParticipant::ownsReferSubscription(resip::ClientSubscriptionHandle h) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  // Until a handle is known, any subscription is accepted, since the first NOTIFY can arrive
  // before the answer to the REFER. Once one is known, only that subscription may affect the
  // transfer.
  return !mReferSubscriptionHandle.isValid() || mReferSubscriptionHandle == h;
}

void RemoteParticipant::endReferSubscription() {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  if (mReferSubscriptionHandle.isValid()) {
    // Marked before the unsubscribe goes out, so that onTerminated can tell a 481 or 489 to it
    // from a failure of the transfer.
    mReferUnsubscribed = true;
    mReferSubscriptionHandle->end();
  }
}

void RemoteParticipant::processReferNotify(resip::ClientSubscriptionHandle h,
                                           const resip::SipMessage& notify) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  // The subscription is still alive here, so success may end it. onTerminated passes true instead.
  evaluateReferNotify(h, notify, false);
}

// Turns the status in a NOTIFY into the transfer's outcome. In mode 2 a sequence of 100, 180, 200
// changes nothing until the 200, which reports success; a 486 instead reports failure with 486.
// The ended flag says that this NOTIFY closed the subscription itself.
void RemoteParticipant::evaluateReferNotify(resip::ClientSubscriptionHandle h,
                                            const resip::SipMessage& notify, bool ended) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  if (!ownsReferSubscription(h)) {
    InfoLog(<< "NOTIFY of an earlier transfer: handle=" << mHandle);
    return;
  }
  // The first NOTIFY of a new transfer claims the subscription here, and later ones are compared
  // with it.
  mReferSubscriptionHandle = h;
  const unsigned status = sipFragStatus(notify);
  if (transferSucceeded(mReferMode, status)) {
    // A further success NOTIFY after the outcome is ignored, which also avoids a second
    // unsubscribe.
    if (mTransferOpen) {
      finishTransfer(true, 0);
      // A subscription the peer has already closed needs no unsubscribe.
      if (!ended) {
        endReferSubscription();
      }
    }
    return;
  }
  // A lower status that is not enough for the mode, such as 180 in mode 2, is progress and leaves
  // the transfer open. An unreadable body counts as 400 and therefore fails it.
  if (status >= 300) {
    finishTransfer(false, status);
  }
}

void RemoteParticipant::onReferUpdate(const char* what, resip::ClientSubscriptionHandle h,
                                      const resip::SipMessage& notify) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  InfoLog(<< what << "(ClientSub): handle=" << mHandle << ", " << notify.brief());
  // Other event packages are turned down with 400 and never reach the transfer's state.
  if (!isReferNotify(notify)) {
    h->rejectUpdate(400, "Only notifies for refers are allowed.");
    return;
  }
  // The NOTIFY is answered before it is evaluated, because evaluating it can end the subscription.
  h->acceptUpdate();
  processReferNotify(h, notify);
}

// This callback and the next two treat a NOTIFY alike and differ only in the name they log. The
// flag they receive is not used.
void RemoteParticipant::onUpdatePending(resip::ClientSubscriptionHandle h,
                                        const resip::SipMessage& notify, bool) {
  onReferUpdate("onUpdatePending", h, notify);
}

void RemoteParticipant::onUpdateActive(resip::ClientSubscriptionHandle h,
                                       const resip::SipMessage& notify, bool) {
  onReferUpdate("onUpdateActive", h, notify);
}

void RemoteParticipant::onUpdateExtension(resip::ClientSubscriptionHandle h,
                                          const resip::SipMessage& notify, bool) {
  onReferUpdate("onUpdateExtension", h, notify);
}

// The subscription can end in three ways: with a last NOTIFY, which is evaluated like any other;
// with a response, whose status becomes the failure code; or with no message at all, which counts
// as 408.
void RemoteParticipant::onTerminated(resip::ClientSubscriptionHandle h,
                                     const resip::SipMessage* msg) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  if (msg == nullptr) {
    InfoLog(<< "onTerminated(ClientSub): handle=" << mHandle);
  } else {
    InfoLog(<< "onTerminated(ClientSub): handle=" << mHandle << ", " << msg->brief());
  }
  if (msg != nullptr && msg->isRequest()) {
    // A final NOTIFY carries its outcome in the body, so the ownership test is left to
    // evaluateReferNotify.
    if (isReferNotify(*msg)) {
      evaluateReferNotify(h, *msg, true);
    }
    return;
  }
  // The end of an earlier transfer's subscription must not fail the current one.
  if (!ownsReferSubscription(h)) {
    return;
  }
  if (msg == nullptr) {
    finishTransfer(false, kTransferUnanswered);
    return;
  }
  const unsigned status = responseCode(*msg);
  // RFC 6665 section 4.1.2.3: our unsubscribe found the subscription gone
  // (481) or never made (489); that says nothing about the transfer.
  if (mReferUnsubscribed && (status == 481 || status == 489)) {
    return;
  }
  finishTransfer(false, status);
}

void RemoteParticipant::onNewSubscription(resip::ClientSubscriptionHandle,
                                          const resip::SipMessage& notify) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  // Only logged. The handle is adopted when the NOTIFY is evaluated or the REFER is accepted.
  InfoLog(<< "onNewSubscription(ClientSub): handle=" << mHandle << ", " << notify.brief());
}

int RemoteParticipant::onRequestRetry(resip::ClientSubscriptionHandle, int,
                                      const resip::SipMessage& msg) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  InfoLog(<< "onRequestRetry(ClientSub): handle=" << mHandle << ", " << msg.brief());
  // Tells the dialog layer not to retry, so the failure comes back through onTerminated.
  return -1;
}

void RemoteParticipant::onReferAccepted(resip::InviteSessionHandle,
                                        resip::ClientSubscriptionHandle sub,
                                        const resip::SipMessage& msg) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  InfoLog(<< "onReferAccepted: handle=" << mHandle << ", " << msg.brief());
  if (!sub.isValid()) {
    // RFC 4488: the peer keeps no subscription, so nothing more will be
    // heard of the transfer than this acceptance.
    finishTransfer(true, 0);
    return;
  }
  // A NOTIFY that overtook this acceptance has already set the handle, and it may even have closed
  // the transfer. In both cases nothing is stored.
  if (mTransferOpen && !mReferSubscriptionHandle.isValid()) {
    mReferSubscriptionHandle = sub;
  }
}

void RemoteParticipant::onReferRejected(resip::InviteSessionHandle, const resip::SipMessage& msg) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  InfoLog(<< "onReferRejected: handle=" << mHandle << ", " << msg.brief());
  // Only a response has a status line to take the failure code from.
  if (msg.isResponse()) {
    finishTransfer(false, responseCode(msg));
  }
}

// --- Transfers the peer asks of this leg ---

void RemoteParticipant::onRefer(resip::InviteSessionHandle, resip::ServerSubscriptionHandle sub,
                                const resip::SipMessage& refer) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  InfoLog(<< "onRefer: handle=" << mHandle << ", " << refer.brief());
  try {
    // The REFER is accepted before the new call is prepared: 202 says only that it was understood,
    // and the call's result follows in NOTIFYs on the same subscription.
    sub->send(sub->accept(202));
    const std::shared_ptr<ConversationProfile> profile = mDialogSet.getConversationProfile();
    // The new leg lives in a dialog set of its own and sends its own INVITE. This leg and its call
    // stay as they are.
    makeReferredLeg(refer, profile).sendInviteFromRefer(refer, profile, sub);
  } catch (const resip::BaseException& e) {
    WarningLog(<< "onRefer exception: " << e);
  } catch (...) {
    WarningLog(<< "onRefer unknown exception");
  }
}

void RemoteParticipant::onReferNoSub(resip::InviteSessionHandle h, const resip::SipMessage& refer) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  InfoLog(<< "onReferNoSub: handle=" << mHandle << ", " << refer.brief());
  try {
    // There is no subscription on which to report, so this 202 is the last the referrer hears of
    // the transfer.
    h->acceptReferNoSub(202);
    doReferNoSub(refer);
  } catch (const resip::BaseException& e) {
    WarningLog(<< "onReferNoSub exception: " << e);
  } catch (...) {
    WarningLog(<< "onReferNoSub unknown exception");
  }
}

// The new call has a handle of its own, as for a REFER with subscription:
// the host relates the two calls and may end this one once the new one is
// connected.
void RemoteParticipant::doReferNoSub(const resip::SipMessage& refer) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  const std::shared_ptr<ConversationProfile> profile = mDialogSet.getConversationProfile();
  makeReferredLeg(refer, profile)
      .sendInviteFromRefer(refer, profile, resip::ServerSubscriptionHandle::NotValid());
}

// Prepares the leg for a call the peer asked for but sends nothing. The leg inherits this leg's
// video choice, extra headers and hold state, and the host learns how the two calls are related
// before the INVITE goes out.
RemoteParticipant& RemoteParticipant::makeReferredLeg(
    const resip::SipMessage& refer, const std::shared_ptr<ConversationProfile>& profile) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  // The fork-select mode is inherited, so a leg of an incoming call passes on 0.
  // onForkedLegConnected treats that like the automatic mode.
  RemoteParticipantDialogSet* dialogSet =
      mConversationManager.createRemoteParticipantDialogSet(mDialogSet.forkSelectMode(), profile);
  RemoteParticipant* leg =
      dialogSet->createUACOriginalRemoteParticipant(mConversationManager.getNewParticipantHandle());
  VLTO_DCHECK_RUN_ON(&leg->ownerThread());
  leg->mMediaSettings.videoEnabled = mMediaSettings.videoEnabled;
  leg->mMediaSettings.extraHeaders = mMediaSettings.extraHeaders;
  // Applied after the inherited values, so that the profile works on top of them.
  leg->mMediaSettings.applyConversationProfile(profile);
  leg->setHasVideo(mMediaSettings.videoEnabled);
  replaceWithParticipant(refer, *leg);
  return *leg;
}

void RemoteParticipant::sendInviteFromRefer(const resip::SipMessage& refer,
                                            std::shared_ptr<resip::UserProfile> profile,
                                            resip::ServerSubscriptionHandle referSub) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  // The offer may be finished after the caller's message is gone, so the callback shares a copy.
  // acceptPendingOODRefer relies on this, as it frees its message on return.
  auto kept = std::make_shared<const resip::SipMessage>(refer);
  // The leg can be deleted while the offer is being built. The weak token lets the callback find
  // that out before it touches this leg.
  const std::weak_ptr<bool> alive = aliveToken();
  buildSdpOffer([this, alive, kept, profile = std::move(profile), referSub](
                    bool ok, const resip::SdpContents& offer) {
    if (alive.expired()) {
      WarningLog(<< "handle no longer valid");
      return;
    }
    onReferredOfferBuilt(ok, offer, *kept, profile, referSub);
  });
}

void RemoteParticipant::onReferredOfferBuilt(bool ok, const resip::SdpContents& offer,
                                             const resip::SipMessage& refer,
                                             const std::shared_ptr<resip::UserProfile>& profile,
                                             resip::ServerSubscriptionHandle referSub) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  if (mState == Terminating) {
    return;  // hung up while the offer was being built
  }
  if (!ok) {
    ErrLog(<< "failed to create an SDP offer");
    // With a subscription, the referrer is told of the failure in the final NOTIFY. Without one,
    // only the host hears of it.
    if (referSub.isValid()) {
      // RFC 3515 section 2.4.5: the referrer hears the new call failed.
      const resip::GenericContents frag("SIP/2.0 500 Server Internal Error\r\n",
                                        resip::SipFrag::getStaticType());
      referSub->end(resip::NoResource, &frag);
    }
    // The host is told first, while the handle still names a participant.
    reportTerminated(kReferredCallFailed, nullptr);
    // The INVITE never went out: the destroy takes the dialog set with it.
    mConversationManager.destroyParticipant(mHandle);
    return;
  }
  // Passing this leg's dialog set binds the INVITE to it, so its first dialog goes to this leg in
  // createAppDialog. The subscription is passed along so that the dialog layer can tie the new
  // call to the REFER.
  std::shared_ptr<resip::SipMessage> invite = mDum.makeInviteSessionFromRefer(
      refer, profile, referSub, &offer, resip::DialogUsageManager::None, nullptr, &mDialogSet);
  // The pointer is copied into the call, so the message can still be read for its ids below.
  mDialogSet.sendInvite(invite);
  mInviteTransactionId = invite->getTransactionId();
  mCallId = invite->header(resip::h_CallId);
  onSdpUpdated(true);
  // Only a leg that was waiting with an out-of-dialog REFER is moved on here; a leg in another
  // state keeps it.
  if (mState == PendingOODRefer) {
    stateTransition(Connecting);
  }
}

// Called on the old leg with the new one as argument. Despite the name it ends neither: it copies
// the hold flags and tells the host that the calls are related.
void RemoteParticipant::replaceWithParticipant(const resip::SipMessage& msg,
                                               RemoteParticipant& replacing) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  VLTO_DCHECK_RUN_ON(&replacing.ownerThread());
  InfoLog(<< "replaceWithParticipant, mHandle=" << mHandle
          << " replacingHandle=" << replacing.getParticipantHandle());
  replacing.mLocalAudioHold = mLocalAudioHold;
  replacing.mLocalVideoHold = mLocalVideoHold;
  // The host can relate the calls only if it knows both, so a leg without a reported handle is
  // skipped.
  if (reportedHandle() != 0 && replacing.reportedHandle() != 0) {
    mConversationManager.onRelatedConversation(msg, replacing.reportedHandle(), reportedHandle());
  }
}

// --- The out-of-dialog REFER that waits for the host ---

bool RemoteParticipant::isPendingOODRefer() const {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  // The state alone is not enough. After acceptance the leg stays in PendingOODRefer until its
  // offer is built, but the message has been taken, so a late reject, redirect or timeout finds
  // nothing to answer.
  return mState == PendingOODRefer && mPendingOODReferMsg != nullptr;
}

// The two overloads differ in whether the REFER made a subscription. Each stores its own handle,
// and the valid one later decides how the answer is sent.
void RemoteParticipant::setPendingOODRefer(resip::ServerOutOfDialogReqHandle h,
                                           const resip::SipMessage& refer) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  mPendingOODReferNoSubHandle = h;
  keepPendingOODRefer(refer);
}

void RemoteParticipant::setPendingOODRefer(resip::ServerSubscriptionHandle h,
                                           const resip::SipMessage& refer) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  mPendingOODReferSubHandle = h;
  keepPendingOODRefer(refer);
}

void RemoteParticipant::keepPendingOODRefer(const resip::SipMessage& refer) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  stateTransition(PendingOODRefer);
  mPendingOODReferMsg = std::make_unique<resip::SipMessage>(refer);
  // The wait is 32 times T1: with T1 at 500 ms that is 16000 ms, half of the sender's 32 seconds.
  // The command names the leg by handle and is not cancelled on an answer; a late one is stopped
  // by isPendingOODRefer.
  mConversationManager.postCommandDelayed(
      PendingOODReferTimeoutCmd(mConversationManager, mHandle),
      static_cast<int64_t>(kPendingReferWaitT1s * resip::TransactionTimer::T1));
}

void RemoteParticipant::acceptPendingOODRefer() {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  if (!isPendingOODRefer()) {
    return;
  }
  // Taking the message out marks the REFER as answered, so it cannot be accepted or rejected a
  // second time while the offer is built.
  const std::unique_ptr<resip::SipMessage> refer = std::move(mPendingOODReferMsg);
  std::shared_ptr<resip::UserProfile> profile;
  if (mPendingOODReferNoSubHandle.isValid()) {
    // The INVITE goes out under the profile of the request's own handle, not one from the dialog
    // set.
    profile = mPendingOODReferNoSubHandle->getUserProfile();
    std::shared_ptr<resip::SipMessage> accepted = mPendingOODReferNoSubHandle->accept(202);
    accepted->header(resip::h_ReferSub).value() = "false";  // RFC 4488 section 4
    mPendingOODReferNoSubHandle->send(accepted);
  } else if (mPendingOODReferSubHandle.isValid()) {
    profile = mPendingOODReferSubHandle->getUserProfile();
    mPendingOODReferSubHandle->send(mPendingOODReferSubHandle->accept(202));
  } else {
    WarningLog(<< "acceptPendingOODRefer - no valid handles");
    // Same closing order as in answerPendingOODRefer: change the state, tell the host, then
    // destroy the set. No member may be touched after that.
    stateTransition(Terminating);
    reportTerminated(kReferredCallFailed, nullptr);
    mDialogSet.destroy();  // deletes this leg
    return;
  }
  // For a REFER without subscription this handle is still invalid, and sendInviteFromRefer takes
  // that to mean that nobody expects NOTIFYs.
  sendInviteFromRefer(*refer, std::move(profile), mPendingOODReferSubHandle);
}

void RemoteParticipant::rejectPendingOODRefer(unsigned statusCode) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  // A REFER that was already answered is left alone, so calling this late or twice does no harm.
  if (isPendingOODRefer()) {
    answerPendingOODRefer(statusCode, nullptr);
  }
}

void RemoteParticipant::redirectPendingOODRefer(const resip::NameAddr& destination) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  if (isPendingOODRefer()) {
    // The destination travels as the only Contact of the 302, and the referrer may try again
    // there.
    answerPendingOODRefer(302, &destination);
  }
}

void RemoteParticipant::onPendingOODReferTimeout() {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  if (isPendingOODRefer()) {
    InfoLog(<< "out-of-dialog REFER not taken in time: handle=" << mHandle);
    // Declined on the host's behalf while the sender's transaction is still waiting, so the sender
    // gets a real answer instead of its own timeout.
    answerPendingOODRefer(kDeclineStatus, nullptr);
  }
}

// The one way out for a REFER that is not taken, shared by reject, redirect and timeout. It sends
// the final answer, reports the leg's end to the host and destroys the leg, so callers must return
// without using the leg again.
void RemoteParticipant::answerPendingOODRefer(unsigned statusCode, const resip::NameAddr* contact) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  // Dropped first, so that isPendingOODRefer is false for anything called from here on.
  mPendingOODReferMsg.reset();
  if (mPendingOODReferNoSubHandle.isValid()) {
    std::shared_ptr<resip::SipMessage> answer =
        mPendingOODReferNoSubHandle->reject(static_cast<int>(statusCode));
    setOnlyContact(*answer, contact);
    mPendingOODReferNoSubHandle->send(answer);
  } else if (mPendingOODReferSubHandle.isValid()) {
    std::shared_ptr<resip::SipMessage> answer =
        mPendingOODReferSubHandle->reject(static_cast<int>(statusCode));
    setOnlyContact(*answer, contact);
    mPendingOODReferSubHandle->send(answer);
  } else {
    WarningLog(<< "rejectPendingOODRefer - no valid handles");
    // No answer could be sent, so the host is told 500 and not the status it asked for.
    statusCode = kReferredCallFailed;
  }
  stateTransition(Terminating);
  reportTerminated(statusCode, nullptr);
  mDialogSet.destroy();  // deletes this leg
}

}  // namespace recon
