#ifndef VELTO_VLTO_RTC_THREAD_ANNOTATIONS_H_
#define VELTO_VLTO_RTC_THREAD_ANNOTATIONS_H_

// Which lock or which thread guards a piece of state, in a form clang checks
// at compile time (-Wthread-safety) and other compilers ignore. A capability
// is a lock (Mutex, RecursiveLock) or a ThreadChecker standing for the one
// thread an object belongs to.
//
//   Mutex mutex_;
//   int count_ VLTO_GUARDED_BY(mutex_);
//   void bump() VLTO_REQUIRES(mutex_);   // the caller holds mutex_
//
//   ThreadChecker stackThread_;
//   Timers timers_ VLTO_GUARDED_BY(stackThread_);
//   void process() { VLTO_DCHECK_RUN_ON(&stackThread_); ... }

#if defined(__clang__)
#define VLTO_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define VLTO_THREAD_ANNOTATION(x)
#endif

// On a class: its objects are capabilities of the named kind.
#define VLTO_CAPABILITY(kind) VLTO_THREAD_ANNOTATION(capability(kind))
// On a class: an RAII guard that holds a capability for its lifetime.
#define VLTO_SCOPED_CAPABILITY VLTO_THREAD_ANNOTATION(scoped_lockable)

// On a field: read and written only while holding the capability.
#define VLTO_GUARDED_BY(x) VLTO_THREAD_ANNOTATION(guarded_by(x))
// On a pointer field: what it points to is guarded by the capability.
#define VLTO_PT_GUARDED_BY(x) VLTO_THREAD_ANNOTATION(pt_guarded_by(x))

// On a function: the caller holds the capabilities (shared: at least shared).
#define VLTO_REQUIRES(...) VLTO_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define VLTO_REQUIRES_SHARED(...) VLTO_THREAD_ANNOTATION(requires_shared_capability(__VA_ARGS__))
// On a function: the caller must not hold them (the function takes them).
#define VLTO_EXCLUDES(...) VLTO_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
// On a function: it runs only on the thread the checker stands for.
#define VLTO_RUN_ON(checker) VLTO_REQUIRES(checker)

// On lock and unlock functions.
#define VLTO_ACQUIRE(...) VLTO_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define VLTO_ACQUIRE_SHARED(...) VLTO_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
#define VLTO_RELEASE(...) VLTO_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define VLTO_RELEASE_SHARED(...) VLTO_THREAD_ANNOTATION(release_shared_capability(__VA_ARGS__))
#define VLTO_RELEASE_GENERIC(...) VLTO_THREAD_ANNOTATION(release_generic_capability(__VA_ARGS__))
#define VLTO_TRY_ACQUIRE(...) VLTO_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
// On a function that checks at run time that the capability is held.
#define VLTO_ASSERT_CAPABILITY(x) VLTO_THREAD_ANNOTATION(assert_capability(x))
// On a function returning a reference to a capability.
#define VLTO_RETURN_CAPABILITY(x) VLTO_THREAD_ANNOTATION(lock_returned(x))

// Turns the analysis off for one function; say why next to it.
#define VLTO_NO_THREAD_SAFETY_ANALYSIS VLTO_THREAD_ANNOTATION(no_thread_safety_analysis)

#endif  // VELTO_VLTO_RTC_THREAD_ANNOTATIONS_H_
