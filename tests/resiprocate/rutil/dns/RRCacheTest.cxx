/*
 * Drives RRCache with hand-picked clock values instead of waiting, giving TTLs in seconds and
 * times in milliseconds, and reads a null lookup as a miss.
 */
#include "rutil/dns/RRCache.hxx"

#include <gtest/gtest.h>
#include <netinet/in.h>

namespace resip {
namespace {

DnsRecordPtr hostRecord(uint32_t ttl) {
  return std::make_shared<DnsHostRecord>("a.test", ttl, in_addr{htonl(0x7f000001)});
}

TEST(RRCacheTest, EntriesLiveForTheSmallestTtlOfTheirRecords) {
  RRCache cache;
  // The 10 second record decides: 1000 + 10 * 1000 = 11000 is the first moment that misses.
  cache.updateCache("A.test", RRType::A, {hostRecord(30), hostRecord(10)}, 1000);
  ASSERT_NE(cache.lookup("a.TEST", RRType::A, 10999), nullptr);
  EXPECT_EQ(cache.lookup("a.test", RRType::A, 10999)->size(), 2u);
  EXPECT_EQ(cache.lookup("a.test", RRType::AAAA, 1000), nullptr);
  EXPECT_EQ(cache.lookup("a.test", RRType::A, 11000), nullptr);
  EXPECT_EQ(cache.size(), 0u);
}

TEST(RRCacheTest, NothingIsKeptWithoutRecordsOrTtl) {
  RRCache cache;
  cache.updateCache("a.test", RRType::A, {hostRecord(0)}, 0);
  cache.updateCache("b.test", RRType::A, {}, 0);
  EXPECT_EQ(cache.size(), 0u);
  // A TTL 100 seconds above the limit is cut to kMaxTtlSecs, so the entry is already gone at that
  // limit.
  cache.updateCache("c.test", RRType::A, {hostRecord(RRCache::kMaxTtlSecs + 100)}, 0);
  EXPECT_EQ(cache.lookup("c.test", RRType::A, uint64_t{RRCache::kMaxTtlSecs} * 1000), nullptr);
}

TEST(RRCacheTest, NegativeEntriesHoldNoRecordsUntilTheyExpire) {
  RRCache cache;
  cache.cacheNegative("gone.test", RRType::SRV, 60, 0);
  cache.cacheNegative("never.test", RRType::SRV, 0, 0);
  ASSERT_NE(cache.lookup("gone.test", RRType::SRV, 59999), nullptr);
  // A negative hit is an empty list, which callers must tell apart from null.
  EXPECT_TRUE(cache.lookup("gone.test", RRType::SRV, 59999)->empty());
  EXPECT_EQ(cache.lookup("gone.test", RRType::SRV, 60000), nullptr);
  EXPECT_EQ(cache.lookup("never.test", RRType::SRV, 0), nullptr);
}

}  // namespace
}  // namespace resip
