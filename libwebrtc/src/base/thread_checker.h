#ifndef LIBWEBRTC_SRC_BASE_THREAD_CHECKER_H_
#define LIBWEBRTC_SRC_BASE_THREAD_CHECKER_H_

#include <pthread.h>

#include <atomic>

#include "base/thread_annotations.h"

namespace libwebrtc {

// Stands for the one thread an object's state belongs to. The first check
// binds it to the calling thread, so an object may be made on one thread and
// used on its own from then on. Any thread may call isCurrent.
//
// As a capability it lets the thread-safety analysis check state that needs
// no lock because one thread owns it: fields WEBRTC_GUARDED_BY(checker) may
// be touched only in a scope that began with WEBRTC_DCHECK_RUN_ON(&checker)
// or in functions marked WEBRTC_RUN_ON(checker). The run-time check runs in
// builds without NDEBUG (Debug, the sanitizer builds).
class WEBRTC_CAPABILITY("thread") ThreadChecker {
 public:
  ThreadChecker() = default;
  ThreadChecker(const ThreadChecker&) = delete;
  ThreadChecker& operator=(const ThreadChecker&) = delete;

  // True on the bound thread, or when not bound yet (it binds then).
  bool isCurrent() const;

 private:
  // The bound thread; 0 while unbound (glibc never gives a thread that id).
  mutable std::atomic<pthread_t> thread_{0};
};

namespace internal {

// Tells the analysis that the checker's thread runs this scope; the check
// itself is WEBRTC_DCHECK_RUN_ON's.
class WEBRTC_SCOPED_CAPABILITY RunOnScope {
 public:
  explicit RunOnScope([[maybe_unused]] const ThreadChecker* checker) WEBRTC_ACQUIRE(checker) {}
  ~RunOnScope() WEBRTC_RELEASE() {}
  RunOnScope(const RunOnScope&) = delete;
  RunOnScope& operator=(const RunOnScope&) = delete;
};

// Aborts with the checker's name when the calling thread is not its own.
void checkRunOn(const ThreadChecker& checker, const char* name);

}  // namespace internal
}  // namespace libwebrtc

#define WEBRTC_RUN_ON_CONCAT_INNER(a, b) a##b
#define WEBRTC_RUN_ON_CONCAT(a, b) WEBRTC_RUN_ON_CONCAT_INNER(a, b)

// At the top of a scope that touches state one thread owns: aborts (builds
// without NDEBUG) when run on another thread, and lets the rest of the scope
// touch the state guarded by the checker.
#ifdef NDEBUG
#define WEBRTC_DCHECK_RUN_ON(checker) \
  libwebrtc::internal::RunOnScope WEBRTC_RUN_ON_CONCAT(runOnScope_, __LINE__)(checker)
#else
#define WEBRTC_DCHECK_RUN_ON(checker)                                                   \
  libwebrtc::internal::RunOnScope WEBRTC_RUN_ON_CONCAT(runOnScope_, __LINE__)(checker); \
  libwebrtc::internal::checkRunOn(*(checker), #checker)
#endif

#endif  // LIBWEBRTC_SRC_BASE_THREAD_CHECKER_H_
