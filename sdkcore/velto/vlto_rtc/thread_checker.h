#ifndef VELTO_VLTO_RTC_THREAD_CHECKER_H_
#define VELTO_VLTO_RTC_THREAD_CHECKER_H_

#include <pthread.h>

#include <atomic>

#include "velto/vlto_rtc/checks.h"
#include "velto/vlto_rtc/thread_annotations.h"

namespace vlto_rtc {

// Stands for the one thread an object belongs to. The first check binds it
// to the calling thread, so an object may be made on one thread and handed
// to its own before it is first used there; detach() lets the next check
// bind it afresh (an object handed to another thread). Any thread may call
// isCurrent and isBoundToCurrent.
//
// As a capability it lets the thread-safety analysis check state that needs
// no lock because one thread owns it: fields VLTO_GUARDED_BY(checker) may be
// touched only in a scope that began with VLTO_DCHECK_RUN_ON(&checker) or in
// functions marked VLTO_RUN_ON(checker). The run-time check runs in builds
// without NDEBUG (Debug, the sanitizer builds) and costs nothing otherwise.
class VLTO_CAPABILITY("thread") ThreadChecker {
 public:
  ThreadChecker() = default;
  ThreadChecker(const ThreadChecker&) = delete;
  ThreadChecker& operator=(const ThreadChecker&) = delete;

  // True on the bound thread, or when not bound yet (it binds then).
  bool isCurrent() const;
  // True on the bound thread only; unlike isCurrent it never binds, so an
  // unbound checker answers false and stays unbound.
  bool isBoundToCurrent() const;
  void detach();

 private:
  // The bound thread; 0 while unbound (glibc never gives a thread that id).
  mutable std::atomic<pthread_t> thread_{0};
};

namespace internal {

// Tells the analysis that the checker's thread runs this scope; the check
// itself is VLTO_DCHECK_RUN_ON's.
class VLTO_SCOPED_CAPABILITY RunOnScope {
 public:
  explicit RunOnScope([[maybe_unused]] const ThreadChecker* checker) VLTO_ACQUIRE(checker) {}
  ~RunOnScope() VLTO_RELEASE() {}
  RunOnScope(const RunOnScope&) = delete;
  RunOnScope& operator=(const RunOnScope&) = delete;
};

}  // namespace internal
}  // namespace vlto_rtc

#define VLTO_RUN_ON_CONCAT_INNER(a, b) a##b
#define VLTO_RUN_ON_CONCAT(a, b) VLTO_RUN_ON_CONCAT_INNER(a, b)

// At the top of a method of an object that belongs to one thread: aborts
// (builds without NDEBUG) when called on another thread, and lets the rest
// of the scope touch the state guarded by the checker.
#ifdef NDEBUG
#define VLTO_DCHECK_RUN_ON(checker) \
  vlto_rtc::internal::RunOnScope VLTO_RUN_ON_CONCAT(vltoRunOnScope_, __LINE__)(checker)
#else
#define VLTO_DCHECK_RUN_ON(checker)                                                      \
  vlto_rtc::internal::RunOnScope VLTO_RUN_ON_CONCAT(vltoRunOnScope_, __LINE__)(checker); \
  VLTO_CHECK((checker)->isCurrent()) << "called off the thread that owns " #checker
#endif

// Before a call that blocks until the checker's thread answers: aborts
// (builds without NDEBUG) when called on that very thread, which would wait
// for itself. An unbound checker passes and stays unbound.
#ifdef NDEBUG
#define VLTO_DCHECK_NOT_ON(checker) static_cast<void>(0)
#else
#define VLTO_DCHECK_NOT_ON(checker) \
  VLTO_CHECK(!(checker)->isBoundToCurrent()) << "would wait for itself on the thread of " #checker
#endif

#endif  // VELTO_VLTO_RTC_THREAD_CHECKER_H_
