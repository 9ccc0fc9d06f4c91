#pragma once

#include <memory>

#include "dum/NonDialogServerRequest.hxx"

namespace resip {

// A peer's request outside any dialog, waiting for the application's answer
// (onReceivedRequest).
class ServerOutOfDialogReq : public NonDialogServerRequest {
 public:
  ServerOutOfDialogReqHandle getHandle() { return ServerOutOfDialogReqHandle(mHam, getId()); }

  // 200 with what this side supports: Allow, Accept, Accept-Encoding,
  // Accept-Language, Allow-Events and Supported.
  std::shared_ptr<SipMessage> answerOptions();
  const SipMessage& getRequest() const { return request(); }

  void dispatch(const SipMessage& msg) override;
  using NonDialogServerRequest::dispatch;

 protected:
  friend class DialogSet;
  ServerOutOfDialogReq(DialogUsageManager& dum, DialogSet& dialogSet);
  ~ServerOutOfDialogReq() override;
};

}  // namespace resip
