/*
 * Runs the keep-alive of shared flows as a chain of one-shot timers: add() arms the first ping,
 * and process() sends it and arms the next. Timers are not cancelled; process() drops a stale one
 * by its id, drawn from a counter that only grows. Nothing is scheduled while no dialog usage
 * manager is set, so it has to be set before the first add().
 */
#include "dum/KeepAliveManager.hxx"

#include "dum/DialogUsageManager.hxx"
#include "dum/KeepAliveTimeout.hxx"
#include "rutil/Logger.hxx"
#include "stack/SipStack.hxx"

namespace resip {

KeepAliveManager::KeepAliveManager() = default;

KeepAliveManager::~KeepAliveManager() = default;

void KeepAliveManager::add(const Tuple& target, int keepAliveSeconds, bool targetSupportsOutbound) {
  Association& association = mAssociations[target];
  ++association.refCount;
  association.supportsOutbound = association.supportsOutbound || targetSupportsOutbound;
  // The shortest interval wins. On a flow pinged every 30 s, adding 60 changes nothing, while
  // adding 20 takes a new id, so the pending 30 s timer no longer matches and a 20 s chain
  // replaces it.
  if (association.refCount > 1 && association.keepAliveSeconds <= keepAliveSeconds) {
    return;  // pinged often enough already
  }
  association.keepAliveSeconds = keepAliveSeconds;
  association.id = ++mLastId;
  DebugLog(<< "Keeping " << target << " alive every " << keepAliveSeconds << "s");
  schedule(KeepAliveTimeout::Ping, target, association.id,
           static_cast<unsigned>(keepAliveSeconds) * 1000);
}

void KeepAliveManager::remove(const Tuple& target) {
  const auto found = mAssociations.find(target);
  if (found != mAssociations.end() && --found->second.refCount <= 0) {
    mAssociations.erase(found);
  }
}

void KeepAliveManager::process(const KeepAliveTimeout& timeout) {
  const auto found = mAssociations.find(timeout.target());
  if (found == mAssociations.end() || found->second.id != timeout.id()) {
    return;  // dropped, or added again since
  }
  Association& association = found->second;
  if (timeout.type() == KeepAliveTimeout::PongWait) {
    if (association.pongWaitId == timeout.pongWaitId() && mDum != nullptr) {
      InfoLog(<< "No pong from " << timeout.target() << ": the flow is broken");
      // Cleared before the call, and the association is not touched after it, so the handler may
      // remove the flow.
      association.pongWaitId = 0;
      mDum->flowTerminated(timeout.target());
    }
    return;
  }
  if (mBackgroundSince != 0) {
    DebugLog(<< "app in background skip refreshing keepalive");
    return;
  }
  if (mDum == nullptr) {
    return;
  }
  mDum->getSipStack().sendKeepAlive(timeout.target());
  // A wait under way keeps its deadline: with pings every 5 s, the second does not extend the 10 s
  // begun by the first.
  if (association.supportsOutbound && association.pongWaitId == 0) {
    association.pongWaitId = ++mLastId;
    schedule(KeepAliveTimeout::PongWait, timeout.target(), association.id, kPongTimeoutMs,
             association.pongWaitId);
  }
  schedule(KeepAliveTimeout::Ping, timeout.target(), association.id,
           static_cast<unsigned>(association.keepAliveSeconds) * 1000);
}

void KeepAliveManager::receivedPong(const Tuple& flow) {
  const auto found = mAssociations.find(flow);
  if (found != mAssociations.end()) {
    found->second.pongWaitId = 0;
  }
}

void KeepAliveManager::schedule(KeepAliveTimeout::Type type, const Tuple& target, uint64_t id,
                                unsigned ms, uint64_t pongWaitId) {
  if (mDum != nullptr) {
    mDum->postMS(KeepAliveTimeout(type, target, id, pongWaitId), ms);
  }
}

}  // namespace resip
