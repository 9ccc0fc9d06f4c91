#pragma once

#include <memory>

#include "rutil/Data.hxx"
#include "stack/Tuple.hxx"

namespace resip {

class SipMessage;

// A response the stack sends without a transaction: to a request that no
// transaction user may see (a malformed one), or in place of a response too
// large for a datagram (513, RFC 3261 section 21.5.11). Stateless; any
// thread.
class StatelessAnswer {
 public:
  enum ViaCopy { AllVias, TopViaOnly };

  // A response with code and reason to the request or response msg: its Via
  // values (all or the top one) and whichever of its From, To, Call-ID and
  // CSeq can be read; the To gains a tag when it has none. msg's Vias must
  // have been read (the top one at least).
  static std::unique_ptr<SipMessage> make(const SipMessage& msg, int statusCode, const Data& reason,
                                          ViaCopy vias = AllVias);
  // Where the answer to a request received over a datagram goes (RFC 3261
  // section 18.2.2, RFC 3581): the source address, at the source port when
  // the request asked for rport, else at its Via's sent-by port.
  static Tuple datagramTarget(const SipMessage& request, const Tuple& source);
};

}  // namespace resip
