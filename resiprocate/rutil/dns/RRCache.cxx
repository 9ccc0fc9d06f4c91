/*
 * Stores record sets in a map with an absolute expiry time, an empty set standing for a cached
 * negative answer. Lookup drops an expired entry when it meets one; entries nobody asks for stay
 * until replaced or cleared.
 */
#include "rutil/dns/RRCache.hxx"

#include <algorithm>
#include <ostream>

namespace resip {

// Lower-cased because DNS names compare without regard to case.
RRCache::Key RRCache::keyOf(const Data& name, int type) {
  Data lower(name);
  lower.lowercase();
  return Key(lower, type);
}

void RRCache::updateCache(const Data& name, int type, const DnsRecords& records, uint64_t nowMs) {
  const Key key = keyOf(name, type);
  // Starting at the cap makes the loop yield the smallest TTL, at most one day.
  uint32_t ttl = kMaxTtlSecs;
  for (const DnsRecordPtr& record : records) {
    ttl = std::min(ttl, record->ttl());
  }
  if (records.empty() || ttl == 0) {
    mEntries.erase(key);
    return;
  }
  // TTLs of 300 and 60 stored at 1000 ms expire at 61000 ms.
  mEntries[key] = Entry{records, nowMs + uint64_t{ttl} * 1000};
}

void RRCache::cacheNegative(const Data& name, int type, uint32_t ttlSecs, uint64_t nowMs) {
  const uint32_t ttl = std::min(ttlSecs, kMaxTtlSecs);
  if (ttl > 0) {
    mEntries[keyOf(name, type)] = Entry{DnsRecords(), nowMs + uint64_t{ttl} * 1000};
  }
}

const DnsRecords* RRCache::lookup(const Data& name, int type, uint64_t nowMs) {
  const auto it = mEntries.find(keyOf(name, type));
  if (it == mEntries.end()) {
    return nullptr;
  }
  // Expired from the very millisecond of expiry.
  if (nowMs >= it->second.expiresMs) {
    mEntries.erase(it);
    return nullptr;
  }
  return &it->second.records;
}

void RRCache::logCache(std::ostream& os) const {
  for (const auto& [key, entry] : mEntries) {
    if (entry.records.empty()) {
      os << key.first << " type " << key.second << " (no records) expires=" << entry.expiresMs
         << '\n';
    }
    for (const DnsRecordPtr& record : entry.records) {
      os << *record << " expires=" << entry.expiresMs << '\n';
    }
  }
}

}  // namespace resip
