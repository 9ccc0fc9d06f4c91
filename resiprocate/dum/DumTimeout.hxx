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
    PublicationRetry,
    // Invite session (target: the InviteSession): a 2xx (until its ACK, or
    // 64*T1) or reliable provisional sent again until its ACK or PRACK, how
    // long a sent ACK is kept for retransmitted 2xx, early and re-INVITE
    // answers that take too long, the glare back-off (RFC 3261 section
    // 14.1), and the session timer (RFC 4028).
    Retransmit200,
    Retransmit1xxRel,
    CanDiscardAck,
    StaleCall,
    StaleReInvite,
    Glare,
    SessionRefresh,
    SessionExpiration,
    // A client INVITE (target: its ClientInviteAttempt): the final answer
    // after a CANCEL, and further forks' 2xx after the first one.
    Cancelled,
    WaitingForForked2xx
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

// When a refresh of something that expires after `expires` seconds is due:
// a minute before expiry, or at 90% of short lifetimes.
uint64_t refreshDelayMs(uint32_t expires);

}  // namespace resip
