#pragma once

#include "dum/ServerAuthManager.hxx"
#include "velto/vlto_rtc/thread_checker.h"

namespace recon {

class UserAgent;

// Digest challenges of incoming requests, decided by the account a request
// is addressed to: only INVITEs that ask to be answered automatically and
// REFERs outside a dialog, each when the account asks for it. Answers are
// checked against the account's credentials. Challenges are 401.
//
// Threads: SIP processing thread, inside the dialog usage manager (checked in
// debug builds).
class UserAgentServerAuthManager : public resip::ServerAuthManager {
 public:
  // userAgent (not owned) outlives the manager.
  explicit UserAgentServerAuthManager(UserAgent& userAgent);

 protected:
  void requestCredential(const resip::Data& user, const resip::Data& realm,
                         const resip::SipMessage& request, const resip::Auth& auth,
                         const resip::Data& transactionToken) override;
  bool useAuthInt() const override { return true; }
  bool proxyAuthenticationMode() const override { return false; }
  AsyncBool requiresChallenge(const resip::SipMessage& request) override;
  // Credentials are looked up for whatever realm a request names.
  bool isMyRealm(const resip::Data&) override { return true; }
  // The host of the addressed account's From address.
  const resip::Data& getChallengeRealm(const resip::SipMessage& request) override;
  // Any authenticated user may send as any From.
  bool authorizedForThisIdentity(const resip::Data&, const resip::Data&,
                                 const resip::Uri&) override {
    return true;
  }

 private:
  bool namesOwnDialog(const resip::SipMessage& refer) const;

  UserAgent& mUserAgent;
  const vlto_rtc::ThreadChecker& mSipThread;
  // The last realm handed out by getChallengeRealm.
  resip::Data mRealm VLTO_GUARDED_BY(mSipThread);
};

}  // namespace recon
