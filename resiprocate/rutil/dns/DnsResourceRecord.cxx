/*
 * Prints each record as text for logs: owner name, type, the type's own data, then the TTL. The
 * stream operator calls the virtual dump, so a caller holding a base reference, such as the
 * cache's log, gets the right form. No line end is written; the caller adds it.
 */
#include "rutil/dns/DnsResourceRecord.hxx"

#include <ostream>

#include "rutil/DnsUtil.hxx"

namespace resip {

void DnsHostRecord::dump(std::ostream& os) const {
  os << name() << " A " << DnsUtil::inet_ntop(mAddr) << " ttl=" << ttl();
}

void DnsAAAARecord::dump(std::ostream& os) const {
  os << name() << " AAAA " << DnsUtil::inet_ntop(mAddr) << " ttl=" << ttl();
}

void DnsCnameRecord::dump(std::ostream& os) const {
  os << name() << " CNAME " << mCname << " ttl=" << ttl();
}

void DnsSoaRecord::dump(std::ostream& os) const {
  os << name() << " SOA " << mMname << " minimum=" << mMinimum << " ttl=" << ttl();
}

void DnsSrvRecord::dump(std::ostream& os) const {
  os << name() << " SRV " << mPriority << ' ' << mWeight << ' ' << mPort << ' ' << mTarget
     << " ttl=" << ttl();
}

// The quotes keep empty fields visible.
void DnsNaptrRecord::dump(std::ostream& os) const {
  os << name() << " NAPTR " << order() << ' ' << preference() << " \"" << flags() << "\" \""
     << service() << "\" \"" << regexp() << "\" " << replacement() << " ttl=" << ttl();
}

std::ostream& operator<<(std::ostream& os, const DnsResourceRecord& record) {
  record.dump(os);
  return os;
}

}  // namespace resip
