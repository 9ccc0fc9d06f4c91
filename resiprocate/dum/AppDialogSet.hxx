#pragma once

#include <memory>

#include "dum/DialogSetId.hxx"
#include "dum/Handled.hxx"
#include "dum/Handles.hxx"

namespace resip {

class AppDialog;
class DialogSet;
class DialogUsageManager;
class SipMessage;
class UserProfile;

// The application's object for one dialog set: what it made a request with
// (a registration, a subscription, a call ...) or what the dialog-set
// factory made for a peer's request. The application makes it with new and
// hands it to a make... operation of the dialog usage manager (or the
// factory returns it); from then on the dialog set owns it and deletes it
// when the set goes away. One that never reached a dialog set is released
// with destroy. Belongs to the manager's thread (checked in debug builds).
class AppDialogSet : public Handled {
 public:
  explicit AppDialogSet(DialogUsageManager& dum);

  // Ends every usage of the dialog set (see DialogSet::end).
  virtual void end();
  // Deletes the object when no dialog set owns it yet; otherwise ends the
  // set, which deletes it in due course.
  virtual void destroy();

  // The profile the dialog set uses; null before the set exists.
  virtual std::shared_ptr<UserProfile> getUserProfile();
  // For a peer's request that opens a dialog set: the profile to answer it
  // with. By default the master profile.
  virtual std::shared_ptr<UserProfile> selectUASUserProfile(const SipMessage& request);
  // For each new dialog of the set: its application dialog, owned by the
  // dialog from then on. By default a plain AppDialog.
  virtual AppDialog* createAppDialog(const SipMessage& msg);

  AppDialogSetHandle getHandle() { return AppDialogSetHandle(mHam, getId()); }
  // Empty before the set exists.
  const DialogSetId& getDialogSetId() const;
  DialogUsageManager& getDum() { return mDum; }

 protected:
  // Only the dialog set (or destroy) deletes.
  ~AppDialogSet() override;

  DialogUsageManager& mDum;

 private:
  friend class DialogSet;
  // The owning set once bound; not owned.
  DialogSet* mDialogSet VLTO_GUARDED_BY(ownerThread()) = nullptr;
};

}  // namespace resip
