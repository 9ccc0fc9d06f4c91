/*
 * Defines the typed records that a DNS answer is parsed into. A common base holds owner name and
 * TTL, and one subclass per supported type adds its data, set in the constructor and then only
 * read. Code passes records around as shared pointers to const and picks them by type(), after
 * which the matching subclass gives access to the data.
 */
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <vector>

#include "rutil/Data.hxx"

namespace resip {

// Record type numbers of RFC 1035, 2782, 3403 and 3596.
namespace RRType {
constexpr int A = 1;
constexpr int CNAME = 5;
constexpr int SOA = 6;
constexpr int AAAA = 28;
constexpr int SRV = 33;
constexpr int NAPTR = 35;
}  // namespace RRType

// One resource record of an answer, immutable once parsed, so the cache and
// every lookup that found it can share it across the stack thread.
class DnsResourceRecord {
 public:
  virtual ~DnsResourceRecord() = default;

  // Must name the concrete class truthfully: the stub filters answers by this number, and a reader
  // will downcast on the strength of it.
  virtual int type() const = 0;
  // Owner name as received, without the trailing dot.
  const Data& name() const { return mName; }
  // Seconds the record may be cached.
  uint32_t ttl() const { return mTtl; }
  // Writes the record without a line end.
  virtual void dump(std::ostream& os) const = 0;

 protected:
  // Protected, since only the subclasses build records.
  DnsResourceRecord(const Data& name, uint32_t ttl) : mName(name), mTtl(ttl) {}

 private:
  Data mName;
  // Relative to when the answer arrived, not a clock time; the cache turns it into an expiry time.
  uint32_t mTtl;
};

using DnsRecordPtr = std::shared_ptr<const DnsResourceRecord>;
using DnsRecords = std::vector<DnsRecordPtr>;

// An IPv4 address. The stub also makes these from hosts file entries, with a TTL of 0.
class DnsHostRecord : public DnsResourceRecord {
 public:
  DnsHostRecord(const Data& name, uint32_t ttl, const in_addr& addr)
      : DnsResourceRecord(name, ttl), mAddr(addr) {}
  int type() const override { return RRType::A; }
  const in_addr& addr() const { return mAddr; }
  void dump(std::ostream& os) const override;

 private:
  // Kept in network byte order, as in_addr is by convention.
  in_addr mAddr;
};

// An IPv6 address; like the A record, it can also come from the hosts file.
class DnsAAAARecord : public DnsResourceRecord {
 public:
  DnsAAAARecord(const Data& name, uint32_t ttl, const in6_addr& addr)
      : DnsResourceRecord(name, ttl), mAddr(addr) {}
  int type() const override { return RRType::AAAA; }
  const in6_addr& v6Address() const { return mAddr; }
  void dump(std::ostream& os) const override;

 private:
  in6_addr mAddr;
};

// An alias: name() is the alias and cname() the name it points to.
class DnsCnameRecord : public DnsResourceRecord {
 public:
  DnsCnameRecord(const Data& name, uint32_t ttl, const Data& cname)
      : DnsResourceRecord(name, ttl), mCname(cname) {}
  int type() const override { return RRType::CNAME; }
  const Data& cname() const { return mCname; }
  void dump(std::ostream& os) const override;

 private:
  Data mCname;
};

// RFC 1035 3.3.13; read for the negative-caching time of RFC 2308 5.
class DnsSoaRecord : public DnsResourceRecord {
 public:
  DnsSoaRecord(const Data& name, uint32_t ttl, const Data& mname, uint32_t minimum)
      : DnsResourceRecord(name, ttl), mMname(mname), mMinimum(minimum) {}
  int type() const override { return RRType::SOA; }
  const Data& mname() const { return mMname; }
  // Together with the record's own TTL this bounds how long a negative answer may be cached; the
  // smaller one counts.
  uint32_t minimum() const { return mMinimum; }
  void dump(std::ostream& os) const override;

 private:
  Data mMname;
  uint32_t mMinimum;
};

// RFC 2782.
class DnsSrvRecord : public DnsResourceRecord {
 public:
  DnsSrvRecord(const Data& name, uint32_t ttl, int priority, int weight, int port,
               const Data& target)
      : DnsResourceRecord(name, ttl),
        mPriority(priority),
        mWeight(weight),
        mPort(port),
        mTarget(target) {}
  int type() const override { return RRType::SRV; }
  // Lower values are to be tried first; weight only shares the load among targets of equal
  // priority.
  int priority() const { return mPriority; }
  int weight() const { return mWeight; }
  int port() const { return mPort; }
  // Empty for the root ("."), which says the service is not offered.
  const Data& target() const { return mTarget; }
  void dump(std::ostream& os) const override;

 private:
  int mPriority;
  int mWeight;
  int mPort;
  Data mTarget;
};

// RFC 3403.
class DnsNaptrRecord : public DnsResourceRecord {
 public:
  // Groups the values so that a caller sets them by name; four neighbouring text arguments would
  // be easy to swap unnoticed.
  struct Fields {
    int order = 0;
    int preference = 0;
    Data flags;
    Data service;
    Data regexp;
    Data replacement;
  };
  // Fields is taken by value and moved in, so a caller that gives up its copy avoids copying the
  // four texts.
  DnsNaptrRecord(const Data& name, uint32_t ttl, Fields fields)
      : DnsResourceRecord(name, ttl), mFields(std::move(fields)) {}
  int type() const override { return RRType::NAPTR; }
  // Records are to be handled in ascending order; preference ranks those of equal order.
  int order() const { return mFields.order; }
  int preference() const { return mFields.preference; }
  const Data& flags() const { return mFields.flags; }
  const Data& service() const { return mFields.service; }
  const Data& regexp() const { return mFields.regexp; }
  const Data& replacement() const { return mFields.replacement; }
  void dump(std::ostream& os) const override;

 private:
  Fields mFields;
};

std::ostream& operator<<(std::ostream& os, const DnsResourceRecord& record);

}  // namespace resip
