#ifndef VELTO_VLTO_RTC_MESSAGE_QUEUE_H_
#define VELTO_VLTO_RTC_MESSAGE_QUEUE_H_

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "velto/vlto_rtc/delayed_message.h"
#include "velto/vlto_rtc/location.h"
#include "velto/vlto_rtc/message.h"
#include "velto/vlto_rtc/recursive_lock.h"
#include "velto/vlto_rtc/shared_or_exclusive_lock.h"
#include "velto/vlto_rtc/sigslot.h"
#include "velto/vlto_rtc/socket_server.h"

namespace vlto_rtc {

class MessageData;
class MessageHandler;

// Messages waiting for one consumer thread: immediate ones in posting order,
// delayed ones when their time comes. Any thread may post, quit, restart,
// clear or ask DelayToNext; only the consumer calls Get, Peek and Dispatch.
// The queue waits on, and wakes, its SocketServer.
//
// Every post takes over `data` (may be null): the handler deletes it after
// dispatch; a refused or cleared message has it deleted by the queue.
class MessageQueue {
 public:
  static constexpr int kForever = -1;
  // Added to the posting time of a time-sensitive post; later delivery is logged.
  static constexpr int kMaxMsgLatency = 150;
  // A dispatch taking this long or longer is logged.
  static constexpr int kSlowDispatchLoggingThreshold = 50;

  // `socketServer` is not owned and must outlive the queue.
  MessageQueue(SocketServer* socketServer, bool registerNow);
  MessageQueue(std::unique_ptr<SocketServer> socketServer, bool registerNow);
  MessageQueue(const MessageQueue&) = delete;
  MessageQueue& operator=(const MessageQueue&) = delete;
  virtual ~MessageQueue();

  // From now on posts are refused and Get returns false once nothing is ready.
  virtual void Quit();
  virtual bool IsQuitting();
  virtual void Restart();

  // Takes the next ready message, waiting up to `cmsWait` ms (kForever: no
  // limit). Pending sends are served first. False when nothing came in time,
  // the queue quits with nothing ready, or the socket server aborted the wait.
  virtual bool Get(Message* message, int cmsWait = kForever, bool processIo = true);
  // Like Get, but the next Get returns the same message again.
  virtual bool Peek(Message* message, int cmsWait = 0);
  virtual void Post(const Location& postedFrom, MessageHandler* handler, uint32_t id = 0,
                    MessageData* data = nullptr, bool timeSensitive = false);
  // A delay of 0 or less makes the message due at once; it is still queued
  // behind the immediate messages already waiting.
  virtual void PostDelayed(const Location& postedFrom, int cmsDelay, MessageHandler* handler,
                           uint32_t id = 0, MessageData* data = nullptr);
  virtual void PostAt(const Location& postedFrom, int64_t triggerTimeMs, MessageHandler* handler,
                      uint32_t id = 0, MessageData* data = nullptr);
  virtual void PostAt(const Location& postedFrom, uint32_t triggerTimeMs, MessageHandler* handler,
                      uint32_t id = 0, MessageData* data = nullptr);
  // Removes the messages matching (handler or null for any, id or
  // AnyMessageId). With `removed` they are appended there with their
  // payloads, which the caller then owns; without, their payloads are deleted.
  virtual void Clear(MessageHandler* handler, uint32_t id = AnyMessageId,
                     MessageList* removed = nullptr);
  // Hands the message to its handler and logs a slow dispatch.
  virtual void Dispatch(Message* message);
  virtual void DeliverSends();
  // Ms until the next message is due: 0 when one is ready, kForever when none waits.
  virtual int DelayToNext();

  SocketServer* socketServer();
  // Binds `socketServer` (not owned), or the owned one when null is given.
  // Waits until no Get is waiting on the current server, so call it only
  // while the consumer is not blocked.
  void setSocketServer(SocketServer* socketServer);
  void wakeUpSocketServer();

  // Fired once, on the destroying thread, when the queue goes away.
  sigslot::signal0<>& signalQueueDestroyed() { return signalQueueDestroyed_; }

 protected:
  void RegisterQueue();
  void UnregisterQueue();
  void EnqueueDelayed(const Location& postedFrom, int64_t triggerTimeMs, MessageHandler* handler,
                      uint32_t id, MessageData* data);
  // Waits on the socket server (under the shared side of its lock).
  bool waitOnSocketServer(int64_t waitMs, bool processIo);

  // Guards the peek slot, both stores and the sequence number; recursive so
  // that a derived Clear may call ours while holding it.
  RecursiveLock crit_;

 private:
  bool takePeeked(Message* message);
  bool takeReadyMessage(int64_t passTimeMs, Message* message, int64_t* delayToDelayedMs);
  void moveDueDelayedMessages(int64_t passTimeMs) VLTO_REQUIRES(crit_);
  int64_t delayToEarliestDelayed(int64_t nowMs) const VLTO_REQUIRES(crit_);
  void clearDelayed(MessageHandler* handler, uint32_t id, MessageList* removed)
      VLTO_REQUIRES(crit_);

  sigslot::signal0<> signalQueueDestroyed_;
  bool peekKept_ VLTO_GUARDED_BY(crit_) = false;
  Message peekedMessage_ VLTO_GUARDED_BY(crit_);
  MessageList messages_ VLTO_GUARDED_BY(crit_);
  // A heap, the earliest on top.
  std::vector<DelayedMessage> delayedMessages_ VLTO_GUARDED_BY(crit_);
  uint32_t delayedNextNum_ VLTO_GUARDED_BY(crit_) = 0;
  bool initialized_ = false;
  bool destroyed_ = false;
  std::atomic<int> stopFlag_{0};
  // Read under ssLock_ shared, replaced under it exclusive.
  SocketServer* socketServer_ VLTO_GUARDED_BY(ssLock_);
  std::unique_ptr<SocketServer> ownedSocketServer_;
  SharedOrExclusiveLock ssLock_;
};

}  // namespace vlto_rtc

#endif  // VELTO_VLTO_RTC_MESSAGE_QUEUE_H_
