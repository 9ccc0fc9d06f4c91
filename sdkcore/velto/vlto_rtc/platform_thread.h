#ifndef VELTO_VLTO_RTC_PLATFORM_THREAD_H_
#define VELTO_VLTO_RTC_PLATFORM_THREAD_H_

#include <pthread.h>
#include <sys/types.h>

#include <string>

#include "velto/vlto_rtc/event.h"

namespace vlto_rtc {

enum ThreadPriority {
  kLowPriority = 1,
  kNormalPriority = 2,
  kHighPriority = 3,
  kHighestPriority = 4,
  kRealtimePriority = 5,
};

// A plain worker pthread that calls its run function until it returns false
// or the thread is stopped. Started and stopped from one owning thread.
class PlatformThread {
 public:
  // Returns false when there is no more work.
  using RunFunction = bool (*)(void* object);

  static constexpr size_t kStackSize = 1024 * 1024;

  // `object` is not owned; null `name` means "webrtc". The name is not given
  // to the operating system.
  PlatformThread(RunFunction function, void* object, const char* name);
  PlatformThread(const PlatformThread&) = delete;
  PlatformThread& operator=(const PlatformThread&) = delete;
  // The thread must have been stopped.
  virtual ~PlatformThread();

  void start();
  // Takes effect after the run function call in progress; joins the pthread.
  void stop();
  bool isRunning() const { return thread_ != 0; }
  pthread_t threadRef() const { return thread_; }
  const std::string& name() const { return name_; }
  // SCHED_FIFO at the level's priority; true when the scheduler accepted it.
  bool setPriority(ThreadPriority level);

  // The SCHED_FIFO priority for a level within [minimum, maximum], or -1 when
  // the range cannot hold the levels.
  static int priorityForLevel(ThreadPriority level, int minimum, int maximum);

 private:
  static void* StartThread(void* self);
  void runUntilStopped();

  const RunFunction runFunction_;
  void* const object_;
  const std::string name_;
  Event stopEvent_;
  pthread_t thread_ = 0;
};

// The kernel thread id of the calling thread.
pid_t currentThreadId();
pthread_t currentThreadRef();
bool isThreadRefEqual(pthread_t a, pthread_t b);
// Names the calling thread for debuggers (at most 15 characters are kept).
void setCurrentThreadName(const char* name);

}  // namespace vlto_rtc

#endif  // VELTO_VLTO_RTC_PLATFORM_THREAD_H_
