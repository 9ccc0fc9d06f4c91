/*
 * Runs a function repeatedly on a pthread until it returns false or stop is called. start passes
 * the object itself to StartThread, so the object must outlive the thread. stop sets an event that
 * the loop polls between calls, then joins.
 */
#include "velto/vlto_rtc/platform_thread.h"

#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

#include "velto/vlto_rtc/checks.h"

namespace vlto_rtc {

PlatformThread::PlatformThread(RunFunction function, void* object, const char* name)
    : runFunction_(function),
      object_(object),
      name_(name != nullptr ? name : "webrtc"),
      stopEvent_(false, false) {}

PlatformThread::~PlatformThread() = default;

void PlatformThread::start() {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kStackSize);
  VLTO_CHECK_EQ(0, pthread_create(&thread_, &attr, &StartThread, this));
  pthread_attr_destroy(&attr);
}

void PlatformThread::stop() {
  if (!isRunning()) {
    return;
  }
  stopEvent_.Set();
  VLTO_CHECK_EQ(0, pthread_join(thread_, nullptr));
  thread_ = 0;
}

void* PlatformThread::StartThread(void* self) {
  static_cast<PlatformThread*>(self)->runUntilStopped();
  return nullptr;
}

void PlatformThread::runUntilStopped() {
  // The function runs at least once. stop cannot interrupt a call in progress, so a function that
  // blocks for long delays the join.
  while (runFunction_(object_) && !stopEvent_.Wait(0)) {
  }
}

// Stays one step inside both limits. For 1 to 99, low is 2 and top is 98, giving 2, 49, 96, 97 and
// 98 from lowest to realtime. In a narrow range such as 1 to 4, max keeps the high levels from
// falling below low.
int PlatformThread::priorityForLevel(ThreadPriority level, int minimum, int maximum) {
  if (minimum == -1 || maximum == -1 || maximum - minimum < 3) {
    return -1;
  }
  const int low = minimum + 1;
  const int top = maximum - 1;
  switch (level) {
    case kLowPriority:
      return low;
    case kNormalPriority:
      return (low + top - 1) / 2;
    case kHighPriority:
      return std::max(top - 2, low);
    case kHighestPriority:
      return std::max(top - 1, low);
    case kRealtimePriority:
      return top;
  }
  return -1;
}

bool PlatformThread::setPriority(ThreadPriority level) {
  const int priority = priorityForLevel(level, sched_get_priority_min(SCHED_FIFO),
                                        sched_get_priority_max(SCHED_FIFO));
  if (priority == -1) {
    return false;
  }
  sched_param param;
  param.sched_priority = priority;
  return pthread_setschedparam(thread_, SCHED_FIFO, &param) == 0;
}

pid_t currentThreadId() {
  return static_cast<pid_t>(syscall(SYS_gettid));
}

pthread_t currentThreadRef() {
  return pthread_self();
}

bool isThreadRefEqual(pthread_t a, pthread_t b) {
  return pthread_equal(a, b) != 0;
}

void setCurrentThreadName(const char* name) {
  // Linux keeps at most 15 characters of the name and silently cuts the rest.
  prctl(PR_SET_NAME, reinterpret_cast<unsigned long>(name));  // NOLINT(runtime/int)
}

}  // namespace vlto_rtc
