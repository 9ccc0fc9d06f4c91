#ifndef VELTO_VLTO_RTC_MESSAGE_QUEUE_MANAGER_H_
#define VELTO_VLTO_RTC_MESSAGE_QUEUE_MANAGER_H_

#include <atomic>
#include <vector>

#include "velto/vlto_rtc/recursive_lock.h"

namespace vlto_rtc {

class MessageHandler;
class MessageQueue;

// The process-wide list of live message queues. The instance exists while
// at least one queue is registered. Any thread may call every operation.
// Lock order: the manager's lock, then a queue's lock.
class MessageQueueManager {
 public:
  static void add(MessageQueue* queue);
  static void remove(MessageQueue* queue);
  // Deletes every message addressed to `handler` on every queue and releases
  // senders waiting on it. Payload destructors run under the manager's lock,
  // so they must not add, remove or clear queues.
  static void clear(MessageHandler* handler);
  static bool isInitialized();
  // Returns once every non-quitting queue has handed out everything posted to
  // it before the call. The calling thread keeps processing its own queue.
  static void processAllMessageQueues();

 private:
  MessageQueueManager() = default;
  MessageQueueManager(const MessageQueueManager&) = delete;
  MessageQueueManager& operator=(const MessageQueueManager&) = delete;

  void addInternal(MessageQueue* queue);
  bool removeInternal(MessageQueue* queue);
  void clearInternal(MessageHandler* handler);
  void postFlushMarkers(std::atomic<int>* pendingMarkers);
  static void waitForFlushMarkers(const std::atomic<int>& pendingMarkers);

  // Not owned, in registration order.
  std::vector<MessageQueue*> queues_ VLTO_GUARDED_BY(crit_);
  RecursiveLock crit_;
};

}  // namespace vlto_rtc

#endif  // VELTO_VLTO_RTC_MESSAGE_QUEUE_MANAGER_H_
