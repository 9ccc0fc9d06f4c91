#ifndef VELTO_VLTO_RTC_THREAD_H_
#define VELTO_VLTO_RTC_THREAD_H_

#include <pthread.h>

#include <list>
#include <memory>

#include "velto/vlto_rtc/event.h"
#include "velto/vlto_rtc/message_queue.h"

namespace vlto_rtc {

class ThreadBody;

// A message queue with a pthread of its own that dispatches the queue's
// messages until it is told to quit, plus blocking sends from other threads.
//
// Any thread may post, send, quit, stop or delete a Thread, except the thread
// itself, which must not join or delete itself (a self-join is refused and
// logged). Deleting a Thread quits it, waits until its loop has handed out
// every ready message, and deletes the payloads of what is left.
class Thread : public MessageQueue {
 public:
  // Owns a fresh NullSocketServer.
  Thread();
  // `socketServer` is not owned and must outlive the thread.
  explicit Thread(SocketServer* socketServer);
  explicit Thread(std::unique_ptr<SocketServer> socketServer);
  ~Thread() override;

  static std::unique_ptr<Thread> Create();
  static std::unique_ptr<Thread> CreateWithSocketServer();

  // The calling pthread's Thread, or null. The first call in the process
  // adopts the calling pthread as a Thread for the rest of the process.
  static Thread* Current();

  // Starts the pthread, which runs `body` (not owned; null: the message loop).
  // False when the thread is adopted, already running, or the pthread could
  // not be created; the thread then does not run.
  bool Start(ThreadBody* body = nullptr);

  virtual bool IsCurrent() const;
  // Quit, then Join.
  virtual void Stop();
  virtual void Run();
  // Dispatches messages for `cms` ms (kForever: until quit). False when the
  // queue quits with nothing ready.
  virtual bool ProcessMessages(int cms);
  // Runs the handler on this thread and returns after it ran. On this thread
  // itself it runs at once; on a quitting thread the send is dropped and
  // `data` deleted. While waiting, the caller serves sends this thread
  // addresses to it, so two threads sending to each other do not deadlock.
  virtual void Send(const Location& postedFrom, MessageHandler* handler, uint32_t id = 0,
                    MessageData* data = nullptr);
  void invoke(const Location& postedFrom, MessageHandler* handler);

  // Waits for the owned pthread to end. Refused (and logged) on the thread
  // itself.
  void Join();

  // Also drops matching pending sends, releasing their senders.
  void Clear(MessageHandler* handler, uint32_t id = AnyMessageId,
             MessageList* removed = nullptr) override;
  void DeliverSends() override;
  // Delivers the pending sends of `source` only (null: of any sender).
  void receiveSendsFrom(Thread* source);

  static bool SleepMs(int milliseconds);

  // Returns the previous value; only affects the warning of a blocking Join.
  bool setAllowBlockingCalls(bool allow);
  bool isOwned() const { return owned_; }
  // Makes this not yet running object represent the calling pthread.
  bool adoptCurrent();
  void releaseCurrent();

 private:
  struct SendEntry {
    Thread* sender;  // Waits until *done is set.
    Message message;
    bool* done;  // On the sender's stack; read and written under crit_ of the target.
  };
  struct StartRecord {
    Thread* thread;
    ThreadBody* body;
  };

  static void* ThreadEntry(void* record);
  bool isRunning();
  bool isCallingPthread();
  void markSendDone(const SendEntry& entry);
  bool waitForSend(Thread* sender, const bool& done);

  std::list<SendEntry> sendlist_ VLTO_GUARDED_BY(crit_);
  Event running_;  // Manual reset; set while a pthread is owned or adopted.
  pthread_t thread_{};
  bool owned_ = true;
  bool blockingCallsAllowed_ = true;
};

}  // namespace vlto_rtc

#endif  // VELTO_VLTO_RTC_THREAD_H_
