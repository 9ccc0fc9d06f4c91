#pragma once

namespace resip {

class DnsResult;

// Told when a DnsResult that was Pending has moved on: it has targets again
// (DnsResult::available() is Available) or it has run out of them (Finished).
// Implemented by whoever resolves a SIP target (the transport selector on
// behalf of a client transaction); not owned by the result, and it must stay
// alive until it destroys the result.
class DnsResultSink {
 public:
  virtual ~DnsResultSink() = default;

  // Called on the stack thread from the DNS stub's processing, never from
  // inside DnsInterface::lookup or DnsResult::available. The sink may call
  // next, blacklistLast or destroy on the result from inside.
  virtual void handle(DnsResult* result) = 0;
};

}  // namespace resip
