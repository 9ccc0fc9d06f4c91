#pragma once

#include <cstddef>
#include <cstdint>

#include "rutil/Data.hxx"
#include "rutil/dns/DnsResourceRecord.hxx"

namespace resip {

// A DNS response message (RFC 1035 4.1) read into records. The bytes come
// from the network, so every length and name pointer is checked against the
// message: a malformed answer is refused as a whole, never read past its end.
// A plain value; any thread.
class DnsAnswer {
 public:
  // False when the message is malformed; the answer is then left empty.
  bool parse(const unsigned char* message, size_t length);

  int rcode() const { return mRcode; }
  bool truncated() const { return mTruncated; }
  // Records of the answer section of the types this reader knows (A, AAAA,
  // CNAME, SOA, SRV, NAPTR); others are skipped.
  const DnsRecords& answers() const { return mAnswers; }
  // The same for the authority and additional sections.
  const DnsRecords& authorities() const { return mAuthorities; }
  const DnsRecords& additionals() const { return mAdditionals; }
  // Seconds a "no such record" answer may be cached (RFC 2308 5: the SOA of
  // the authority section, its TTL or minimum, whichever is smaller); -1
  // without SOA.
  int64_t negativeTtl() const;

 private:
  int mRcode = 0;
  bool mTruncated = false;
  DnsRecords mAnswers;
  DnsRecords mAuthorities;
  DnsRecords mAdditionals;
};

}  // namespace resip
