/*
 * Hands each notice to all registered listeners under one mutex, which add() and remove() take as
 * well.
 */
#include "dum/PostableList.hxx"

#include <algorithm>

#include "dum/Postable.hxx"

namespace resip {

void PostableList::add(Postable* listener) {
  vlto_rtc::MutexLock lock(mMutex);
  if (std::find(mListeners.begin(), mListeners.end(), listener) == mListeners.end()) {
    mListeners.push_back(listener);
  }
}

// Waits for a post() in progress, so once this returns the listener is no longer called and may be
// destroyed.
void PostableList::remove(Postable* listener) {
  vlto_rtc::MutexLock lock(mMutex);
  const auto found = std::find(mListeners.begin(), mListeners.end(), listener);
  if (found != mListeners.end()) {
    mListeners.erase(found);
  }
}

void PostableList::post(std::unique_ptr<Message> notice) {
  vlto_rtc::MutexLock lock(mMutex);
  // Written as i + 1 because size() - 1 would wrap around on an empty list. With three listeners,
  // 0 and 1 get clones and 2 gets the original.
  for (size_t i = 0; i + 1 < mListeners.size(); ++i) {
    mListeners[i]->post(std::unique_ptr<Message>(notice->clone()));
  }
  if (!mListeners.empty()) {
    mListeners.back()->post(std::move(notice));
  }
}

}  // namespace resip
