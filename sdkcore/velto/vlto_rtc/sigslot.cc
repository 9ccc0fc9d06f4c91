#include "velto/vlto_rtc/sigslot.h"

namespace sigslot {
namespace {

// Deliberately leaked: a signal destroyed by a static destructor at exit may
// still lock it.
pthread_mutex_t* globalMutex() {
  static pthread_mutex_t* const mutex = [] {
    auto* created = new pthread_mutex_t;
    pthread_mutex_init(created, nullptr);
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
