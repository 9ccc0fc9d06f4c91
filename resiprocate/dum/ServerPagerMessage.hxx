#pragma once

#include <memory>

#include "dum/NonDialogUsage.hxx"

namespace resip {

// A MESSAGE a peer sent outside any dialog, waiting for the application's
// answer (onMessageArrived). The usage ends once a final answer is sent;
// one the application never answers is answered 503 when the usage ends.
class ServerPagerMessage : public NonDialogUsage {
 public:
  ServerPagerMessageHandle getHandle() { return ServerPagerMessageHandle(mHam, getId()); }

  // Answers to send (through send), which the application may add to.
  std::shared_ptr<SipMessage> accept(int statusCode = 200);
  std::shared_ptr<SipMessage> reject(int statusCode);
  void send(std::shared_ptr<SipMessage> response);

  void end() override;
  void dispatch(const SipMessage& msg) override;
  void dispatch(const DumTimeout& timer) override;

 protected:
  friend class DialogSet;
  ServerPagerMessage(DialogUsageManager& dum, DialogSet& dialogSet);
  ~ServerPagerMessage() override;

 private:
  std::unique_ptr<SipMessage> mRequest VLTO_GUARDED_BY(ownerThread());
  bool mAnswered VLTO_GUARDED_BY(ownerThread()) = false;
};

}  // namespace resip
