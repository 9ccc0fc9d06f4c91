/*
 * Ties one keep-alive entry to the flow an answer came in on: update() swaps the entry when the
 * flow changes, and clear() takes it out again.
 */
#include "dum/NetworkAssociation.hxx"

#include "dum/DialogUsageManager.hxx"
#include "dum/KeepAliveManager.hxx"
#include "stack/SipMessage.hxx"

namespace resip {

void NetworkAssociation::update(const SipMessage& response, int keepAliveSeconds,
                                bool targetSupportsOutbound) {
  KeepAliveManager* manager = mDum.getKeepAliveManager();
  if (manager == nullptr) {
    return;
  }
  const Tuple& source = response.getSource();
  // An active association on the same flow keeps the interval it was added with.
  if (mActive && source == mTarget) {
    return;
  }
  clear();
  if (keepAliveSeconds <= 0 && !targetSupportsOutbound) {
    return;
  }
  // Outbound without a configured interval pings every two minutes (RFC
  // 5626 section 4.4.1 recommends 95 to 120 s on connections).
  const int interval = keepAliveSeconds > 0 ? keepAliveSeconds : 120;
  mTarget = source;
  mActive = true;
  manager->add(mTarget, interval, targetSupportsOutbound);
}

void NetworkAssociation::clear() {
  if (!mActive) {
    return;
  }
  mActive = false;
  if (KeepAliveManager* manager = mDum.getKeepAliveManager()) {
    // Removal needs mTarget as it was added, so the reset comes after it.
    manager->remove(mTarget);
  }
  mTarget = Tuple();
}

}  // namespace resip
