#pragma once

#include <cstdint>
#include <iosfwd>

#include "dum/Handled.hxx"
#include "stack/ApplicationMessage.hxx"

namespace resip {

// A timer of the dialog layer. It travels through the stack's timer queue
// (SipStack::postMS, which posts a copy) back to the manager, which hands it
// to the object its target id names. A target that is gone drops it, and the
// sequence number lets a target ignore timers it has since replaced.
class DumTimeout : public ApplicationMessage {
 public:
  enum Type {
    // Client registration (target: the ClientRegistration).
    Registration,
    RegistrationRetry,
    // Client subscription (target: the ClientSubscription).
    Subscription,
    WaitForNotify,
    WaitForFinalNotify,
    // A subscription of the dialog set to send again (target: the set's
    // AppDialogSet).
    SubscriptionRetry,
    // Server subscription (target: the ServerSubscription).
    ServerSubscriptionExpiry,
    // Client publication (target: the ClientPublication).
    Publication,
    PublicationRetry
  };

  DumTimeout(Type type, uint64_t durationMs, Handled::Id target, unsigned seq)
      : mType(type), mDurationMs(durationMs), mTarget(target), mSeq(seq) {}

  Type type() const { return mType; }
  uint64_t durationMs() const { return mDurationMs; }
  Handled::Id targetId() const { return mTarget; }
  unsigned seq() const { return mSeq; }

  Message* clone() const override { return new DumTimeout(*this); }
  std::ostream& encode(std::ostream& str) const override;
  std::ostream& encodeBrief(std::ostream& str) const override { return encode(str); }

 private:
  Type mType;
  uint64_t mDurationMs;
  Handled::Id mTarget;
  unsigned mSeq;
};

}  // namespace resip
