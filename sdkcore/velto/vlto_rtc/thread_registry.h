#ifndef VELTO_VLTO_RTC_THREAD_REGISTRY_H_
#define VELTO_VLTO_RTC_THREAD_REGISTRY_H_

namespace vlto_rtc {

class Thread;

// Maps each pthread to the Thread that represents it (thread-specific
// storage, so no lock is needed to read it).
class ThreadRegistry {
 public:
  // The one registry, made on first use (safe against concurrent first
  // calls); making it adopts the calling pthread for the rest of the process.
  // Never destroyed.
  static ThreadRegistry* instance();

  static Thread* currentThread();
  static void setCurrentThread(Thread* thread);

  // Adopts the calling pthread when it has no Thread; returns its Thread.
  Thread* wrapCurrentThread();
  // Releases and deletes the calling pthread's adopted Thread.
  void unwrapCurrentThread();

 private:
  ThreadRegistry() = default;
};

}  // namespace vlto_rtc

#endif  // VELTO_VLTO_RTC_THREAD_REGISTRY_H_
