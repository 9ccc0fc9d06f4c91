#include "velto/vlto_rtc/message_queue_manager.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "velto/vlto_rtc/auto_thread.h"
#include "velto/vlto_rtc/message_queue.h"
#include "velto/vlto_rtc/scoped_increment.h"
#include "velto/vlto_rtc/thread.h"

namespace vlto_rtc {
namespace {

// The instance pointer and the lock that guards its creation and destruction
// are deliberately leaked: a queue destroyed by a static destructor at process
// exit still unregisters through them.
std::recursive_mutex& instanceLock() {
  static auto* const lock = new std::recursive_mutex();
  return *lock;
}

MessageQueueManager*& instancePointer() {
  static auto* const pointer = new MessageQueueManager*(nullptr);
  return *pointer;
}

}  // namespace

void MessageQueueManager::add(MessageQueue* queue) {
  std::lock_guard<std::recursive_mutex> guard(instanceLock());
  MessageQueueManager*& instance = instancePointer();
  if (instance == nullptr) {
    instance = new MessageQueueManager();
  }
  instance->addInternal(queue);
}

void MessageQueueManager::remove(MessageQueue* queue) {
  std::lock_guard<std::recursive_mutex> guard(instanceLock());
  MessageQueueManager*& instance = instancePointer();
  if (instance != nullptr && instance->removeInternal(queue)) {
    delete instance;
    instance = nullptr;
  }
}

void MessageQueueManager::clear(MessageHandler* handler) {
  std::lock_guard<std::recursive_mutex> guard(instanceLock());
  MessageQueueManager* instance = instancePointer();
  if (instance != nullptr) {
    instance->clearInternal(handler);
  }
}

bool MessageQueueManager::isInitialized() {
  std::lock_guard<std::recursive_mutex> guard(instanceLock());
  return instancePointer() != nullptr;
}

void MessageQueueManager::processAllMessageQueues() {
  std::atomic<int> pendingMarkers{0};
  {
    std::lock_guard<std::recursive_mutex> guard(instanceLock());
    MessageQueueManager* instance = instancePointer();
    if (instance == nullptr) {
      return;
    }
    instance->postFlushMarkers(&pendingMarkers);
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
