// The DNS answer reader over arbitrary bytes, as a name server (or anyone
// who can reach the resolver's socket) may send them, and what the stack does
// with the records it accepts: cache them and order SRV targets.

#include <cstddef>
#include <cstdint>
#include <sstream>

#include "rutil/dns/DnsAnswer.hxx"
#include "rutil/dns/RRCache.hxx"
#include "stack/DnsResult.hxx"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  resip::DnsAnswer answer;
  if (!answer.parse(data, size)) {
    return 0;
  }
  resip::RRCache cache;
  resip::DnsRecords srvs;
  std::ostringstream text;
  for (const resip::DnsRecordPtr& record : answer.answers()) {
    text << *record;
    cache.updateCache(record->name(), record->type(), {record}, 0);
    if (record->type() == resip::RRType::SRV) {
      srvs.push_back(record);
    }
  }
  for (const resip::DnsRecordPtr& record : answer.additionals()) {
    text << *record;
  }
  resip::DnsResult::orderSrvRecords(srvs, [](int total) { return total / 2; });
  cache.logCache(text);
  return 0;
}
