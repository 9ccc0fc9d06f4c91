#pragma once

#include "rutil/Data.hxx"
#include "rutil/dns/DnsResourceRecord.hxx"

namespace resip {

// The outcome of one DnsStub lookup.
struct DnsQueryResult {
  // Outcome codes; Success may still carry no record of the asked type.
  enum Status { Success = 0, NotFound, NotSupported, Failed };

  Data domain;
  int rrType = 0;
  Status status = Failed;
  // Why it failed, for the log.
  Data message;
  // Only records of rrType, in the order the server gave them.
  DnsRecords records;
};

// Receives the results of DnsStub lookups. Implemented by whoever asks (the
// stack's DnsResult); it must stay alive until its lookup has been answered.
class DnsQueryHandler {
 public:
  virtual ~DnsQueryHandler() = default;
  // Called once per lookup on the stack thread, from DnsStub::process (or,
  // with a failure, from the stub's destructor), never from inside
  // DnsStub::lookup. The handler may start new lookups here.
  virtual void onDnsResult(const DnsQueryResult& result) = 0;
};

}  // namespace resip
