/*
 * Makes a dialog's identity usable as a key in ordered and hashed containers. Equality, order and
 * hash rest on the same two parts, so a change to one must be made in the others.
 */
#pragma once

#include <cstddef>
#include <iosfwd>

#include "dum/DialogSetId.hxx"

namespace resip {

// Names one dialog: its dialog set (Call-ID and this side's tag) and the
// peer's tag (RFC 3261 section 12).
class DialogId {
 public:
  DialogId() = default;
  DialogId(const DialogSetId& dialogSetId, const Data& remoteTag)
      : mDialogSetId(dialogSetId), mRemoteTag(remoteTag) {}
  DialogId(const Data& callId, const Data& localTag, const Data& remoteTag)
      : mDialogSetId(callId, localTag), mRemoteTag(remoteTag) {}

  const DialogSetId& getDialogSetId() const { return mDialogSetId; }
  const Data& getCallId() const { return mDialogSetId.getCallId(); }
  const Data& getLocalTag() const { return mDialogSetId.getLocalTag(); }
  const Data& getRemoteTag() const { return mRemoteTag; }

  bool operator==(const DialogId& other) const {
    return mDialogSetId == other.mDialogSetId && mRemoteTag == other.mRemoteTag;
  }
  bool operator!=(const DialogId& other) const { return !(*this == other); }
  bool operator<(const DialogId& other) const;
  // The factor makes the two parts count differently: hashes 2 and 3 give 65, while 3 and 2 give
  // 95.
  size_t hash() const { return mDialogSetId.hash() * 31 + mRemoteTag.hash(); }

 private:
  DialogSetId mDialogSetId;
  Data mRemoteTag;
};

std::ostream& operator<<(std::ostream& os, const DialogId& id);

}  // namespace resip

// Lets the standard unordered containers take DialogId keys without naming a hasher.
template <>
struct std::hash<resip::DialogId> {
  size_t operator()(const resip::DialogId& id) const { return id.hash(); }
};
