#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <thread>

#include "velto/vlto_rtc/mutex.h"

namespace resip {

// Base of the stack's long-running threads: a subclass puts its loop into
// thread() and ends it once isShutdown() turns true. run, shutdown and join
// may be called from any thread except the thread itself (join). A subclass
// must call shutdown() and join() in its own destructor, since the loop may
// use the subclass's members until it ends.
class ThreadIf {
 public:
  ThreadIf() = default;
  virtual ~ThreadIf();
  ThreadIf(const ThreadIf&) = delete;
  ThreadIf& operator=(const ThreadIf&) = delete;

  // Starts the thread; a second call while it runs does nothing.
  void run();
  // Waits until thread() has returned; does nothing when not started.
  void join();
  // Asks the loop to end; wakes waitForShutdown. Does not wait.
  virtual void shutdown();
  bool isShutdown() const { return mShutdown.load(); }
  bool isRunning() const { return mThread.joinable(); }

  // For the loop: sleeps up to ms milliseconds or until shutdown is asked.
  // True when shutdown was asked.
  bool waitForShutdown(int ms) const;
  // For the loop: runs pass until shutdown is asked. A pass that throws is
  // logged as who's and the loop goes on: the thread outlives any one
  // failure.
  void runPassesUntilShutdown(const char* who, const std::function<void()>& pass);

 protected:
  // The loop; runs on the new thread.
  virtual void thread() = 0;

 private:
  std::thread mThread;
  std::atomic<bool> mShutdown{false};
  // Taken around the shutdown flag so that a waiter cannot miss the wake-up.
  mutable vlto_rtc::Mutex mShutdownMutex;
  mutable std::condition_variable mShutdownCondition;
};

}  // namespace resip
