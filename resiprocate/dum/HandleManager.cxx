#include "dum/HandleManager.hxx"

namespace resip {

Handled* HandleManager::getHandled(Handled::Id id) const {
  const auto found = mHandleMap.find(id);
  return found == mHandleMap.end() ? nullptr : found->second;
}

Handled::Id HandleManager::create(Handled* handled) {
  const Handled::Id id = ++mLastId;
  mHandleMap.emplace(id, handled);
  return id;
}

void HandleManager::remove(Handled::Id id) {
  mHandleMap.erase(id);
}

}  // namespace resip
