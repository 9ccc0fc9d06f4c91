#pragma once

// Two dialog layers, each on a stack of its own, registered at one kamailio
// as alice and bob: requests between them go through the proxy.

#include <memory>
#include <string>

#include "dum/ClientAuthManager.hxx"
#include "resiprocate/dum/DumHarness.hxx"
#include "resiprocate/dum/Kamailio.hxx"
#include "resiprocate/dum/Recorders.hxx"

namespace resip::test {

class TwoAccounts {
 public:
  TwoAccounts() {
    for (Side* side : {&alice, &bob}) {
      side->harness.addTransport(UDP);
      side->harness.dum().setClientAuthManager(std::make_unique<ClientAuthManager>());
      side->harness.dum().setClientRegistrationHandler(&side->registrations);
    }
    alice.profile = account(alice, "alice");
    bob.profile = account(bob, "bob");
  }

  struct Side {
    DumHarness harness;
    RegistrationRecorder registrations;
    std::shared_ptr<UserProfile> profile;
  };

  // Both register; true once both are registered.
  bool registerBoth() {
    for (Side* side : {&alice, &bob}) {
      side->harness.dum().send(
          side->harness.dum().makeRegistration(side->profile->getDefaultFrom(), side->profile, 60));
    }
    return runBoth([&] {
      return alice.registrations.count("success") == 1 && bob.registrations.count("success") == 1;
    });
  }

  bool runBoth(const std::function<bool()>& done, int ms = DumHarness::kPatienceMs) {
    return DumHarness::runAll({&alice.harness, &bob.harness}, done, ms);
  }

  Kamailio kamailio;
  Side alice;
  Side bob;

 private:
  std::shared_ptr<UserProfile> account(Side& side, const std::string& user) {
    auto profile = side.harness.makeProfile("<sip:" + user + "@127.0.0.1>");
    profile->setDigestCredential(Data(kamailio.hostPort()), Data(user), Kamailio::password());
    profile->setOutboundProxy(Uri(Data("sip:" + kamailio.hostPort())));
    return profile;
  }
};

}  // namespace resip::test
