/*
 * Keeps a Thread pointer under one pthread key, so each pthread reads and writes just its own
 * slot. Making the registry adopts the pthread that asks first; others can be wrapped and
 * unwrapped separately.
 */
#include "velto/vlto_rtc/thread_registry.h"

#include <pthread.h>

#include "velto/vlto_rtc/thread.h"

namespace vlto_rtc {
namespace {

// Made once and never deleted: static destructors at process exit may still
// ask for the current thread.
pthread_key_t currentThreadKey() {
  static const pthread_key_t key = [] {
    pthread_key_t created;
    // With no destructor given, the end of a pthread does not delete its Thread.
    pthread_key_create(&created, nullptr);
    return created;
  }();
  return key;
}

}  // namespace

ThreadRegistry* ThreadRegistry::instance() {
  static ThreadRegistry* const registry = [] {
    auto* created = new ThreadRegistry();
    created->wrapCurrentThread();
    return created;
  }();
  return registry;
}

Thread* ThreadRegistry::currentThread() {
  return static_cast<Thread*>(pthread_getspecific(currentThreadKey()));
}

void ThreadRegistry::setCurrentThread(Thread* thread) {
  pthread_setspecific(currentThreadKey(), thread);
}

Thread* ThreadRegistry::wrapCurrentThread() {
  Thread* current = currentThread();
  if (current == nullptr) {
    current = new Thread();
    current->adoptCurrent();
  }
  return current;
}

void ThreadRegistry::unwrapCurrentThread() {
  Thread* current = currentThread();
  // A Thread that owns its pthread is left alone.
  if (current != nullptr && !current->isOwned()) {
    // Empties the slot first, so that it does not point to a deleted Thread.
    current->releaseCurrent();
    delete current;
  }
}

}  // namespace vlto_rtc
