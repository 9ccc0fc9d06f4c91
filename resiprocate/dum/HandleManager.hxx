#pragma once

#include <cstddef>
#include <unordered_map>

#include "dum/Handled.hxx"
#include "velto/vlto_rtc/thread_checker.h"

namespace resip {

// The registry behind handles: ids, never reused, of the objects alive now.
// Belongs to the dialog usage manager's thread, which ownerThread stands for
// (every operation checks it in debug builds).
class HandleManager {
 public:
  // ownerThread (not owned) outlives the manager: the dialog usage manager's
  // own checker.
  explicit HandleManager(const vlto_rtc::ThreadChecker& ownerThread) : mOwnerThread(ownerThread) {}
  HandleManager(const HandleManager&) = delete;
  HandleManager& operator=(const HandleManager&) = delete;

  const vlto_rtc::ThreadChecker& ownerThread() const VLTO_RETURN_CAPABILITY(mOwnerThread) {
    return mOwnerThread;
  }

  bool isValidHandle(Handled::Id id) const {
    VLTO_DCHECK_RUN_ON(&mOwnerThread);
    return mHandleMap.count(id) != 0;
  }
  // The object of id; null when it is gone.
  Handled* getHandled(Handled::Id id) const;
  size_t size() const {
    VLTO_DCHECK_RUN_ON(&mOwnerThread);
    return mHandleMap.size();
  }

 private:
  friend class Handled;
  Handled::Id create(Handled* handled);
  void remove(Handled::Id id);

  const vlto_rtc::ThreadChecker& mOwnerThread;
  std::unordered_map<Handled::Id, Handled*> mHandleMap VLTO_GUARDED_BY(mOwnerThread);
  Handled::Id mLastId VLTO_GUARDED_BY(mOwnerThread) = 0;
};

}  // namespace resip
