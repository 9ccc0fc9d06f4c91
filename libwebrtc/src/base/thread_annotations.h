#ifndef LIBWEBRTC_SRC_BASE_THREAD_ANNOTATIONS_H_
#define LIBWEBRTC_SRC_BASE_THREAD_ANNOTATIONS_H_

// Which lock or which thread guards a piece of state, in a form clang checks
// at compile time (-Wthread-safety) and other compilers ignore. A capability
// is a Mutex or a ThreadChecker standing for the one thread an object's
// state belongs to.
//
//   Mutex mutex_;
//   int count_ WEBRTC_GUARDED_BY(mutex_);
//   void bump() WEBRTC_REQUIRES(mutex_);   // the caller holds mutex_
//
//   ThreadChecker network_;
//   Streams streams_ WEBRTC_GUARDED_BY(network_);
//   void onPacket() { WEBRTC_DCHECK_RUN_ON(&network_); ... }

#if defined(__clang__)
#define WEBRTC_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define WEBRTC_THREAD_ANNOTATION(x)
#endif

// On a class: its objects are capabilities of the named kind.
#define WEBRTC_CAPABILITY(kind) WEBRTC_THREAD_ANNOTATION(capability(kind))
// On a class: an RAII guard that holds a capability for its lifetime.
#define WEBRTC_SCOPED_CAPABILITY WEBRTC_THREAD_ANNOTATION(scoped_lockable)

// On a field: read and written only while holding the capability.
#define WEBRTC_GUARDED_BY(x) WEBRTC_THREAD_ANNOTATION(guarded_by(x))
// On a pointer field: what it points to is guarded by the capability.
#define WEBRTC_PT_GUARDED_BY(x) WEBRTC_THREAD_ANNOTATION(pt_guarded_by(x))

// On a function: the caller holds the capabilities.
#define WEBRTC_REQUIRES(...) WEBRTC_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
// On a function: the caller must not hold them (the function takes them).
#define WEBRTC_EXCLUDES(...) WEBRTC_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
// On a function: it runs only on the thread the checker stands for.
#define WEBRTC_RUN_ON(checker) WEBRTC_REQUIRES(checker)

// On lock and unlock functions.
#define WEBRTC_ACQUIRE(...) WEBRTC_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define WEBRTC_RELEASE(...) WEBRTC_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define WEBRTC_TRY_ACQUIRE(...) WEBRTC_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))

// Turns the analysis off for one function; say why next to it.
#define WEBRTC_NO_THREAD_SAFETY_ANALYSIS WEBRTC_THREAD_ANNOTATION(no_thread_safety_analysis)

#endif  // LIBWEBRTC_SRC_BASE_THREAD_ANNOTATIONS_H_
