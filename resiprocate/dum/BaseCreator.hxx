#pragma once

#include <memory>

#include "stack/MethodTypes.hxx"

namespace resip {

class DialogUsageManager;
class NameAddr;
class SipMessage;
class UserProfile;

// Builds the request that opens a dialog set (REGISTER, SUBSCRIBE, PUBLISH,
// MESSAGE, an out-of-dialog request; INVITE for invite sessions). The
// make... operations of the dialog usage manager hand the request to the
// application, which may add to it before it sends it.
class BaseCreator {
 public:
  virtual ~BaseCreator();
  BaseCreator(const BaseCreator&) = delete;
  BaseCreator& operator=(const BaseCreator&) = delete;

  const std::shared_ptr<SipMessage>& getLastRequest() const { return mLastRequest; }
  const std::shared_ptr<UserProfile>& getUserProfile() const { return mUserProfile; }

 protected:
  BaseCreator(DialogUsageManager& dum, std::shared_ptr<UserProfile> userProfile);

  // An initial request to target from the profile's default From (fresh
  // tag, Call-ID and branch, CSeq 1), with this side's Contact, the
  // capabilities the profile advertises, the outbound proxy as route and
  // the profile's User-Agent.
  void makeInitialRequest(const NameAddr& target, MethodTypes method);
  void makeInitialRequest(const NameAddr& target, const NameAddr& from, MethodTypes method);

  DialogUsageManager& mDum;
  std::shared_ptr<UserProfile> mUserProfile;
  std::shared_ptr<SipMessage> mLastRequest;
};

}  // namespace resip
