#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <utility>

#include "rutil/Data.hxx"
#include "rutil/dns/DnsResourceRecord.hxx"

namespace resip {

// Positive answers by (name, type), each kept until the smallest TTL of its
// records runs out. Owned by the DNS stub and used on the stack thread only;
// the caller passes the clock so expiry is exact and testable.
class RRCache {
 public:
  // Answers are never kept longer than this, whatever their TTL says.
  static constexpr uint32_t kMaxTtlSecs = 24 * 60 * 60;

  // Replaces what was cached for (name, type). Nothing is kept for an empty
  // set or a TTL of 0.
  void updateCache(const Data& name, int type, const DnsRecords& records, uint64_t nowMs);
  // Remembers for ttlSecs that (name, type) has no records (RFC 2308).
  void cacheNegative(const Data& name, int type, uint32_t ttlSecs, uint64_t nowMs);
  // The cached records (empty for a cached "no such record"), or null when
  // nothing is cached or it expired (an expired entry is dropped).
  const DnsRecords* lookup(const Data& name, int type, uint64_t nowMs);

  void clear() { mEntries.clear(); }
  size_t size() const { return mEntries.size(); }
  void logCache(std::ostream& os) const;

 private:
  struct Entry {
    DnsRecords records;
    uint64_t expiresMs = 0;
  };
  using Key = std::pair<Data, int>;  // lower-case name, type

  static Key keyOf(const Data& name, int type);

  std::map<Key, Entry> mEntries;
};

}  // namespace resip
