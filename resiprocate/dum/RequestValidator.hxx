#pragma once

#include <memory>

#include "dum/MergedRequestTable.hxx"
#include "velto/vlto_rtc/thread_checker.h"

namespace resip {

class DialogUsageManager;
class SipMessage;

// The checks of RFC 3261 section 8.2 that every request of a peer passes
// before the dialog usage manager looks for its dialog: the method (405 with
// Allow), the request URI's scheme (416), the extensions it requires (420
// with Unsupported), its body (415 with Accept, Accept-Encoding and
// Accept-Language), what it accepts in return (406) and, for a request
// outside a dialog, whether it is a merged copy of one already seen (482,
// section 8.2.2.2). A request whose headers cannot be read is answered 400.
// ACK is never refused; CANCEL requires nothing (section 9.1).
//
// Threads: the dialog usage manager's, which owns it and sends the answers.
class RequestValidator {
 public:
  // dum (not owned) outlives the validator; its master profile and handlers
  // say what this side takes.
  explicit RequestValidator(const DialogUsageManager& dum);
  RequestValidator(const RequestValidator&) = delete;
  RequestValidator& operator=(const RequestValidator&) = delete;

  // The answer that refuses request, or null when it passes every check.
  std::unique_ptr<SipMessage> check(const SipMessage& request);

 private:
  std::unique_ptr<SipMessage> checkMethod(const SipMessage& request) const;
  std::unique_ptr<SipMessage> checkRequestUri(const SipMessage& request) const;
  std::unique_ptr<SipMessage> checkRequiredOptions(const SipMessage& request) const;
  std::unique_ptr<SipMessage> checkContent(const SipMessage& request) const;
  std::unique_ptr<SipMessage> checkAccept(const SipMessage& request) const;
  std::unique_ptr<SipMessage> checkMerged(const SipMessage& request) VLTO_RUN_ON(mOwnerThread);

  const DialogUsageManager& mDum;
  const vlto_rtc::ThreadChecker& mOwnerThread;
  MergedRequestTable mMergedRequests VLTO_GUARDED_BY(mOwnerThread);
};

}  // namespace resip
