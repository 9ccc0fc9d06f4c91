#pragma once

#include <cstddef>
#include <unordered_map>

#include "dum/Handled.hxx"

namespace resip {

// The registry behind handles: ids, never reused, of the objects alive now.
// Belongs to the dialog usage manager's thread.
class HandleManager {
 public:
  HandleManager() = default;
  HandleManager(const HandleManager&) = delete;
  HandleManager& operator=(const HandleManager&) = delete;

  bool isValidHandle(Handled::Id id) const { return mHandleMap.count(id) != 0; }
  // The object of id; null when it is gone.
  Handled* getHandled(Handled::Id id) const;
  size_t size() const { return mHandleMap.size(); }

 private:
  friend class Handled;
  Handled::Id create(Handled* handled);
  void remove(Handled::Id id);

  std::unordered_map<Handled::Id, Handled*> mHandleMap;
  Handled::Id mLastId = 0;
};

}  // namespace resip
