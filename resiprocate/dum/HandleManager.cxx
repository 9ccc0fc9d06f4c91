/*
 * Maps ids to live objects without owning them, so a removed id simply finds nothing.
 */
#include "dum/HandleManager.hxx"

namespace resip {

Handled* HandleManager::getHandled(Handled::Id id) const {
  VLTO_DCHECK_RUN_ON(&mOwnerThread);
  const auto found = mHandleMap.find(id);
  return found == mHandleMap.end() ? nullptr : found->second;
}

Handled::Id HandleManager::create(Handled* handled) {
  VLTO_DCHECK_RUN_ON(&mOwnerThread);
  // Incremented first, so ids start at 1 and 0 stays with empty handles.
  const Handled::Id id = ++mLastId;
  mHandleMap.emplace(id, handled);
  return id;
}

void HandleManager::remove(Handled::Id id) {
  VLTO_DCHECK_RUN_ON(&mOwnerThread);
  mHandleMap.erase(id);
}

}  // namespace resip
