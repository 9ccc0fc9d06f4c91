/*
 * Picks the incoming requests that get a digest challenge and supplies the hash their answers are
 * checked against. requiresChallenge decides, getChallengeRealm names the realm of the challenge,
 * and requestCredential posts the hash once a request brings credentials. Each of the three looks
 * the account up from the request again, so nothing about it is kept between a challenge and its
 * answer. The one piece of changing state is the realm last handed out.
 */
#include "recon/UserAgentServerAuthManager.hxx"

#include <memory>

#include "dum/DialogId.hxx"
#include "dum/UserAuthInfo.hxx"
#include "recon/ConversationProfile.hxx"
#include "recon/UserAgent.hxx"
#include "stack/SipMessage.hxx"

namespace recon {

namespace {

const resip::ExtensionParameter kLocalTag("local-tag");
const resip::ExtensionParameter kRemoteTag("remote-tag");

}  // namespace

UserAgentServerAuthManager::UserAgentServerAuthManager(UserAgent& userAgent)
    : resip::ServerAuthManager(userAgent.getDialogUsageManager(), true),
      mUserAgent(userAgent),
      mSipThread(userAgent.getDialogUsageManager().ownerThread()) {}

// The answer goes through the dialog usage manager's queue even from this
// thread, as the stack's manager expects it there. Without an account the
// A1 is empty, which the stack's manager refuses.
void UserAgentServerAuthManager::requestCredential(const resip::Data& user,
                                                   const resip::Data& realm,
                                                   const resip::SipMessage& request,
                                                   const resip::Auth&,
                                                   const resip::Data& transactionToken) {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  resip::Data a1;
  if (std::shared_ptr<ConversationProfile> profile =
          mUserAgent.getIncomingConversationProfile(request)) {
    const resip::UserProfile::DigestCredential& credential = profile->getDigestCredential(realm);
    // User and realm are those of the account's credential, not those the request claims, so an
    // answer computed for another user does not match. User alice, realm example.com and password
    // pw give the MD5 of "alice:example.com:pw".
    a1 = (credential.user + ":" + credential.realm + ":" + credential.password).md5();
  }
  mUserAgent.getDialogUsageManager().post(
      std::make_unique<resip::UserAuthInfo>(user, realm, a1, transactionToken));
}

resip::ServerAuthManager::AsyncBool UserAgentServerAuthManager::requiresChallenge(
    const resip::SipMessage& request) {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  const std::shared_ptr<ConversationProfile> profile =
      mUserAgent.getIncomingConversationProfile(request);
  if (profile == nullptr) {
    return False;
  }
  switch (request.method()) {
    case resip::INVITE:
      // Both must hold: an ordinary INVITE passes unchallenged even when the account has the
      // setting on.
      return profile->challengeAutoAnswerRequests && profile->shouldAutoAnswer(request) ? True
                                                                                        : False;
    case resip::REFER: {
      // A To tag marks a request sent inside an existing dialog; such a REFER passes without a
      // challenge.
      const bool outOfDialog = !request.header(resip::h_To).exists(resip::p_tag);
      return profile->challengeOutOfDialogRefer && outOfDialog && !namesOwnDialog(request) ? True
                                                                                           : False;
    }
    default:
      return False;
  }
}

// RFC 4538: a Target-Dialog that names a dialog of this side vouches for
// the REFER. The tags are taken in either order.
bool UserAgentServerAuthManager::namesOwnDialog(const resip::SipMessage& refer) const {
  if (!refer.exists(resip::h_TargetDialog)) {
    return false;
  }
  const resip::CallID& target = refer.header(resip::h_TargetDialog);
  if (!target.exists(kLocalTag) || !target.exists(kRemoteTag)) {
    return false;
  }
  resip::DialogUsageManager& dum = mUserAgent.getDialogUsageManager();
  const resip::Data& local = target.param(kLocalTag);
  const resip::Data& remote = target.param(kRemoteTag);
  // With local-tag=a and remote-tag=b, the dialog (a, b) is tried first, then (b, a).
  return dum.findDialog(resip::DialogId(target.value(), local, remote)) != nullptr ||
         dum.findDialog(resip::DialogId(target.value(), remote, local)) != nullptr;
}

const resip::Data& UserAgentServerAuthManager::getChallengeRealm(const resip::SipMessage& request) {
  VLTO_DCHECK_RUN_ON(&mSipThread);
  const std::shared_ptr<ConversationProfile> profile =
      mUserAgent.getIncomingConversationProfile(request);
  // The caller gets a reference, so the host is kept in the member, where it outlives the profile
  // pointer of this call. The next call overwrites it.
  mRealm = profile != nullptr ? profile->getDefaultFrom().uri().host() : resip::Data::Empty;
  return mRealm;
}

}  // namespace recon
