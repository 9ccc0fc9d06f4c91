/*
 * Follows one client subscription from its first NOTIFY to its end and turns the stack's events
 * into calls on the user agent. The three update events share one path: accept the NOTIFY, stop if
 * the subscription was ended locally, otherwise pass on a body whose hash is new. Termination may
 * deliver a last body and then reports a status and reason. The ended flag and the last hash are
 * the state these steps share, and both belong to the SIP processing thread.
 */
#include "recon/UserAgentClientSubscription.hxx"

#include <algorithm>

#include "dum/ClientSubscription.hxx"
#include "recon/UserAgent.hxx"
#include "recon/UserAgentMasterProfile.hxx"
#include "recon/UserAgentSubscriptions.hxx"
#include "rutil/Logger.hxx"
#include "stack/SipMessage.hxx"

namespace recon {

namespace {

// No NOTIFY arrived in time (RFC 6665 section 4.1.2.4).
constexpr int kNoNotifyStatus = 408;

}  // namespace

UserAgentClientSubscription::UserAgentClientSubscription(UserAgent& userAgent,
                                                         resip::DialogUsageManager& dum,
                                                         uint32_t subscriptionHandle)
    : resip::AppDialogSet(dum), mUserAgent(userAgent), mSubscriptionHandle(subscriptionHandle) {
  // Makes the object reachable by handle from here on; the destructor removes the entry, so the
  // raw pointer does not outlast the object.
  mUserAgent.subscriptions().registerSubscription(mSubscriptionHandle, this);
}

UserAgentClientSubscription::~UserAgentClientSubscription() {
  mUserAgent.subscriptions().unregisterSubscription(mSubscriptionHandle);
}

void UserAgentClientSubscription::end() {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  if (mEnded) {
    return;
  }
  mEnded = true;
  resip::AppDialogSet::end();
}

void UserAgentClientSubscription::notifyReceived(const resip::Data& body) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  // Only the hash of the last body is kept, not the body, so the check costs no copy however large
  // the document is.
  const size_t hash = body.hash();
  if (hash == mLastBodyHash) {
    return;
  }
  mLastBodyHash = hash;
  mUserAgent.onSubscriptionNotify(mSubscriptionHandle, body);
}

void UserAgentClientSubscription::onUpdatePending(resip::ClientSubscriptionHandle h,
                                                  const resip::SipMessage& notify, bool) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  onUpdate("onUpdatePending", h, notify);
}

void UserAgentClientSubscription::onUpdateActive(resip::ClientSubscriptionHandle h,
                                                 const resip::SipMessage& notify, bool) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  onUpdate("onUpdateActive", h, notify);
}

void UserAgentClientSubscription::onUpdateExtension(resip::ClientSubscriptionHandle h,
                                                    const resip::SipMessage& notify, bool) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  onUpdate("onUpdateExtension", h, notify);
}

void UserAgentClientSubscription::onUpdate(const char* what, resip::ClientSubscriptionHandle h,
                                           const resip::SipMessage& notify) {
  InfoLog(<< what << "(ClientSubscriptionHandle): handle=" << mSubscriptionHandle << ", "
          << notify.brief());
  // The NOTIFY is answered before anything else, also after end(), since a peer left without an
  // answer would send it again.
  h->acceptUpdate();
  if (mEnded) {
    // A NOTIFY can cross with the local end(), so the handle it arrived on is ended too and the
    // body is dropped.
    h->end();
    return;
  }
  reportBodyOf(notify);
}

void UserAgentClientSubscription::reportBodyOf(const resip::SipMessage& notify) {
  const resip::Data body = notify.getRawBody();
  // A NOTIFY without a body is legal and leaves the stored hash alone: body A, an empty one, then
  // A again reports A once.
  if (!body.empty()) {
    notifyReceived(body);
  }
}

void UserAgentClientSubscription::onTerminated(resip::ClientSubscriptionHandle,
                                               const resip::SipMessage* msg) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  // Stays 0 when a NOTIFY ended the subscription, because a request has no status code.
  int statusCode = 0;
  resip::Data reason("Terminated");
  if (msg == nullptr) {
    InfoLog(<< "onTerminated(ClientSubscriptionHandle): handle=" << mSubscriptionHandle);
    statusCode = kNoNotifyStatus;
  } else {
    InfoLog(<< "onTerminated(ClientSubscriptionHandle): handle=" << mSubscriptionHandle << ", "
            << msg->brief());
    // Only a response has a status line, so the kind of message must be known before that header
    // is read.
    if (msg->isResponse()) {
      statusCode = msg->header(resip::h_StatusLine).statusCode();
      reason = msg->header(resip::h_StatusLine).reason();
    } else if (!mEnded) {
      reportBodyOf(*msg);
    }
  }
  // Comes last, so a final body reaches the user agent before the end does. It is called after a
  // local end() as well.
  mUserAgent.onSubscriptionTerminated(mSubscriptionHandle, statusCode, reason);
}

void UserAgentClientSubscription::onNewSubscription(resip::ClientSubscriptionHandle,
                                                    const resip::SipMessage& notify) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  InfoLog(<< "onNewSubscription(ClientSubscriptionHandle): handle=" << mSubscriptionHandle << ", "
          << notify.brief());
  // The body is not reported here and the stored hash stays as it is, so an update with the same
  // body still gets through.
  mUserAgent.onSubscriptionCreated(mSubscriptionHandle, notify);
}

// A minimum of 0 from the stack means the peer set none: the retry interval
// applies then, never an immediate loop.
int UserAgentClientSubscription::onRequestRetry(resip::ClientSubscriptionHandle, int retrySeconds,
                                                const resip::SipMessage&) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  const int interval = mUserAgent.getUserAgentMasterProfile()->subscriptionRetryInterval;
  // With an interval of 60, a value of 10 gives 10, 300 gives 60 and 0 gives 60.
  return retrySeconds > 0 ? std::min(interval, retrySeconds) : interval;
}

}  // namespace recon
