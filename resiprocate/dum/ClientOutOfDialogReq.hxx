#pragma once

#include "dum/NonDialogUsage.hxx"
#include "stack/MethodTypes.hxx"

namespace resip {

// The final answer to a request this side sent outside any dialog
// (makeOutOfDialogRequest). The usage exists for the handler's call and ends
// right after it.
class ClientOutOfDialogReq : public NonDialogUsage {
 public:
  ClientOutOfDialogReqHandle getHandle() { return ClientOutOfDialogReqHandle(mHam, getId()); }
  MethodTypes getMethod() const { return mMethod; }

  void end() override;
  void dispatch(const SipMessage& msg) override;
  void dispatch(const DumTimeout& timer) override;

 protected:
  friend class DialogSet;
  ClientOutOfDialogReq(DialogUsageManager& dum, DialogSet& dialogSet, MethodTypes method);
  ~ClientOutOfDialogReq() override;

 private:
  const MethodTypes mMethod;
};

}  // namespace resip
