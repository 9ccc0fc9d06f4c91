/*
 * Takes work from other threads through a queue and runs it on the stack thread. A pass takes a
 * batch of messages, hands them to TransactionState::process and then fires the due timers; the
 * transport selector is processed before and after it. Transaction users that get messages during
 * a pass are remembered and woken once at its end. Once a shutdown is asked for, passes go on
 * until no transaction or stateless send is left, at the latest soon after a deadline, and then
 * the shutdown is broadcast.
 */
#include "stack/TransactionController.hxx"

#include <algorithm>
#include <exception>

#include "rutil/Logger.hxx"
#include "rutil/Timer.hxx"

#include "stack/CloseAllTcpTlsConn.hxx"
#include "stack/CloseTcpConnTransport.hxx"
#include "stack/DetermineSourceInterface.hxx"
#include "stack/DnsResultSink.hxx"
#include "stack/RemoveTransport.hxx"
#include "stack/SendKeepAliveCmd.hxx"
#include "stack/ShutdownMessage.hxx"
#include "stack/SipMessage.hxx"
#include "stack/TransactionState.hxx"
#include "stack/TransactionUser.hxx"
#include "stack/TuSelector.hxx"

namespace resip {

TransactionController::TransactionController(TuSelector& tuSelector, DnsInterface& dns,
                                             AsyncProcessHandler* interruptor)
    : mTuSelector(tuSelector),
      mStateMacFifo(interruptor),
      mTimers(*this),
      mTransportSelector(tuSelector, dns) {
  // Set in the body because mOverloadGate is declared after mTransportSelector and so is
  // constructed later.
  mTransportSelector.setOverloadGate(&mOverloadGate);
}

// Defined here because the header only forward-declares types that the members hold by unique_ptr.
TransactionController::~TransactionController() = default;

void TransactionController::send(std::unique_ptr<SipMessage> msg) {
  msg->setFromTU();
  mStateMacFifo.add(std::move(msg));
}

void TransactionController::sendKeepAlive(const Tuple& destination) {
  mStateMacFifo.add(std::make_unique<SendKeepAliveCmd>(destination));
}

void TransactionController::closeAllTcpTlsConn() {
  mStateMacFifo.add(std::make_unique<CloseAllTcpTlsConn>());
}

void TransactionController::removeTransport(TransportKey key, std::unique_ptr<Message> completion) {
  mStateMacFifo.add(std::make_unique<RemoveTransport>(key, std::move(completion)));
}

void TransactionController::closeTcpConnTransport(TransportKey key,
                                                  std::unique_ptr<Message> completion) {
  mStateMacFifo.add(std::make_unique<CloseTcpConnTransport>(key, std::move(completion)));
}

void TransactionController::determineSourceInterface(
    std::unique_ptr<SourceInterfaceCompletion> completion) {
  mStateMacFifo.add(std::make_unique<DetermineSourceInterface>(*this, std::move(completion)));
}

void TransactionController::keepSourceLookup(std::unique_ptr<DetermineSourceInterface> lookup) {
  const DetermineSourceInterface* key = lookup.get();
  mSourceLookups.emplace(key, std::move(lookup));
}

// Destroys the lookup, so a lookup that calls this on itself must not touch its members
// afterwards.
void TransactionController::endSourceLookup(const DetermineSourceInterface& lookup) {
  mSourceLookups.erase(&lookup);
}

// The wakes are done on both ways out: after a pass that threw, a transaction user would otherwise
// not be told of messages already in its queue. mInPass is cleared first, so that later posts wake
// their user themselves.
void TransactionController::process() {
  VLTO_DCHECK_RUN_ON(&mStackThread);
  mTransportSelector.process();
  mInPass = true;
  try {
    runPass();
  } catch (...) {
    mInPass = false;
    wakeTusPostedTo();
    throw;
  }
  mInPass = false;
  wakeTusPostedTo();
  mTransportSelector.process();
  if (mShuttingDown && !mShutdownReported) {
    continueShutdown();
  }
}

void TransactionController::runPass() {
  // Taken in one go: the queue's lock is shared with the threads that add.
  mStateMacFifo.getMultiple(mBatch, kMaxMessagesPerPass);
  // Measured before the loop below, which moves the messages out and leaves null pointers in
  // mBatch.
  mOverloadGate.noteQueueWait(batchQueueWaitMs());
  if (mTransportSelector.hasOwnThreads()) {
    mOverloadGate.judgePass();
  }
  for (std::unique_ptr<TransactionMessage>& msg : mBatch) {
    dispatch(std::move(msg));
  }
  mBatch.clear();
  // After the messages queued before they fell due, as when timers went
  // through the queue.
  mTimers.process();
}

void TransactionController::postToTu(std::unique_ptr<Message> msg) {
  VLTO_DCHECK_RUN_ON(&mStackThread);
  // Outside a pass, as when continueShutdown abandons transactions, no wake follows later, so the
  // user is woken with the add.
  if (!mInPass) {
    mTuSelector.add(std::move(msg), TimeLimitFifo<Message>::InternalElement);
    return;
  }
  TransactionUser* tu =
      mTuSelector.addWithoutWaking(std::move(msg), TimeLimitFifo<Message>::InternalElement);
  // Three messages to one user in a pass leave one entry here and cost one wake.
  if (tu != nullptr && std::find(mTusToWake.begin(), mTusToWake.end(), tu) == mTusToWake.end()) {
    mTusToWake.push_back(tu);
  }
}

void TransactionController::wakeTusPostedTo() {
  VLTO_DCHECK_RUN_ON(&mStackThread);
  for (TransactionUser* tu : mTusToWake) {
    tu->wake();
  }
  mTusToWake.clear();
}

uint64_t TransactionController::batchQueueWaitMs() const {
  for (const std::unique_ptr<TransactionMessage>& msg : mBatch) {
    const SipMessage* sip = msg->asSipMessage();
    // Messages from transaction users and those without an arrival time say nothing about the wait
    // and are skipped. Arrival at 1000 and a clock at 1250 give 250; a clock that went back gives
    // 0 rather than a huge unsigned number.
    if (sip != nullptr && sip->isExternal() && sip->getArrivalMs() != 0) {
      const uint64_t now = Timer::getTimeMs();
      return now > sip->getArrivalMs() ? now - sip->getArrivalMs() : 0;
    }
  }
  return 0;
}

bool TransactionController::hasWorkLeft() const {
  return !mClientTransactions.empty() || !mServerTransactions.empty() || !mStatelessSends.empty();
}

// Called after each pass until the shutdown is reported. The first call sets the deadline, 32 s
// ahead when T1 is 500 ms; with no work left, that same call already reports.
void TransactionController::continueShutdown() {
  const uint64_t now = Timer::getTimeMs();
  if (mShutdownDeadlineMs == 0) {
    InfoLog(<< "Transaction layer shutting down with " << mClientTransactions.size()
            << " client and " << mServerTransactions.size() << " server transactions");
    mShutdownDeadlineMs = now + 64 * uint64_t{TransactionTimer::T1};
  }
  if (hasWorkLeft() && now >= mShutdownDeadlineMs) {
    TransactionState::abandonAll(*this);
  }
  if (hasWorkLeft()) {
    return;
  }
  mShutdownReported = true;
  InfoLog(<< "Transaction layer has shut down");
  mTuSelector.broadcastShutdown(ShutdownMessage());
}

// One bad message must not end the stack thread.
void TransactionController::dispatch(std::unique_ptr<TransactionMessage> msg) {
  try {
    TransactionState::process(*this, std::move(msg));
  } catch (const BaseException& e) {
    ErrLog(<< "Transaction layer failed on a message: " << e);
  } catch (const std::exception& e) {
    ErrLog(<< "Transaction layer failed on a message: " << e.what());
  }
}

// An exception is held here, as in dispatch; otherwise it would leave through process and cut the
// pass short.
void TransactionController::fireTimer(const TransactionTimer& timer) {
  try {
    TransactionState::processTimer(*this, timer);
  } catch (const BaseException& e) {
    ErrLog(<< "Transaction layer failed on " << timer << ": " << e);
  } catch (const std::exception& e) {
    ErrLog(<< "Transaction layer failed on " << timer << ": " << e.what());
  }
}

uint32_t TransactionController::getTimeTillNextProcessMS() const {
  VLTO_DCHECK_RUN_ON(&mStackThread);
  if (mStateMacFifo.messageAvailable() || mTransportSelector.hasDataToSend()) {
    return 0;
  }
  uint32_t ms = std::min(mTimers.msTillNextTimer(), mTransportSelector.getTimeTillNextProcessMS());
  if (mShuttingDown && !mShutdownReported) {
    const uint64_t now = Timer::getTimeMs();
    // Before the first shutdown pass the deadline is still 0, so this gives 0 and process runs at
    // once to set it. Later, with 500 ms left and the next timer in 2000 ms, the result is 500.
    const uint64_t left = mShutdownDeadlineMs > now ? mShutdownDeadlineMs - now : 0;
    ms = static_cast<uint32_t>(std::min<uint64_t>(ms, left));
  }
  return ms;
}

}  // namespace resip
