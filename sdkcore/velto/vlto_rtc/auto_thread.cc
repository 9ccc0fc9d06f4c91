/*
 * Registers itself only if the pthread has no current Thread, and unregisters only itself, so a
 * nested instance leaves the outer one in place.
 */
#include "velto/vlto_rtc/auto_thread.h"

#include "velto/vlto_rtc/thread_registry.h"

namespace vlto_rtc {

AutoThread::AutoThread() {
  if (Thread::Current() == nullptr) {
    ThreadRegistry::setCurrentThread(this);
  }
}

AutoThread::~AutoThread() {
  Stop();
  if (ThreadRegistry::currentThread() == this) {
    ThreadRegistry::setCurrentThread(nullptr);
  }
}

}  // namespace vlto_rtc
