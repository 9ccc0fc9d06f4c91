/*
 * Derives the key of a dialog set, Call-ID plus own tag, from whichever header carries this side's
 * tag, and orders, hashes and prints it.
 */
#include "dum/DialogSetId.hxx"

#include <ostream>

#include "stack/SipMessage.hxx"

namespace resip {

DialogSetId DialogSetId::fromOwnSide(const SipMessage& msg) {
  return DialogSetId(msg.header(h_CallId).value(), tagOf(msg.header(h_From)));
}

DialogSetId DialogSetId::fromPeerRequest(const SipMessage& request) {
  return DialogSetId(request.header(h_CallId).value(), tagOf(request.header(h_To)));
}

// Tags are compared only between equal Call-IDs, which keeps the order consistent with operator==.
bool DialogSetId::operator<(const DialogSetId& other) const {
  return mCallId != other.mCallId ? mCallId < other.mCallId : mTag < other.mTag;
}

size_t DialogSetId::hash() const {
  return mCallId.hash() * 31 + mTag.hash();
}

std::ostream& operator<<(std::ostream& os, const DialogSetId& id) {
  return os << id.getCallId() << '-' << id.getLocalTag();
}

}  // namespace resip
