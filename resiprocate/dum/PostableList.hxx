#pragma once

#include <memory>
#include <vector>

#include "stack/Message.hxx"
#include "velto/vlto_rtc/mutex.h"

namespace resip {

class Postable;

// The listeners of one kind of connection notice: registered from any
// thread, told on the dialog usage manager's thread. One lock of its own
// guards the list, held while the listeners are told.
class PostableList {
 public:
  // Adds listener (not owned) unless it is in the list already.
  void add(Postable* listener) VLTO_EXCLUDES(mMutex);
  // Removes its first occurrence; one not in the list is ignored.
  void remove(Postable* listener) VLTO_EXCLUDES(mMutex);
  // Each listener but the last gets a copy of notice, the last one notice
  // itself; with no listener notice is dropped.
  void post(std::unique_ptr<Message> notice) VLTO_EXCLUDES(mMutex);

 private:
  vlto_rtc::Mutex mMutex;
  std::vector<Postable*> mListeners VLTO_GUARDED_BY(mMutex);
};

}  // namespace resip
