#include "velto/vlto_rtc/message_queue_manager.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include "velto/vlto_rtc/auto_thread.h"
#include "velto/vlto_rtc/message_queue.h"
#include "velto/vlto_rtc/scoped_increment.h"
#include "velto/vlto_rtc/thread.h"

namespace vlto_rtc {
namespace {

// The instance and the lock that guards its creation and destruction, which
// the thread-safety analysis checks. Both are deliberately leaked: a queue
// destroyed by a static destructor at process exit still unregisters
// through them.
struct Instance {
  RecursiveLock lock;
  MessageQueueManager* manager VLTO_GUARDED_BY(lock) = nullptr;
};

Instance& instance() {
  static auto* const leaked = new Instance();
  return *leaked;
}

}  // namespace

void MessageQueueManager::add(MessageQueue* queue) {
  Instance& global = instance();
  LockScope guard(&global.lock);
  if (global.manager == nullptr) {
    global.manager = new MessageQueueManager();
  }
  global.manager->addInternal(queue);
}

void MessageQueueManager::remove(MessageQueue* queue) {
  Instance& global = instance();
  LockScope guard(&global.lock);
  if (global.manager != nullptr && global.manager->removeInternal(queue)) {
    delete global.manager;
    global.manager = nullptr;
  }
}

void MessageQueueManager::clear(MessageHandler* handler) {
  Instance& global = instance();
  LockScope guard(&global.lock);
  if (global.manager != nullptr) {
    global.manager->clearInternal(handler);
  }
}

bool MessageQueueManager::isInitialized() {
  Instance& global = instance();
  LockScope guard(&global.lock);
  return global.manager != nullptr;
}

void MessageQueueManager::processAllMessageQueues() {
  std::atomic<int> pendingMarkers{0};
  {
    Instance& global = instance();
    LockScope guard(&global.lock);
    if (global.manager == nullptr) {
      return;
    }
    global.manager->postFlushMarkers(&pendingMarkers);
  }
  waitForFlushMarkers(pendingMarkers);
}

void MessageQueueManager::addInternal(MessageQueue* queue) {
  LockScope lock(&crit_);
  queues_.push_back(queue);
}

// True when the list is empty afterwards.
bool MessageQueueManager::removeInternal(MessageQueue* queue) {
  LockScope lock(&crit_);
  auto it = std::find(queues_.begin(), queues_.end(), queue);
  if (it != queues_.end()) {
    queues_.erase(it);
  }
  return queues_.empty();
}

void MessageQueueManager::clearInternal(MessageHandler* handler) {
  LockScope lock(&crit_);
  for (MessageQueue* queue : queues_) {
    queue->Clear(handler, AnyMessageId, nullptr);
  }
}

// Each queue deletes its marker once it has handed out everything queued
// before it, which lowers the counter again.
void MessageQueueManager::postFlushMarkers(std::atomic<int>* pendingMarkers) {
  LockScope lock(&crit_);
  for (MessageQueue* queue : queues_) {
    if (queue->IsQuitting()) {
      continue;
    }
    queue->PostDelayed(
        Location("ProcessAllMessageQueuesInternal", __FILE__ ":" VLTO_RTC_STRINGIFY(__LINE__)), 0,
        nullptr, DisposeMessageId, new ScopedIncrement(pendingMarkers));
  }
}

// Not under the instance lock: queues being destroyed meanwhile must be able
// to unregister (and so delete their markers).
void MessageQueueManager::waitForFlushMarkers(const std::atomic<int>& pendingMarkers) {
  // A marker on the caller's own queue is reached only by processing it.
  std::unique_ptr<AutoThread> ownQueue;
  if (Thread::Current() == nullptr) {
    ownQueue = std::make_unique<AutoThread>();
  }
  while (pendingMarkers.load(std::memory_order_acquire) > 0) {
    Thread::Current()->ProcessMessages(0);
    std::this_thread::yield();
  }
}

}  // namespace vlto_rtc
