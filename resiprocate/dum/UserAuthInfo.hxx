#pragma once

#include <iosfwd>

#include "rutil/Data.hxx"
#include "stack/Message.hxx"

namespace resip {

// The application's answer to ServerAuthManager::requestCredential, posted
// to the dialog usage manager's queue (any thread): the user's
// H(user:realm:password) for the request named by the transaction id, or
// that the user is unknown (empty A1) or the look-up failed.
class UserAuthInfo : public Message {
 public:
  enum InfoMode { RetrievedA1, UserUnknown, Error };

  UserAuthInfo(const Data& user, const Data& realm, const Data& a1, const Data& transactionId)
      : mMode(a1.empty() ? UserUnknown : RetrievedA1),
        mUser(user),
        mRealm(realm),
        mA1(a1),
        mTransactionId(transactionId) {}
  UserAuthInfo(const Data& user, const Data& realm, InfoMode mode, const Data& transactionId)
      : mMode(mode), mUser(user), mRealm(realm), mTransactionId(transactionId) {}

  InfoMode getMode() const { return mMode; }
  const Data& getUser() const { return mUser; }
  const Data& getRealm() const { return mRealm; }
  const Data& getA1() const { return mA1; }
  const Data& getTransactionId() const { return mTransactionId; }

  Message* clone() const override { return new UserAuthInfo(*this); }
  // Never prints the A1.
  std::ostream& encode(std::ostream& str) const override;
  std::ostream& encodeBrief(std::ostream& str) const override { return encode(str); }

 private:
  InfoMode mMode;
  Data mUser;
  Data mRealm;
  Data mA1;
  Data mTransactionId;
};

// The application's answer to a ServerAuthManager::requiresChallenge that
// said Async, posted to the dialog usage manager's queue (any thread).
class ChallengeInfo : public Message {
 public:
  ChallengeInfo(bool failed, bool challengeRequired, const Data& transactionId)
      : mFailed(failed), mChallengeRequired(challengeRequired), mTransactionId(transactionId) {}

  bool isFailed() const { return mFailed; }
  bool isChallengeRequired() const { return mChallengeRequired; }
  const Data& getTransactionId() const { return mTransactionId; }

  Message* clone() const override { return new ChallengeInfo(*this); }
  std::ostream& encode(std::ostream& str) const override;
  std::ostream& encodeBrief(std::ostream& str) const override { return encode(str); }

 private:
  bool mFailed;
  bool mChallengeRequired;
  Data mTransactionId;
};

}  // namespace resip
