#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "dum/DumTimeout.hxx"
#include "dum/NetworkAssociation.hxx"
#include "dum/NonDialogUsage.hxx"
#include "dum/StoredRequest.hxx"
#include "stack/NameAddr.hxx"

namespace resip {

class UserProfile;

// A client registration (RFC 3261 section 10): the bindings of this side's
// Contacts at a registrar, refreshed before they expire, tried again after
// failures as the handler and profile say, and removed on end. It keeps the
// Contacts and headers of its first REGISTER for every later one. Events go
// to the ClientRegistrationHandler. Made when the answer to the first
// REGISTER arrives.
class ClientRegistration : public NonDialogUsage {
 public:
  enum State {
    Querying,         // a REGISTER without Contacts is under way
    Adding,           // the first REGISTER (or a new binding) is under way
    Refreshing,       // a refresh is under way
    Registered,       // bound; a refresh timer runs
    Removing,         // a REGISTER with expiry 0 is under way
    RetryAdding,      // waiting to send the first REGISTER again
    RetryRefreshing,  // waiting to send a refresh again
  };

  ClientRegistrationHandle getHandle() { return ClientRegistrationHandle(mHam, getId()); }

  // Sends a refresh now (expires 0 keeps the current time). While a REGISTER
  // is under way the refresh follows its answer; while a retry waits, the
  // retry is dropped for it.
  void requestRefresh(uint32_t expires = 0);
  // REGISTER with expiry 0 for this side's Contacts (or all: Contact "*");
  // with stopRegisteringWhenDone the registration ends on the answer
  // (onRemoved), which end does.
  void removeMyBindings(bool stopRegisteringWhenDone = false);
  void removeAll(bool stopRegisteringWhenDone = false);
  // Ends the registration here without a request; the bindings stay at the
  // registrar until they expire.
  void stopRegistering();
  void end() override;

  // Sends the registration again with a Contact whose host, port and
  // transport come from the profile's override (an address the registrar
  // saw). Nothing happens without an override, while a REGISTER is under
  // way or while the registration is being removed.
  void refreshWithOverrideContact();
  // Stops keeping the registration's flow alive, silently; the registration
  // goes on.
  void clearNetworkAssociation();

  // The Contacts this side registers, and all bindings of the address of
  // record the registrar returned in its last success.
  const std::vector<NameAddr>& myContacts() const { return mMyContacts; }
  const std::vector<NameAddr>& allContacts() const { return mAllContacts; }
  // Seconds until the bindings expire (0 when not registered).
  uint32_t whenExpires() const;
  State getState() const {
    VLTO_DCHECK_RUN_ON(&ownerThread());
    return mState;
  }

  // The parameters of a registered Contact: +sip.instance and reg-id for
  // outbound, rinstance and methods as the profile says, then the profile's
  // Contact URI parameters in order (replacing a parameter of the same name,
  // without regard to case).
  static void tagContact(NameAddr& contact, const DialogUsageManager& dum,
                         const UserProfile& profile);

  void dispatch(const SipMessage& msg) override;
  void dispatch(const DumTimeout& timer) override;
  // A flow broke; the handler hears of it when it is this registration's.
  void flowTerminated(const Tuple& flow);

 protected:
  friend class DialogSet;
  // stored: the REGISTER the answer is for; contacts and expires: its
  // Contacts and Expires (none: the profile's registration time).
  ClientRegistration(DialogUsageManager& dum, DialogSet& dialogSet, StoredRequest stored,
                     std::vector<NameAddr> contacts, std::optional<uint32_t> expires);
  ~ClientRegistration() override;

 private:
  void onSuccess(const SipMessage& response) VLTO_RUN_ON(ownerThread());
  void onRemovalAnswered(const SipMessage& response) VLTO_RUN_ON(ownerThread());
  void onFailure(const SipMessage& response) VLTO_RUN_ON(ownerThread());
  bool retryWithMinExpires(const SipMessage& response) VLTO_RUN_ON(ownerThread());
  // Seconds to wait before retrying, or -1 for no retry.
  int retryDelay(const SipMessage& response) VLTO_RUN_ON(ownerThread());
  int checkProfileRetry(const SipMessage& response) VLTO_RUN_ON(ownerThread());
  void internalRequestRefresh(uint32_t expires) VLTO_RUN_ON(ownerThread());
  // The next REGISTER: the last one with a higher CSeq, this side's
  // Contacts and the Expires given.
  std::unique_ptr<SipMessage> makeRegister(uint32_t expires) VLTO_RUN_ON(ownerThread());
  void sendRegister(std::unique_ptr<SipMessage> request, State state) VLTO_RUN_ON(ownerThread());
  uint32_t grantedExpires(const SipMessage& response) const VLTO_RUN_ON(ownerThread());
  bool isMyContact(const NameAddr& contact) const VLTO_RUN_ON(ownerThread());
  void startTimer(DumTimeout::Type type, uint64_t delayMs) VLTO_RUN_ON(ownerThread());
  void failForGood(const SipMessage& response) VLTO_RUN_ON(ownerThread());
  bool isRequestPending() const VLTO_RUN_ON(ownerThread());

  StoredRequest mLastRequest VLTO_GUARDED_BY(ownerThread());
  std::vector<NameAddr> mMyContacts VLTO_GUARDED_BY(ownerThread());
  std::vector<NameAddr> mAllContacts VLTO_GUARDED_BY(ownerThread());
  State mState VLTO_GUARDED_BY(ownerThread()) = Adding;
  uint32_t mRequestedExpires VLTO_GUARDED_BY(ownerThread()) = 0;
  uint64_t mExpiresAtMs VLTO_GUARDED_BY(ownerThread()) = 0;
  unsigned mTimerSeq VLTO_GUARDED_BY(ownerThread()) = 0;
  bool mEndWhenRemoved VLTO_GUARDED_BY(ownerThread()) = false;
  // Asked for while a REGISTER was under way.
  bool mQueuedRefresh VLTO_GUARDED_BY(ownerThread()) = false;
  uint32_t mQueuedExpires VLTO_GUARDED_BY(ownerThread()) = 0;
  bool mQueuedRemoval VLTO_GUARDED_BY(ownerThread()) = false;
  NetworkAssociation mNetworkAssociation VLTO_GUARDED_BY(ownerThread());
};

}  // namespace resip
