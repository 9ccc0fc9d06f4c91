/*
 * Routes messages to transaction users: a single message goes to one receiver, while a notice is
 * cloned for each user it concerns. A message that names its user goes straight there; for other
 * SIP messages the list is searched, and what finds no receiver lands in the fallback queue.
 * mMutex guards the list, and broadcasts hold it while they post, so unregistering waits for a
 * running broadcast to end.
 */
#include "stack/TuSelector.hxx"

#include <algorithm>

#include "rutil/Logger.hxx"
#include "stack/ConnectionCorrupted.hxx"
#include "stack/ConnectionTerminated.hxx"
#include "stack/KeepAlivePong.hxx"
#include "stack/ShutdownMessage.hxx"
#include "stack/SipMessage.hxx"
#include "stack/TransactionUser.hxx"

namespace resip {

TuSelector::TuSelector(TimeLimitFifo<Message>& fallBackFifo) : mFallBackFifo(fallBackFifo) {}

void TuSelector::registerTransactionUser(TransactionUser& tu) {
  vlto_rtc::MutexLock lock(mMutex);
  // A second entry would give the user two copies of each broadcast.
  if (std::find(mTuList.begin(), mTuList.end(), &tu) == mTuList.end()) {
    mTuList.push_back(&tu);
  }
}

void TuSelector::unregisterTransactionUser(TransactionUser& tu) {
  vlto_rtc::MutexLock lock(mMutex);
  mTuList.erase(std::remove(mTuList.begin(), mTuList.end(), &tu), mTuList.end());
}

void TuSelector::requestTransactionUserShutdown(TransactionUser& tu) {
  // The user stays in the list: selection and the filtered broadcasts skip it, but messages that
  // name it and the shutdown broadcast still reach it.
  tu.setShuttingDown();
}

bool TuSelector::haveTransactionUsers() const {
  vlto_rtc::MutexLock lock(mMutex);
  return !mTuList.empty();
}

TransactionUser* TuSelector::selectTransactionUser(const SipMessage& msg) const {
  vlto_rtc::MutexLock lock(mMutex);
  for (TransactionUser* tu : mTuList) {
    if (!tu->isShuttingDown() && tu->isForMe(msg)) {
      return tu;
    }
  }
  return nullptr;
}

uint64_t TuSelector::backlogWaitMs() const {
  constexpr size_t kBacklog = 64;
  vlto_rtc::MutexLock lock(mMutex);
  uint64_t longest = 0;
  for (const TransactionUser* tu : mTuList) {
    // Shorter queues are ignored however old their messages are: 63 messages waiting 5000 ms count
    // as 0, 64 waiting 200 ms count as 200.
    if (tu->queuedCount() >= kBacklog) {
      longest = std::max(longest, tu->oldestWaitMs());
    }
  }
  return longest;
}

TransactionUser* TuSelector::receiverOf(const Message& msg) const {
  // A named user is taken as it is, without looking in the list or asking whether it is shutting
  // down.
  if (TransactionUser* tu = msg.getTransactionUser()) {
    return tu;
  }
  const auto* sip = dynamic_cast<const SipMessage*>(&msg);
  return sip != nullptr ? selectTransactionUser(*sip) : nullptr;
}

void TuSelector::add(std::unique_ptr<Message> msg, TimeLimitFifo<Message>::DepthUsage usage) {
  if (TransactionUser* tu = addWithoutWaking(std::move(msg), usage)) {
    tu->wake();
  }
}

TransactionUser* TuSelector::addWithoutWaking(std::unique_ptr<Message> msg,
                                              TimeLimitFifo<Message>::DepthUsage usage) {
  if (TransactionUser* tu = receiverOf(*msg)) {
    // The usage class matters only for the fallback queue. When the user refuses the message the
    // result is null, so add wakes nobody, and the fallback queue is not tried.
    return tu->postWithoutWaking(std::move(msg)) ? tu : nullptr;
  }
  if (!mFallBackFifo.add(std::move(msg), usage)) {
    WarningLog(<< "The application's queue refused a message");
  }
  return nullptr;
}

template <class Wants>
void TuSelector::broadcast(const Message& notice, Wants wants) {
  vlto_rtc::MutexLock lock(mMutex);
  for (TransactionUser* tu : mTuList) {
    if (!tu->isShuttingDown() && wants(*tu)) {
      std::unique_ptr<Message> copy(notice.clone());
      // Each clone names its own receiver, which the shared notice could not do.
      copy->setTransactionUser(tu);
      tu->post(std::move(copy));
    }
  }
}

void TuSelector::broadcastConnectionTerminated(const ConnectionTerminated& notice) {
  broadcast(notice,
            [](const TransactionUser& tu) { return tu.isRegisteredForConnectionTermination(); });
}

void TuSelector::broadcastConnectionCorrupted(const ConnectionCorrupted& notice) {
  InfoLog(<< "Sending " << notice << " to TUs");
  broadcast(notice,
            [](const TransactionUser& tu) { return tu.isRegisteredForConnectionTermination(); });
}

void TuSelector::broadcastShutdown(const ShutdownMessage& notice) {
  vlto_rtc::MutexLock lock(mMutex);
  if (mTuList.empty()) {
    mFallBackFifo.add(std::unique_ptr<Message>(notice.clone()),
                      TimeLimitFifo<Message>::InternalElement);
    return;
  }
  for (TransactionUser* tu : mTuList) {
    std::unique_ptr<Message> copy(notice.clone());
    copy->setTransactionUser(tu);
    tu->post(std::move(copy));
  }
}

void TuSelector::broadcastKeepAlivePong(const KeepAlivePong& pong) {
  broadcast(pong, [](const TransactionUser& tu) { return tu.isRegisteredForKeepAlivePongs(); });
}

}  // namespace resip
