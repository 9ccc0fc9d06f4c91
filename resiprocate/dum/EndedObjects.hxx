#pragma once

#include <memory>
#include <vector>

#include "dum/BaseUsage.hxx"
#include "velto/vlto_rtc/thread_checker.h"

namespace resip {

class Dialog;
class DialogSet;
class SipMessage;

// The usages, dialogs, dialog sets and kept requests that left their owners
// while a message was handled. The dialog usage manager deletes them once
// that message is done with, as callers up the stack may still look at
// them: usages first, then dialogs, then sets, whose deletion may end more,
// which is deleted in the next round.
//
// Threads: the dialog usage manager's, which owns it (checked in debug
// builds).
class EndedObjects {
 public:
  // ownerThread (not owned) is the manager's checker and outlives this.
  explicit EndedObjects(const vlto_rtc::ThreadChecker& ownerThread);
  ~EndedObjects();
  EndedObjects(const EndedObjects&) = delete;
  EndedObjects& operator=(const EndedObjects&) = delete;

  // Each takes the object over; a null one is ignored.
  void add(UsagePtr<BaseUsage> usage);
  void add(std::unique_ptr<Dialog> dialog);
  void add(std::unique_ptr<DialogSet> dialogSet);
  void add(std::unique_ptr<SipMessage> request);
  // Deletes all of them, until none is left.
  void deleteAll();

 private:
  const vlto_rtc::ThreadChecker& mOwnerThread;
  std::vector<UsagePtr<BaseUsage>> mUsages VLTO_GUARDED_BY(mOwnerThread);
  std::vector<std::unique_ptr<Dialog>> mDialogs VLTO_GUARDED_BY(mOwnerThread);
  std::vector<std::unique_ptr<DialogSet>> mDialogSets VLTO_GUARDED_BY(mOwnerThread);
  std::vector<std::unique_ptr<SipMessage>> mRequests VLTO_GUARDED_BY(mOwnerThread);
};

}  // namespace resip
