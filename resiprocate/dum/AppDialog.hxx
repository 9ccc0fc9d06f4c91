#pragma once

#include <vector>

#include "dum/DialogId.hxx"
#include "dum/Handled.hxx"
#include "dum/Handles.hxx"

namespace resip {

class Dialog;
class DialogUsageManager;

// The application's object for one dialog, made by its dialog set's
// AppDialogSet::createAppDialog. Once the dialog exists it owns the object
// and deletes it with itself; one that never reached a dialog belongs to
// whoever made it. Belongs to the dialog usage manager's thread (checked in
// debug builds).
class AppDialog : public Handled {
 public:
  explicit AppDialog(DialogUsageManager& dum);
  // Deleting a bound AppDialog detaches it from its dialog first.
  ~AppDialog() override;

  AppDialogHandle getHandle() { return AppDialogHandle(mHam, getId()); }
  // Empty before the dialog exists.
  const DialogId& getDialogId() const;
  // The dialog's invite session; invalid when it has none.
  InviteSessionHandle getInviteSession();
  std::vector<ClientSubscriptionHandle> getClientSubscriptions();
  std::vector<ServerSubscriptionHandle> getServerSubscriptions();

 protected:
  DialogUsageManager& mDum;

 private:
  friend class Dialog;
  // The owning dialog once bound; not owned.
  Dialog* mDialog VLTO_GUARDED_BY(ownerThread()) = nullptr;
};

}  // namespace resip
