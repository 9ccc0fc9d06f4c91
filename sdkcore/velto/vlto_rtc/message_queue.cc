/*
 * Stores posted messages until one consumer thread takes them, and sleeps on the socket server in
 * between. Post appends to messages_, while delayed posts go into a heap; both then wake the
 * server. Each pass of Get serves sends, moves due delayed messages behind the immediate ones, and
 * takes the front message or sleeps until the next one is due. Peek parks its result in a slot
 * that the next Get empties first. crit_ guards the slot and both stores and is released before
 * Get sleeps; ssLock_ keeps the server pointer stable during a wait or a wake-up.
 */
#include "velto/vlto_rtc/message_queue.h"

#include <algorithm>
#include <limits>

#include "velto/vlto_rtc/logging.h"
#include "velto/vlto_rtc/message_data.h"
#include "velto/vlto_rtc/message_handler.h"
#include "velto/vlto_rtc/message_queue_manager.h"
#include "velto/vlto_rtc/time_utils.h"

namespace vlto_rtc {
namespace {

// Settles who owns the payload of a message being cleared. Without a list its destructor runs
// right here, while Clear still holds crit_.
void deletePayloadOrKeep(const Message& message, MessageList* removed) {
  if (removed != nullptr) {
    removed->push_back(message);
  } else {
    delete message.data;
  }
}

void logLateDelivery(const Message& message, int64_t passTimeMs) {
  // The timestamp already includes kMaxMsgLatency, so the latency is added back to get the time
  // since posting: posted at 1000, stamped 1150 and taken at 1200 gives 1200 - 1150 + 150 = 200
  // ms.
  const int64_t sincePost = passTimeMs - message.timestamp + MessageQueue::kMaxMsgLatency;
  VLTO_RTC_LOG(kLogWarning, "id: " << message.id << "  delay: " << sincePost << "ms");
}

}  // namespace

MessageQueue::MessageQueue(SocketServer* socketServer, bool registerNow)
    : socketServer_(socketServer) {
  socketServer_->SetMessageQueue(this);
  // Binding comes first: once registered, the queue can be reached from other threads through the
  // manager, and a flush marker posted there wakes socketServer_.
  if (registerNow) {
    RegisterQueue();
  }
}

MessageQueue::MessageQueue(std::unique_ptr<SocketServer> socketServer, bool registerNow)
    : MessageQueue(socketServer.get(), registerNow) {
  // The delegated constructor has already bound the raw pointer; moving the owner does not change
  // the address.
  ownedSocketServer_ = std::move(socketServer);
}

MessageQueue::~MessageQueue() {
  UnregisterQueue();
}

void MessageQueue::RegisterQueue() {
  if (initialized_) {
    return;
  }
  initialized_ = true;
  MessageQueueManager::add(this);
}

void MessageQueue::UnregisterQueue() {
  if (destroyed_) {
    return;
  }
  destroyed_ = true;
  signalQueueDestroyed_.fire();
  // Leaving the manager before clearing means that a flush marker posted earlier is deleted by
  // Clear and the manager can post none afterwards. A marker left behind would keep
  // processAllMessageQueues waiting.
  MessageQueueManager::remove(this);
  Clear(nullptr);
  SharedScope lock(&ssLock_);
  socketServer_->SetMessageQueue(nullptr);
}

SocketServer* MessageQueue::socketServer() {
  SharedScope lock(&ssLock_);
  return socketServer_;
}

void MessageQueue::setSocketServer(SocketServer* socketServer) {
  SocketServer* chosen = socketServer != nullptr ? socketServer : ownedSocketServer_.get();
  if (chosen == nullptr) {
    return;  // Nothing owned to fall back on; keep the current one.
  }
  ExclusiveScope lock(&ssLock_);
  socketServer_ = chosen;
  socketServer_->SetMessageQueue(this);
}

void MessageQueue::wakeUpSocketServer() {
  SharedScope lock(&ssLock_);
  socketServer_->WakeUp();
}

void MessageQueue::Quit() {
  // Set before the wake-up, so that a woken Get sees it. Get tests the flag only after finding
  // nothing ready, so messages already queued are still handed out.
  stopFlag_.store(1);
  wakeUpSocketServer();
}

bool MessageQueue::IsQuitting() {
  return stopFlag_.load() != 0;
}

void MessageQueue::Restart() {
  stopFlag_.store(0);
}

bool MessageQueue::Peek(Message* message, int cmsWait) {
  {
    LockScope lock(&crit_);
    if (peekKept_) {
      *message = peekedMessage_;
      return true;
    }
  }
  // Called without crit_, because Get may sleep and posters need that lock. The slot then shares
  // its data pointer with *message, so the caller must leave the payload alone until Get hands the
  // message out.
  if (!Get(message, cmsWait, true)) {
    return false;
  }
  LockScope lock(&crit_);
  peekedMessage_ = *message;
  peekKept_ = true;
  return true;
}

bool MessageQueue::takePeeked(Message* message) {
  LockScope lock(&crit_);
  if (!peekKept_) {
    return false;
  }
  *message = peekedMessage_;
  peekKept_ = false;
  return true;
}

bool MessageQueue::Get(Message* message, int cmsWait, bool processIo) {
  if (takePeeked(message)) {
    return true;
  }
  const int64_t startMs = RuntimeMillis();
  int64_t passTimeMs = startMs;
  while (true) {
    DeliverSends();
    int64_t delayToDelayedMs = kForever;
    if (takeReadyMessage(passTimeMs, message, &delayToDelayedMs)) {
      return true;
    }
    if (IsQuitting()) {
      return false;
    }
    int64_t waitMs = delayToDelayedMs;
    if (cmsWait != kForever) {
      // The limit covers the whole call, not one sleep. With cmsWait 100 and 30 ms gone, 70
      // remain; a delayed message due in 20 ms shortens the sleep to 20.
      waitMs = std::max<int64_t>(0, cmsWait - (RuntimeMillis() - startMs));
      if (delayToDelayedMs != kForever && delayToDelayedMs < waitMs) {
        waitMs = delayToDelayedMs;
      }
    }
    if (!waitOnSocketServer(waitMs, processIo)) {
      return false;
    }
    passTimeMs = RuntimeMillis();
    // With cmsWait 0 the loop ends here after a single pass, which has still polled the socket
    // server once.
    if (cmsWait != kForever && passTimeMs - startMs >= cmsWait) {
      return false;
    }
  }
}

bool MessageQueue::waitOnSocketServer(int64_t waitMs, bool processIo) {
  const int64_t maxWait = std::numeric_limits<int>::max();
  // Held shared, so a poster can take the same lock in wakeUpSocketServer while this thread
  // sleeps. The clamp keeps a very long delay from overflowing int; kForever (-1) passes through
  // unchanged.
  SharedScope lock(&ssLock_);
  return socketServer_->Wait(static_cast<int>(std::min(waitMs, maxWait)), processIo);
}

// Moves the due delayed messages behind the immediate ones, then hands out
// the first immediate message that is not a dispose marker.
bool MessageQueue::takeReadyMessage(int64_t passTimeMs, Message* message,
                                    int64_t* delayToDelayedMs) {
  crit_.enter();
  moveDueDelayedMessages(passTimeMs);
  *delayToDelayedMs = delayToEarliestDelayed(passTimeMs);
  while (!messages_.empty()) {
    const Message next = messages_.front();
    messages_.pop_front();
    // Released before logging and before deleting a marker's payload, so neither holds up posters.
    // The message is already off the list and belongs to this thread.
    crit_.leave();
    if (next.timestamp != 0 && passTimeMs > next.timestamp) {
      logLateDelivery(next, passTimeMs);
    }
    if (next.id != DisposeMessageId) {
      *message = next;
      return true;
    }
    delete next.data;
    crit_.enter();
  }
  crit_.leave();
  return false;
}

void MessageQueue::moveDueDelayedMessages(int64_t passTimeMs) {
  while (!delayedMessages_.empty() && delayedMessages_.front().triggerTimeMs <= passTimeMs) {
    // pop_heap moves the earliest entry to the back of the vector, where it can be copied out and
    // dropped cheaply.
    std::pop_heap(delayedMessages_.begin(), delayedMessages_.end(), DelayedMessageLater());
    messages_.push_back(delayedMessages_.back().message);
    delayedMessages_.pop_back();
  }
}

int64_t MessageQueue::delayToEarliestDelayed(int64_t nowMs) const {
  if (delayedMessages_.empty()) {
    return kForever;
  }
  return std::max<int64_t>(0, delayedMessages_.front().triggerTimeMs - nowMs);
}

void MessageQueue::Post(const Location& postedFrom, MessageHandler* handler, uint32_t id,
                        MessageData* data, bool timeSensitive) {
  if (IsQuitting()) {
    delete data;
    return;
  }
  {
    LockScope lock(&crit_);
    Message message;
    message.postedFrom = postedFrom;
    message.handler = handler;
    message.id = id;
    message.data = data;
    message.timestamp = timeSensitive ? RuntimeMillis() + kMaxMsgLatency : 0;
    messages_.push_back(message);
  }
  // Called after crit_ is released, so the woken consumer need not wait for this thread to let go
  // of it.
  wakeUpSocketServer();
}

void MessageQueue::PostDelayed(const Location& postedFrom, int cmsDelay, MessageHandler* handler,
                               uint32_t id, MessageData* data) {
  EnqueueDelayed(postedFrom, MillisFromNow(cmsDelay), handler, id, data);
}

void MessageQueue::PostAt(const Location& postedFrom, int64_t triggerTimeMs,
                          MessageHandler* handler, uint32_t id, MessageData* data) {
  EnqueueDelayed(postedFrom, triggerTimeMs, handler, id, data);
}

void MessageQueue::PostAt(const Location& postedFrom, uint32_t triggerTimeMs,
                          MessageHandler* handler, uint32_t id, MessageData* data) {
  EnqueueDelayed(postedFrom, static_cast<int64_t>(triggerTimeMs), handler, id, data);
}

void MessageQueue::EnqueueDelayed(const Location& postedFrom, int64_t triggerTimeMs,
                                  MessageHandler* handler, uint32_t id, MessageData* data) {
  if (IsQuitting()) {
    delete data;
    return;
  }
  {
    LockScope lock(&crit_);
    // message.timestamp is left at its default of 0, so takeReadyMessage does not report delayed
    // messages as late.
    DelayedMessage delayed;
    delayed.triggerTimeMs = triggerTimeMs;
    delayed.sequence = delayedNextNum_;
    delayed.message.postedFrom = postedFrom;
    delayed.message.handler = handler;
    delayed.message.id = id;
    delayed.message.data = data;
    delayedMessages_.push_back(delayed);
    std::push_heap(delayedMessages_.begin(), delayedMessages_.end(), DelayedMessageLater());
    ++delayedNextNum_;
  }
  wakeUpSocketServer();
}

int MessageQueue::DelayToNext() {
  LockScope lock(&crit_);
  if (!messages_.empty()) {
    return 0;
  }
  const int64_t delay = delayToEarliestDelayed(RuntimeMillis());
  // kForever is -1 and so survives the min; only delays too large for int are cut.
  return static_cast<int>(std::min<int64_t>(delay, std::numeric_limits<int>::max()));
}

void MessageQueue::Dispatch(Message* message) {
  if (message->handler == nullptr) {
    // Nobody to own the payload.
    delete message->data;
    message->data = nullptr;
    return;
  }
  const int64_t startMs = RuntimeMillis();
  // The handler may have deleted the payload by the time this returns, so the message is not
  // touched again.
  message->handler->OnMessage(message);
  const int64_t elapsedMs = RuntimeMillis() - startMs;
  if (elapsedMs >= kSlowDispatchLoggingThreshold) {
    VLTO_RTC_LOG(kLogInfo, "Message took " << elapsedMs << "ms to dispatch.");
  }
}

// Nothing to serve in this class. Get calls it at the start of each pass, so an override runs
// before the stores are examined.
void MessageQueue::DeliverSends() {}

void MessageQueue::Clear(MessageHandler* handler, uint32_t id, MessageList* removed) {
  LockScope lock(&crit_);
  // A peeked message has already left messages_, so the loops below would miss it.
  if (peekKept_ && peekedMessage_.Matches(handler, id)) {
    deletePayloadOrKeep(peekedMessage_, removed);
    peekKept_ = false;
  }
  for (auto it = messages_.begin(); it != messages_.end();) {
    if (it->Matches(handler, id)) {
      deletePayloadOrKeep(*it, removed);
      it = messages_.erase(it);
    } else {
      ++it;
    }
  }
  clearDelayed(handler, id, removed);
}

void MessageQueue::clearDelayed(MessageHandler* handler, uint32_t id, MessageList* removed) {
  // Compacts in place: for A, B, C with B matching, C moves into B's slot and the last slot is
  // erased. Removing entries can break the heap order, so the heap is rebuilt.
  auto kept = delayedMessages_.begin();
  for (auto it = delayedMessages_.begin(); it != delayedMessages_.end(); ++it) {
    if (it->message.Matches(handler, id)) {
      deletePayloadOrKeep(it->message, removed);
    } else {
      *kept++ = *it;
    }
  }
  delayedMessages_.erase(kept, delayedMessages_.end());
  std::make_heap(delayedMessages_.begin(), delayedMessages_.end(), DelayedMessageLater());
}

}  // namespace vlto_rtc
