#pragma once

#include <cstdint>
#include <map>
#include <utility>

#include "rutil/dns/DnsStub.hxx"
#include "stack/TransportType.hxx"
#include "stack/Tuple.hxx"

namespace resip {

class DnsResult;
class DnsResultSink;
class Uri;

// The stack's entry to RFC 3263 resolution of SIP targets over the DNS stub.
// It knows which transports the stack has, so a result offers only targets
// the stack can reach, and it keeps the blacklist of targets that failed.
//
// Thread: the stack thread, like the stub it uses.
class DnsInterface {
 public:
  // stub is not owned and must outlive this object and every result.
  // The stub's generation is first read on the stack thread: a blacklist
  // that starts empty has nothing older to forget.
  explicit DnsInterface(DnsStub& stub) : mStub(stub) {}
  DnsInterface(const DnsInterface&) = delete;
  DnsInterface& operator=(const DnsInterface&) = delete;

  // A new result that tells sink (not owned) of its progress. The result
  // belongs to the caller, who ends it with DnsResult::destroy.
  DnsResult* createDnsResult(DnsResultSink* sink);
  // Starts resolving uri. Afterwards the caller asks result->available():
  // a numeric host is Available at once, a name is usually Pending until
  // the sink is told.
  void lookup(DnsResult* result, const Uri& uri);

  // Every transport the stack adds or removes is counted here.
  void addTransportType(TransportType type, IpVersion version);
  void removeTransportType(TransportType type, IpVersion version);
  bool isSupported(TransportType type, IpVersion version) const;
  bool isSupportedProtocol(TransportType type) const;

  // target is skipped by every result until untilMs (Timer::getTimeMs), or
  // until the name servers change: behind new ones it may well work.
  void blacklist(const Tuple& target, uint64_t untilMs);
  bool isBlacklisted(const Tuple& target);

  DnsStub& getDnsStub() { return mStub; }

 private:
  DnsStub& mStub;
  std::map<std::pair<TransportType, IpVersion>, int> mTransports;
  void forgetBlacklistOfOldServers();

  std::map<Tuple, uint64_t> mBlacklist;
  uint64_t mServersGeneration = 0;
};

}  // namespace resip
