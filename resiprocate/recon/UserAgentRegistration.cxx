/*
 * Follows one account's client registration through a handle that becomes known only with the
 * stack's first answer. Requests made before that are remembered in mEnded and
 * mRefreshOnFirstSuccess and carried out by the callbacks once the handle arrives. The outcome
 * callbacks also keep mLastOutcomeOk and mLastSuccessMs, from which forceRefresh and the network
 * switch decide whether a new REGISTER is worthwhile. Everything runs on the owner thread, so
 * these fields need no lock.
 */
#include "recon/UserAgentRegistration.hxx"

#include "dum/ClientRegistration.hxx"
#include "recon/UserAgent.hxx"
#include "recon/UserAgentAccounts.hxx"
#include "rutil/BaseException.hxx"
#include "rutil/Logger.hxx"
#include "rutil/Timer.hxx"
#include "stack/SipMessage.hxx"

namespace recon {

UserAgentRegistration::UserAgentRegistration(UserAgent& userAgent, resip::DialogUsageManager& dum,
                                             uint32_t profileHandle)
    : resip::AppDialogSet(dum), mUserAgent(userAgent), mProfileHandle(profileHandle) {
  // The accounts get a raw pointer that is valid until the destructor takes it back, so a pointer
  // from findRegistration should not be kept beyond the current call.
  mUserAgent.accounts().registerRegistration(mProfileHandle, this);
}

UserAgentRegistration::~UserAgentRegistration() {
  mUserAgent.accounts().unregisterRegistration(mProfileHandle, this);
}

bool UserAgentRegistration::forceRefresh(bool connectionTerminated, uint32_t expires,
                                         bool networkSwitch) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  // Stored even if the refresh is refused below. onRequestRetry uses it up, onSuccess clears it,
  // and a refresh for another reason overwrites it with false.
  mRefreshAfterConnectionLoss = connectionTerminated;
  InfoLog(<< "forceRefresh connTerminated:" << connectionTerminated << " expires:" << expires
          << " netSwitch:" << networkSwitch);
  if (connectionTerminated && !mLastOutcomeOk) {
    InfoLog(<< " skipforce request as connection terminated and registration failed or removed");
    return false;
  }
  // The handle is invalid before the first answer, and also once the stack's registration behind
  // it is gone.
  if (mEnded || !mRegistrationHandle.isValid()) {
    return false;
  }
  mRegistrationHandle->requestRefresh(expires);
  return true;
}

void UserAgentRegistration::refreshOnFirstSuccess(uint32_t expires) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  // Zero means nothing is waiting. onSuccess uses the value once, and a failure discards it.
  mRefreshOnFirstSuccess = expires;
}

// Ending from inside the stack's own processing may throw; the registration
// is then left to the stack, which ends it with the dialog set.
void UserAgentRegistration::end() {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  if (mEnded) {
    return;
  }
  // Set before the handle is tested, so that an early end is not lost: takeHandle or
  // onRequestRetry sees the flag when the first answer comes.
  mEnded = true;
  if (!mRegistrationHandle.isValid()) {
    return;  // the first answer ends it
  }
  try {
    mRegistrationHandle->end();
  } catch (const resip::BaseException& e) {
    WarningLog(<< "Ending the registration failed: " << e);
  }
}

// Shares mEnded with end(), so whichever of the two is called first decides and the other then
// does nothing. If no handle exists yet, a later success is closed through takeHandle, which calls
// end() on it.
void UserAgentRegistration::stopRegistering() {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  if (mEnded) {
    return;
  }
  mEnded = true;
  if (!mRegistrationHandle.isValid()) {
    return;
  }
  try {
    mRegistrationHandle->stopRegistering();
  } catch (const resip::BaseException& e) {
    WarningLog(<< "Stopping the registration failed: " << e);
  }
}

void UserAgentRegistration::clearNetworkAssociation() {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  DebugLog(<< "clearNetworkAssociation");
  if (mRegistrationHandle.isValid()) {
    mRegistrationHandle->clearNetworkAssociation();
  }
}

void UserAgentRegistration::refreshWithOverrideContact() {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  if (mRegistrationHandle.isValid()) {
    mRegistrationHandle->refreshWithOverrideContact();
  }
}

std::vector<resip::NameAddr> UserAgentRegistration::getContactAddresses() const {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  // Before the first answer there are no contacts to report, so the list is empty.
  if (!mRegistrationHandle.isValid()) {
    return {};
  }
  return mRegistrationHandle->allContacts();
}

void UserAgentRegistration::onSuccess(resip::ClientRegistrationHandle h,
                                      const resip::SipMessage& response) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  InfoLog(<< "onSuccess(ClientRegistrationHandle): " << response.brief());
  mLastSuccessMs = resip::Timer::getTimeMs();
  mLastOutcomeOk = true;
  mRefreshAfterConnectionLoss = false;
  takeHandle(h);
  // Checked after takeHandle, which may just have ended the registration. The stored value is
  // zeroed before the request, so the success of that refresh does not trigger another one.
  if (!mEnded && mRefreshOnFirstSuccess != 0) {
    const uint32_t expires = mRefreshOnFirstSuccess;
    mRefreshOnFirstSuccess = 0;
    h->requestRefresh(expires);
  }
}

void UserAgentRegistration::onFailure(resip::ClientRegistrationHandle h,
                                      const resip::SipMessage& response) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  InfoLog(<< "onFailure(ClientRegistrationHandle): " << response.brief() << " Ended:" << mEnded);
  mLastOutcomeOk = false;
  mRefreshOnFirstSuccess = 0;
  // The stack ends its registration after a final failure; one waiting for a
  // retry was stopped already when it was ended (onRequestRetry).
  mRegistrationHandle = h;
  mAnswered = true;
}

void UserAgentRegistration::onRemoved(resip::ClientRegistrationHandle h,
                                      const resip::SipMessage& response) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  InfoLog(<< "onRemoved(ClientRegistrationHandle): " << response.brief());
  // From here on a lost connection no longer triggers a refresh, because forceRefresh refuses it
  // while this is false.
  mLastOutcomeOk = false;
  mRegistrationHandle = h;
  mAnswered = true;
}

int UserAgentRegistration::onRequestRetry(resip::ClientRegistrationHandle h, int,
                                          const resip::SipMessage& response) {
  VLTO_DCHECK_RUN_ON(&ownerThread());
  mRegistrationHandle = h;
  mAnswered = true;
  // -1 tells the stack to give up and 0 to retry at once.
  int answer = -1;
  if (mEnded) {
    // Nothing to retry for an account that is gone or unregistered: the
    // failure then ends the registration.
    h->stopRegistering();
  } else if (mRefreshAfterConnectionLoss) {
    // Cleared before answering, so one lost connection earns a single immediate retry; if that
    // fails too, the answer is -1.
    mRefreshAfterConnectionLoss = false;
    answer = 0;
  }
  InfoLog(<< "onRequestRetry(ClientRegistrationHandle): " << response.brief() << " ret:" << answer);
  return answer;
}

// Carries out an end() that came before the handle was known: if mEnded is already set, the
// registration that has just succeeded is ended straight away.
void UserAgentRegistration::takeHandle(resip::ClientRegistrationHandle h) {
  mRegistrationHandle = h;
  mAnswered = true;
  if (!mEnded || !h.isValid()) {
    return;
  }
  try {
    h->end();
  } catch (const resip::BaseException& e) {
    WarningLog(<< "Ending the registration failed: " << e);
  }
}

}  // namespace recon
