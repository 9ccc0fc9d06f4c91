#pragma once

#include <iosfwd>
#include <memory>

#include "stack/DnsResultSink.hxx"
#include "stack/SourceInterfaceCompletion.hxx"
#include "stack/TransactionMessage.hxx"

namespace resip {

class DnsResult;
class SipMessage;
class TransactionController;

// Finds the local address through which an account's transport reaches the
// account's server: the server is resolved as any request's target is, the
// transport selector names the source towards each target in turn, and the
// first address found goes out with the completion. When no target works,
// nothing is posted and the completion is deleted with this object; the
// asker's own retry is the recovery.
//
// Made on any thread and queued; from then on the stack thread's. While it
// waits for the DNS the controller keeps it (TransactionController::
// keepSourceLookup), and it ends itself once done.
class DetermineSourceInterface : public TransactionMessage, public DnsResultSink {
 public:
  // completion (not null) says what to ask and takes the answer.
  DetermineSourceInterface(TransactionController& controller,
                           std::unique_ptr<SourceInterfaceCompletion> completion);
  ~DetermineSourceInterface() override;
  DetermineSourceInterface(const DetermineSourceInterface&) = delete;
  DetermineSourceInterface& operator=(const DetermineSourceInterface&) = delete;

  // Starts the lookup, or goes on with the targets the DNS has found. True
  // once done (reported, or no target left): the object may then go. Throws
  // nothing.
  bool process();
  // The DNS moved on: goes on and, once done, ends this object.
  void handle(DnsResult* result) override;

  const Data& getTransactionId() const override { return Data::Empty; }
  bool isClientTransaction() const override { return true; }
  Message* clone() const override { return nullptr; }
  std::ostream& encode(std::ostream& str) const override;
  std::ostream& encodeBrief(std::ostream& str) const override { return encode(str); }

 private:
  void startLookup();
  bool tryTargets();
  void report(const Tuple& source);

  TransactionController& mController;
  std::unique_ptr<SourceInterfaceCompletion> mCompletion;
  // A REGISTER aimed where the account's requests go; never sent.
  std::unique_ptr<SipMessage> mRequest;
  DnsResult* mResult = nullptr;
};

}  // namespace resip
