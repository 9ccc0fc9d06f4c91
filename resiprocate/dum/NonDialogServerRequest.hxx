#pragma once

#include <memory>

#include "dum/NonDialogUsage.hxx"

namespace resip {

// A peer's request outside any dialog that waits for the application's
// answer. The usage ends once a final answer is sent; one the application
// never answers is answered 503 when the usage ends, since the peer would
// otherwise retransmit until it times out.
class NonDialogServerRequest : public NonDialogUsage {
 public:
  // Answers to send (through send), which the application may add to.
  std::shared_ptr<SipMessage> accept(int statusCode = 200);
  std::shared_ptr<SipMessage> reject(int statusCode);
  void send(std::shared_ptr<SipMessage> response);

  void end() override;
  void dispatch(const DumTimeout& timer) override;

 protected:
  NonDialogServerRequest(DialogUsageManager& dum, DialogSet& dialogSet);
  ~NonDialogServerRequest() override;

  // Keeps the first request the usage sees; false for anything else.
  bool takeRequest(const SipMessage& msg);
  const SipMessage& request() const {
    VLTO_DCHECK_RUN_ON(&ownerThread());
    return *mRequest;
  }

 private:
  std::unique_ptr<SipMessage> mRequest VLTO_GUARDED_BY(ownerThread());
  bool mAnswered VLTO_GUARDED_BY(ownerThread()) = false;
};

}  // namespace resip
