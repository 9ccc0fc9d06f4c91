#include "velto/vlto_rtc/sigslot.h"

namespace sigslot {
namespace {

// Recursive, because a signal calls into its holders (and a slot may destroy
// its holder) while the signal's lock is held.
void initRecursiveMutex(pthread_mutex_t* mutex) {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(mutex, &attributes);
  pthread_mutexattr_destroy(&attributes);
}

// Deliberately leaked: a signal destroyed by a static destructor at exit may
// still lock it.
pthread_mutex_t* globalMutex() {
  static pthread_mutex_t* const mutex = [] {
    auto* created = new pthread_mutex_t;
    initRecursiveMutex(created);
    return created;
  }();
  return mutex;
}

}  // namespace

void multi_threaded_global::lock() {
  pthread_mutex_lock(globalMutex());
}

void multi_threaded_global::unlock() {
  pthread_mutex_unlock(globalMutex());
}

multi_threaded_local::multi_threaded_local() {
  pthread_mutex_init(&mutex_, nullptr);
}

multi_threaded_local::multi_threaded_local(const multi_threaded_local&) {
  pthread_mutex_init(&mutex_, nullptr);
}

multi_threaded_local::~multi_threaded_local() {
  pthread_mutex_destroy(&mutex_);
}

void multi_threaded_local::lock() {
  pthread_mutex_lock(&mutex_);
}

void multi_threaded_local::unlock() {
  pthread_mutex_unlock(&mutex_);
}

}  // namespace sigslot
