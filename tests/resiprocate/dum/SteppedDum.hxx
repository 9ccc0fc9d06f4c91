#pragma once

// A dialog usage manager on a stack on virtual time (see SteppedStack): the
// manager's messages are handled in every pass on the test's thread, so its
// timers fire at exactly the time they were set for.

#include <memory>
#include <string>

#include "dum/DialogUsageManager.hxx"
#include "dum/MasterProfile.hxx"
#include "dum/UserProfile.hxx"
#include "resiprocate/stack/SteppedStack.hxx"

namespace resip::test {

class SteppedDum {
 public:
  SteppedDum() : mDum(std::make_unique<DialogUsageManager>(mStepped.stack())) {
    mPort = mStepped.addTransport(UDP);
    mStepped.addWork([this] { return mDum->process(0); });
  }

  SteppedStack& stepped() { return mStepped; }
  DialogUsageManager& dum() { return *mDum; }
  const std::shared_ptr<MasterProfile>& master() { return mDum->getMasterProfile(); }
  // The port of its UDP transport on 127.0.0.1.
  int port() const { return mPort; }

  // An account profile on the master profile.
  std::shared_ptr<UserProfile> makeProfile(const std::string& from) {
    auto profile = std::make_shared<UserProfile>(master());
    profile->setDefaultFrom(NameAddr(Data(from)));
    return profile;
  }

 private:
  SteppedStack mStepped;
  std::unique_ptr<DialogUsageManager> mDum;
  int mPort = 0;
};

}  // namespace resip::test
