#ifndef LIBWEBRTC_SRC_OBSERVER_SLOT_H_
#define LIBWEBRTC_SRC_OBSERVER_SLOT_H_

#include <algorithm>
#include <condition_variable>
#include <thread>
#include <vector>

#include "base/mutex.h"

namespace libwebrtc {

// Holds one caller-owned observer and calls it without holding a lock, while
// still letting set() promise that the replaced observer is no longer running
// when it returns: set() waits for the calls in progress on other threads.
// A call of set() from inside the observer does not wait for itself.
template <typename Observer>
class ObserverSlot {
 public:
  void set(Observer* observer) {
    MutexLock lock(mutex_);
    observer_ = observer;
    const auto self = std::this_thread::get_id();
    while (!onlyRunningOn(self)) {
      lock.wait(idle_);
    }
  }

  // Calls notice(observer) when an observer is set.
  template <typename Notice>
  void notify(Notice&& notice) {
    Observer* observer = enter();
    if (observer == nullptr) {
      return;
    }
    struct Leave {
      ObserverSlot* slot;
      ~Leave() { slot->leave(); }
    } leave_on_exit{this};
    notice(*observer);
  }

 private:
  // No other thread is inside a notice.
  bool onlyRunningOn(std::thread::id self) const WEBRTC_REQUIRES(mutex_) {
    return std::all_of(running_.begin(), running_.end(),
                       [&](std::thread::id id) { return id == self; });
  }

  Observer* enter() {
    MutexLock lock(mutex_);
    if (observer_ != nullptr) {
      running_.push_back(std::this_thread::get_id());
    }
    return observer_;
  }

  void leave() {
    MutexLock lock(mutex_);
    running_.erase(std::find(running_.begin(), running_.end(), std::this_thread::get_id()));
    idle_.notify_all();
  }

  Mutex mutex_;
  std::condition_variable idle_;
  Observer* observer_ WEBRTC_GUARDED_BY(mutex_) = nullptr;
  // The threads inside a notice.
  std::vector<std::thread::id> running_ WEBRTC_GUARDED_BY(mutex_);
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_OBSERVER_SLOT_H_
