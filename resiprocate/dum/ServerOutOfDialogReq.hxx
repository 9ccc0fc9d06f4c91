#pragma once

#include <memory>

#include "dum/NonDialogUsage.hxx"

namespace resip {

// A peer's request outside any dialog, waiting for the application's answer
// (onReceivedRequest). The usage ends once a final answer is sent; one the
// application never answers is answered 503 when the usage ends.
class ServerOutOfDialogReq : public NonDialogUsage {
 public:
  ServerOutOfDialogReqHandle getHandle() { return ServerOutOfDialogReqHandle(mHam, getId()); }

  // Answers to send (through send), which the application may add to.
  std::shared_ptr<SipMessage> accept(int statusCode = 200);
  std::shared_ptr<SipMessage> reject(int statusCode);
  // 200 with what this side supports: Allow, Accept, Accept-Encoding,
  // Accept-Language, Allow-Events and Supported.
  std::shared_ptr<SipMessage> answerOptions();
  void send(std::shared_ptr<SipMessage> response);
  const SipMessage& getRequest() const {
    VLTO_DCHECK_RUN_ON(&ownerThread());
    return *mRequest;
  }

  void end() override;
  void dispatch(const SipMessage& msg) override;
  void dispatch(const DumTimeout& timer) override;

 protected:
  friend class DialogSet;
  ServerOutOfDialogReq(DialogUsageManager& dum, DialogSet& dialogSet);
  ~ServerOutOfDialogReq() override;

 private:
  std::unique_ptr<SipMessage> mRequest VLTO_GUARDED_BY(ownerThread());
  bool mAnswered VLTO_GUARDED_BY(ownerThread()) = false;
};

}  // namespace resip
