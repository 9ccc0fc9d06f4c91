#pragma once

#include "dum/Handles.hxx"

namespace resip {

class SipMessage;

// Provisional answers to an INVITE that belong to the dialog set rather than
// to one dialog. Called on the dialog usage manager's thread.
class DialogSetHandler {
 public:
  virtual ~DialogSetHandler() = default;

  // 100 Trying.
  virtual void onTrying(AppDialogSetHandle h, const SipMessage& msg) = 0;
  // A provisional answer above 100 without a To tag: no dialog comes of it.
  virtual void onNonDialogCreatingProvisional(AppDialogSetHandle h, const SipMessage& msg) = 0;
};

}  // namespace resip
