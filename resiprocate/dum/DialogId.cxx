/*
 * Sorts dialog ids by dialog set first, then remote tag, so that one set's dialogs stay adjacent,
 * and prints them.
 */
#include "dum/DialogId.hxx"

#include <ostream>

namespace resip {

bool DialogId::operator<(const DialogId& other) const {
  if (mDialogSetId != other.mDialogSetId) {
    return mDialogSetId < other.mDialogSetId;
  }
  return mRemoteTag < other.mRemoteTag;
}

std::ostream& operator<<(std::ostream& os, const DialogId& id) {
  return os << id.getDialogSetId() << '-' << id.getRemoteTag();
}

}  // namespace resip
