#pragma once

#include <cstddef>
#include <iosfwd>

#include "rutil/Data.hxx"

namespace resip {

class SipMessage;

// Names a dialog set: the Call-ID and this side's tag. A set this side
// started (UAC) uses the From tag of its request; a set started by a peer
// (UAS) gets a fresh tag of this side when it is made, which its responses
// carry as To tag. Every later message of the set carries that tag: From of
// our requests, To of the peer's in-dialog requests, From of responses to us.
class DialogSetId {
 public:
  DialogSetId() = default;
  DialogSetId(const Data& callId, const Data& localTag) : mCallId(callId), mTag(localTag) {}

  // The set of a message sent by this side, or of a response to one: the
  // From tag is ours.
  static DialogSetId fromOwnSide(const SipMessage& msg);
  // The set that a peer's in-dialog request belongs to: the To tag is ours.
  static DialogSetId fromPeerRequest(const SipMessage& request);

  const Data& getCallId() const { return mCallId; }
  const Data& getLocalTag() const { return mTag; }
  bool empty() const { return mCallId.empty(); }

  bool operator==(const DialogSetId& other) const {
    return mCallId == other.mCallId && mTag == other.mTag;
  }
  bool operator!=(const DialogSetId& other) const { return !(*this == other); }
  bool operator<(const DialogSetId& other) const;
  size_t hash() const;

 private:
  Data mCallId;
  Data mTag;
};

std::ostream& operator<<(std::ostream& os, const DialogSetId& id);

}  // namespace resip

template <>
struct std::hash<resip::DialogSetId> {
  size_t operator()(const resip::DialogSetId& id) const { return id.hash(); }
};
