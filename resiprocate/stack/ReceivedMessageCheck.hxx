#pragma once

#include <memory>

#include "rutil/Data.hxx"

namespace resip {

class SipMessage;

// What a message from the wire must hold before a transaction or a
// transaction user sees it: the SIP version the stack speaks, readable Vias
// and the fields that identify its transaction and dialog, and in a request
// also readable Max-Forwards, Expires, Contact, Route and Record-Route
// (RFC 3261 sections 8.1.1 and 8.2, RFC 4475). A request that fails is
// answered statelessly where its Via can be read (400 with the fault as the
// reason phrase, 505 for another version); a response, an ACK or a request
// without a readable Via is dropped. Stateless; any thread.
class ReceivedMessageCheck {
 public:
  enum Outcome { Pass, Answer, Drop };
  struct Verdict {
    Outcome outcome = Pass;
    int statusCode = 0;  // of the answer
    Data reason;         // the answer's reason phrase, or why it is dropped
  };

  // A message that parsed and whose top Via was read.
  static Verdict check(const SipMessage& msg);
  // For bytes that did not parse, a request made of what they still offer
  // for an answer: their method and their Via, From, To, Call-ID and CSeq
  // lines. Null for a response, an ACK, or when even that does not parse.
  static std::unique_ptr<SipMessage> salvageRequest(const Data& bytes);

 private:
  // The first field of the message that fails, as a reason phrase; empty
  // when none does.
  static Data findFault(const SipMessage& msg);
};

}  // namespace resip
