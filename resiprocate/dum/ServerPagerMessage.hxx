#pragma once

#include "dum/NonDialogServerRequest.hxx"

namespace resip {

// A MESSAGE a peer sent outside any dialog, waiting for the application's
// answer (onMessageArrived).
class ServerPagerMessage : public NonDialogServerRequest {
 public:
  ServerPagerMessageHandle getHandle() { return ServerPagerMessageHandle(mHam, getId()); }

  void dispatch(const SipMessage& msg) override;
  using NonDialogServerRequest::dispatch;

 protected:
  friend class DialogSet;
  ServerPagerMessage(DialogUsageManager& dum, DialogSet& dialogSet);
  ~ServerPagerMessage() override;
};

}  // namespace resip
