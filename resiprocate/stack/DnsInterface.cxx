/*
 * Counts the transports the stack has and keeps a timed blacklist of targets; DnsResult consults
 * both while it picks targets. The blacklist holds end times in Timer milliseconds and is emptied
 * once the stub reports another server generation, which adding and querying an entry both check
 * first.
 */
#include "stack/DnsInterface.hxx"

#include <iterator>

#include "rutil/Logger.hxx"
#include "rutil/Timer.hxx"
#include "stack/DnsResult.hxx"

namespace resip {

DnsResult* DnsInterface::createDnsResult(DnsResultSink* sink) {
  return new DnsResult(*this, sink);
}

void DnsInterface::lookup(DnsResult* result, const Uri& uri) {
  result->lookup(uri);
}

void DnsInterface::addTransportType(TransportType type, IpVersion version) {
  ++mTransports[{type, version}];
}

void DnsInterface::removeTransportType(TransportType type, IpVersion version) {
  const auto it = mTransports.find({type, version});
  // The entry goes with the last transport of its kind, because isSupported tests for presence and
  // not for the count: two adds and one remove leave it supported.
  if (it != mTransports.end() && --it->second <= 0) {
    mTransports.erase(it);
  }
}

bool DnsInterface::isSupported(TransportType type, IpVersion version) const {
  return mTransports.count({type, version}) != 0;
}

bool DnsInterface::isSupportedProtocol(TransportType type) const {
  return isSupported(type, V4) || isSupported(type, V6);
}

void DnsInterface::blacklist(const Tuple& target, uint64_t untilMs) {
  // Must come before the insertion; otherwise the next generation check would throw the new entry
  // away with the old ones.
  forgetBlacklistOfOldServers();
  const uint64_t now = Timer::getTimeMs();
  InfoLog(<< "Blacklisting " << target << " for " << (untilMs > now ? untilMs - now : 0) << "ms");
  // Expired entries go here too, so the list never outgrows the targets
  // that failed recently.
  for (auto it = mBlacklist.begin(); it != mBlacklist.end();) {
    it = now >= it->second ? mBlacklist.erase(it) : std::next(it);
  }
  mBlacklist[target] = untilMs;
}

void DnsInterface::forgetBlacklistOfOldServers() {
  if (mServersGeneration != mStub.serversGeneration()) {
    mServersGeneration = mStub.serversGeneration();
    mBlacklist.clear();
  }
}

bool DnsInterface::isBlacklisted(const Tuple& target) {
  forgetBlacklistOfOldServers();
  const auto it = mBlacklist.find(target);
  if (it == mBlacklist.end()) {
    return false;
  }
  if (Timer::getTimeMs() >= it->second) {
    mBlacklist.erase(it);
    return false;
  }
  return true;
}

}  // namespace resip
