#include "dum/EndedObjects.hxx"

#include "dum/Dialog.hxx"
#include "dum/DialogSet.hxx"
#include "stack/SipMessage.hxx"

namespace resip {

namespace {

// Deletes what lies in graves. What the deletions bury meanwhile waits for
// the next round; an emptied grave keeps its room for the next burial.
template <class Dead>
void clearGraves(std::vector<Dead>& graves) {
  std::vector<Dead> dying;
  dying.swap(graves);
  dying.clear();
  if (graves.empty()) {
    graves.swap(dying);
  }
}

}  // namespace

EndedObjects::EndedObjects(const vlto_rtc::ThreadChecker& ownerThread)
    : mOwnerThread(ownerThread) {}

EndedObjects::~EndedObjects() = default;

void EndedObjects::add(UsagePtr<BaseUsage> usage) {
  VLTO_DCHECK_RUN_ON(&mOwnerThread);
  if (usage) {
    mUsages.push_back(std::move(usage));
  }
}

void EndedObjects::add(std::unique_ptr<Dialog> dialog) {
  VLTO_DCHECK_RUN_ON(&mOwnerThread);
  if (dialog) {
    mDialogs.push_back(std::move(dialog));
  }
}

void EndedObjects::add(std::unique_ptr<DialogSet> dialogSet) {
  VLTO_DCHECK_RUN_ON(&mOwnerThread);
  if (dialogSet) {
    mDialogSets.push_back(std::move(dialogSet));
  }
}

void EndedObjects::add(std::unique_ptr<SipMessage> request) {
  VLTO_DCHECK_RUN_ON(&mOwnerThread);
  if (request) {
    mRequests.push_back(std::move(request));
  }
}

// A set deletes its dialogs and usages itself, but an application
// destructor may end something: repeated until nothing is left.
void EndedObjects::deleteAll() {
  VLTO_DCHECK_RUN_ON(&mOwnerThread);
  while (!mUsages.empty() || !mDialogs.empty() || !mDialogSets.empty()) {
    clearGraves(mUsages);
    clearGraves(mDialogs);
    clearGraves(mDialogSets);
  }
  mRequests.clear();
}

}  // namespace resip
