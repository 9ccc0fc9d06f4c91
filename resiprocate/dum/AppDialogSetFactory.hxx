#pragma once

namespace resip {

class AppDialogSet;
class DialogUsageManager;
class SipMessage;

// Makes the application's dialog set for a peer's request that opens one
// (an INVITE, SUBSCRIBE, REFER, MESSAGE, OPTIONS ...). Called on the dialog
// usage manager's thread.
class AppDialogSetFactory {
 public:
  virtual ~AppDialogSetFactory() = default;

  // A new AppDialogSet for the request, owned by the dialog usage manager
  // from then on. By default a plain AppDialogSet.
  virtual AppDialogSet* createAppDialogSet(DialogUsageManager& dum, const SipMessage& request);
};

}  // namespace resip
