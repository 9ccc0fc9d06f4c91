/*
 * Runs a message queue on a pthread and lets other threads hand it work they wait for. Start
 * creates the pthread, whose entry function records its Thread in thread-specific storage before
 * the loop of Get and Dispatch begins; Stop quits the queue and joins. A blocking send puts an
 * entry in the target's sendlist_ and wakes its socket server; the target runs the handler with
 * crit_ released, then sets the sender's flag with it held. running_ tells Start, Join and
 * adoptCurrent whether a pthread is attached.
 */
#include "velto/vlto_rtc/thread.h"

#include <algorithm>
#include <ctime>

#include "velto/vlto_rtc/auto_thread.h"
#include "velto/vlto_rtc/logging.h"
#include "velto/vlto_rtc/message_data.h"
#include "velto/vlto_rtc/message_handler.h"
#include "velto/vlto_rtc/null_socket_server.h"
#include "velto/vlto_rtc/thread_body.h"
#include "velto/vlto_rtc/thread_registry.h"
#include "velto/vlto_rtc/time_utils.h"

namespace vlto_rtc {

Thread::Thread() : Thread(std::make_unique<NullSocketServer>()) {}

Thread::Thread(SocketServer* socketServer)
    : MessageQueue(socketServer, false), running_(true, false) {
  RegisterQueue();
}

Thread::Thread(std::unique_ptr<SocketServer> socketServer)
    : MessageQueue(std::move(socketServer), false), running_(true, false) {
  RegisterQueue();
}

Thread::~Thread() {
  // The pthread must have ended before sendlist_ and the queue are destroyed. Virtual calls made
  // here reach Thread's own versions, since a derived part is already gone.
  Stop();
  UnregisterQueue();
}

std::unique_ptr<Thread> Thread::Create() {
  return std::make_unique<Thread>();
}

std::unique_ptr<Thread> Thread::CreateWithSocketServer() {
  return std::make_unique<Thread>();
}

Thread* Thread::Current() {
  return ThreadRegistry::instance()->currentThread();
}

bool Thread::IsCurrent() const {
  return ThreadRegistry::currentThread() == this;
}

bool Thread::isRunning() {
  // A zero wait polls the event without blocking; being manual reset, it stays set.
  return running_.Wait(0);
}

bool Thread::isCallingPthread() {
  return pthread_equal(pthread_self(), thread_) != 0;
}

bool Thread::Start(ThreadBody* body) {
  if (!owned_ || isRunning()) {
    return false;
  }
  Restart();
  // The registry must exist (and the starting pthread be adopted) before the
  // new pthread registers itself.
  ThreadRegistry::instance();
  // The new pthread takes over the record and frees it in ThreadEntry; it is deleted here only
  // when no pthread was created.
  auto* record = new StartRecord{this, body};
  const int error = pthread_create(&thread_, nullptr, &Thread::ThreadEntry, record);
  if (error != 0) {
    VLTO_RTC_LOG(kLogError, "Unable to create pthread, error " << error);
    delete record;
    return false;
  }
  running_.Set();
  return true;
}

void* Thread::ThreadEntry(void* record) {
  std::unique_ptr<StartRecord> start(static_cast<StartRecord*>(record));
  // Set before the body runs, so that Current and IsCurrent already name this Thread inside it.
  ThreadRegistry::setCurrentThread(start->thread);
  if (start->body != nullptr) {
    start->body->Run(start->thread);
  } else {
    start->thread->Run();
  }
  return nullptr;
}

void Thread::Run() {
  ProcessMessages(kForever);
}

bool Thread::ProcessMessages(int cms) {
  Message message;
  if (cms == kForever) {
    while (Get(&message, kForever, true)) {
      Dispatch(&message);
    }
    return !IsQuitting();
  }
  // The deadline is fixed once, so time spent in handlers counts: with cms 100 and a handler that
  // takes 30 ms, the next wait is at most 70 ms. A remainder of 0 still allows one more poll; only
  // a negative one ends the loop.
  const int64_t endMs = MillisFromNow(cms);
  int waitMs = cms;
  while (true) {
    if (!Get(&message, waitMs, true)) {
      return !IsQuitting();
    }
    Dispatch(&message);
    waitMs = static_cast<int>(endMs - RuntimeMillis());
    if (waitMs < 0) {
      return true;
    }
  }
}

void Thread::Stop() {
  Quit();
  Join();
}

void Thread::Join() {
  // An adopted pthread is not joined, and a thread never started or already joined returns here,
  // so Stop can be repeated.
  if (!owned_ || !isRunning()) {
    return;
  }
  if (isCallingPthread()) {
    // Joining itself would never return; the caller must join from elsewhere.
    VLTO_RTC_LOG(kLogError, "Thread::Join called on the thread itself; not joining");
    return;
  }
  Thread* current = ThreadRegistry::currentThread();
  if (current != nullptr && !current->blockingCallsAllowed_) {
    VLTO_RTC_LOG(kLogWarning,
                 "Waiting for the thread to join, but blocking calls have been disallowed");
  }
  pthread_join(thread_, nullptr);
  // Reset only after the pthread has ended, so that Start cannot overwrite thread_ while the join
  // still needs it.
  running_.Reset();
}

bool Thread::setAllowBlockingCalls(bool allow) {
  const bool previous = blockingCallsAllowed_;
  blockingCallsAllowed_ = allow;
  return previous;
}

bool Thread::adoptCurrent() {
  if (isRunning()) {
    return false;
  }
  thread_ = pthread_self();
  owned_ = false;
  running_.Set();
  ThreadRegistry::setCurrentThread(this);
  return true;
}

// owned_ stays false, so Start keeps refusing this object after the release.
void Thread::releaseCurrent() {
  ThreadRegistry::setCurrentThread(nullptr);
  running_.Reset();
}

bool Thread::SleepMs(int milliseconds) {
  timespec duration;
  // 1500 ms becomes 1 s and 500000000 ns; nanosleep rejects a nanosecond part of a whole second or
  // more.
  duration.tv_sec = milliseconds / 1000;
  duration.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000;
  if (nanosleep(&duration, nullptr) != 0) {
    VLTO_RTC_LOG(kLogWarning, "nanosleep() returning early");
    return false;
  }
  return true;
}

void Thread::invoke(const Location& postedFrom, MessageHandler* handler) {
  Send(postedFrom, handler, 0, nullptr);
}

void Thread::Send(const Location& postedFrom, MessageHandler* handler, uint32_t id,
                  MessageData* data) {
  if (IsQuitting()) {
    delete data;
    return;
  }
  Message message;
  message.postedFrom = postedFrom;
  message.handler = handler;
  message.id = id;
  message.data = data;
  // Waiting here for its own queue would block the very thread that has to run the handler.
  if (IsCurrent()) {
    handler->OnMessage(&message);
    return;
  }
  // A plain pthread gets a Thread to wait on for the length of the send.
  AutoThread autoThread;
  Thread* sender = Thread::Current();
  bool done = false;
  {
    LockScope lock(&crit_);
    // The entry points to `done` on this stack frame, which stays valid because Send does not
    // return before the flag is set.
    sendlist_.push_back(SendEntry{sender, message, &done});
  }
  wakeUpSocketServer();
  if (waitForSend(sender, done)) {
    // The wait may have consumed a wake-up meant for the sender's own queue.
    sender->wakeUpSocketServer();
  }
}

// True when the sender had to wait at least once.
bool Thread::waitForSend(Thread* sender, const bool& done) {
  bool waited = false;
  while (true) {
    {
      LockScope lock(&crit_);
      if (done) {
        return waited;
      }
    }
    // The target may itself be waiting in a send to this thread and cannot run our handler until
    // that is answered. Sends from other threads stay queued.
    sender->receiveSendsFrom(this);
    // A wake-up only leads to another look at `done`, so an early or unrelated one does no harm.
    sender->waitOnSocketServer(kForever, false);
    waited = true;
  }
}

void Thread::DeliverSends() {
  receiveSendsFrom(nullptr);
}

void Thread::receiveSendsFrom(Thread* source) {
  crit_.enter();
  while (true) {
    // Each round searches from the front again, because the list may have changed while crit_ was
    // released for the handler.
    auto it = std::find_if(sendlist_.begin(), sendlist_.end(), [source](const SendEntry& entry) {
      return source == nullptr || entry.sender == source;
    });
    if (it == sendlist_.end()) {
      break;
    }
    // Copied and erased before the lock is released, so that neither a nested call nor Clear can
    // find the entry while its handler runs.
    SendEntry entry = *it;
    sendlist_.erase(it);
    crit_.leave();
    entry.message.handler->OnMessage(&entry.message);
    crit_.enter();
    markSendDone(entry);
  }
  crit_.leave();
}

// Under crit_: the sender reads the flag under the same lock, so it cannot
// return (and free its socket server) before the wake-up is done.
void Thread::markSendDone(const SendEntry& entry) {
  *entry.done = true;
  entry.sender->wakeUpSocketServer();
}

void Thread::Clear(MessageHandler* handler, uint32_t id, MessageList* removed) {
  LockScope lock(&crit_);
  for (auto it = sendlist_.begin(); it != sendlist_.end();) {
    if (!it->message.Matches(handler, id)) {
      ++it;
      continue;
    }
    if (removed != nullptr) {
      removed->push_back(it->message);
    } else {
      delete it->message.data;
    }
    // Must come before the erase, which destroys the entry passed here.
    markSendDone(*it);
    it = sendlist_.erase(it);
  }
  MessageQueue::Clear(handler, id, removed);
}

}  // namespace vlto_rtc
