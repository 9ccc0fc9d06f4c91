/*
 * Turns a SIP URI into address, port and transport tuples through a chain of DNS queries. lookup()
 * queues the first steps, startNextStep() runs them until a query is in flight or a target is
 * found, and onDnsResult() turns answers into further steps or targets. mPendingQueries ties this
 * together: new steps wait until it is back at zero, and the object may be deleted only then.
 * Callers ask available() before each next(), and may call blacklistLast() afterwards to have a
 * failed target skipped.
 */
#include "stack/DnsResult.hxx"

#include <algorithm>
#include <map>

#include "rutil/DnsUtil.hxx"
#include "rutil/Logger.hxx"
#include "rutil/Random.hxx"
#include "rutil/Timer.hxx"
#include "stack/DnsInterface.hxx"
#include "stack/DnsResultSink.hxx"
#include "stack/Parameter.hxx"
#include "stack/Uri.hxx"

namespace resip {

namespace {

// NAPTR services of RFC 3263 4.1 and the transports they stand for.
TransportType transportOfService(const Data& service, bool sipsOnly) {
  if (isEqualNoCase(service, "SIPS+D2T")) {
    return TLS;
  }
  // A NAPTR record must not lead a sips URI to UDP or plain TCP, so the other services count as
  // unknown here and onNaptr() drops them.
  if (sipsOnly) {
    return UNKNOWN_TRANSPORT;
  }
  if (isEqualNoCase(service, "SIP+D2U")) {
    return UDP;
  }
  if (isEqualNoCase(service, "SIP+D2T")) {
    return TCP;
  }
  return UNKNOWN_TRANSPORT;
}

// A record that is not of type A is cast to DnsAAAARecord, so callers may pass only those two
// types.
Tuple tupleOf(const DnsResourceRecord& record, int port, TransportType type, const Data& domain) {
  if (record.type() == RRType::A) {
    return Tuple(static_cast<const DnsHostRecord&>(record).addr(), port, type, domain);
  }
  return Tuple(static_cast<const DnsAAAARecord&>(record).v6Address(), port, type, domain);
}

}  // namespace

int defaultPortOf(TransportType type) {
  switch (type) {
    case TLS:
    case DTLS:
      return 5061;
    case WS:
      return 80;
    case WSS:
      return 443;
    default:
      return 5060;
  }
}

DnsResult::DnsResult(DnsInterface& interface, DnsResultSink* sink)
    : mInterface(interface), mSink(sink) {}

void DnsResult::lookup(const Uri& uri) {
  mSips = isEqualNoCase(uri.scheme(), "sips");
  mTarget = uri.exists(p_maddr) ? uri.param(p_maddr) : uri.host();
  TransportType type = UNKNOWN_TRANSPORT;
  const bool transportGiven = uri.exists(p_transport);
  if (transportGiven) {
    type = toTransportType(uri.param(p_transport));
    if (mSips && type == TCP) {
      type = TLS;
    }
  }
  DebugLog(<< "DNS lookup of " << uri.host() << " target " << mTarget);

  // A transport that is named but not known ends the result without a query, instead of trying
  // some other transport.
  if (transportGiven && type == UNKNOWN_TRANSPORT) {
    mType = Finished;
    return;
  }
  const int port = uri.port();
  // RFC 3263 4.1 and 4.2: a numeric host or an explicit port need no NAPTR
  // or SRV; neither does an explicit transport once SRV is switched off.
  if (DnsUtil::isIpAddress(mTarget) || port != 0) {
    const TransportType chosen = transportGiven ? type : defaultTransport();
    mHostSteps.push_back({mTarget, port != 0 ? port : defaultPortOf(chosen), chosen});
  } else if (transportGiven) {
    // One SRV name for the given transport, with the domain's own addresses as fallback; while the
    // stub has SRV switched off, startNextStep() goes straight to that fallback.
    mSrvSteps.push_back({srvName(type), type});
    mHostFallback = true;
    mFallbackType = type;
  } else if (mInterface.getDnsStub().supportedType(RRType::SRV) &&
             mInterface.getDnsStub().supportedType(RRType::NAPTR)) {
    lookupNaptr();
    return;
  } else {
    // With SRV switched off the NAPTR answer would only lead to SRV names,
    // so the domain's own addresses are used, with the default transport.
    const TransportType chosen = defaultTransport();
    mHostSteps.push_back({mTarget, defaultPortOf(chosen), chosen});
  }
  startNextStep();
  settle();
}

TransportType DnsResult::defaultTransport() const {
  if (mSips) {
    return TLS;
  }
  for (TransportType type : {UDP, TCP, TLS}) {
    if (mInterface.isSupportedProtocol(type)) {
      return type;
    }
  }
  // With none of the three present UDP is only nominal: startHost() finds no supported IP version
  // for it and adds nothing.
  return UDP;
}

Data DnsResult::srvName(TransportType type) const {
  const char* prefix = "_sip._udp.";
  if (type == TLS || mSips) {
    prefix = "_sips._tcp.";
  } else if (type == TCP) {
    prefix = "_sip._tcp.";
  }
  Data name(prefix);
  name += mTarget;
  return name;
}

void DnsResult::lookupNaptr() {
  ++mPendingQueries;
  mInterface.getDnsStub().lookup(mTarget, RRType::NAPTR, this);
}

// Queued hosts go first, so the hosts of one SRV answer are used up before the next SRV name is
// asked. A step that yields neither query nor target, such as a host whose transport is not
// supported, lets the loop go on to the next one.
void DnsResult::startNextStep() {
  while (mPendingQueries == 0 && mTargets.empty()) {
    if (!mHostSteps.empty()) {
      const HostStep step = mHostSteps.front();
      mHostSteps.erase(mHostSteps.begin());
      startHost(step);
    } else if (!mSrvSteps.empty() && mInterface.getDnsStub().supportedType(RRType::SRV)) {
      mCurrentSrv = mSrvSteps.front();
      mSrvSteps.erase(mSrvSteps.begin());
      ++mPendingQueries;
      mInterface.getDnsStub().lookup(mCurrentSrv.name, RRType::SRV, this);
    } else if (mHostFallback && !mSrvFound) {
      mHostFallback = false;
      mSrvSteps.clear();
      startHost({mTarget, defaultPortOf(mFallbackType), mFallbackType});
    } else {
      return;
    }
  }
}

void DnsResult::startHost(const HostStep& step) {
  // Kept for onHost(), since address records carry neither port nor transport.
  mCurrentHost = step;
  if (DnsUtil::isIpAddress(step.host)) {
    const Tuple tuple(step.host, step.port, step.type, mTarget);
    if (mInterface.isSupported(step.type, tuple.ipVersion())) {
      addTarget(tuple);
    }
    return;
  }
  // With both IP versions two queries are in flight, and onDnsResult() goes on only after the
  // second answer, when the count has gone from 2 through 1 to 0.
  if (mInterface.isSupported(step.type, V4)) {
    ++mPendingQueries;
    mInterface.getDnsStub().lookup(step.host, RRType::A, this);
  }
  if (mInterface.isSupported(step.type, V6)) {
    ++mPendingQueries;
    mInterface.getDnsStub().lookup(step.host, RRType::AAAA, this);
  }
}

void DnsResult::onDnsResult(const DnsQueryResult& result) {
  --mPendingQueries;
  if (mType == Destroyed) {
    // The last answer after destroy() frees the object; until then the stub may still call it.
    if (mPendingQueries == 0) {
      delete this;
    }
    return;
  }
  DebugLog(<< "DNS result for " << result.domain << " type " << result.rrType << ": "
           << result.records.size() << " records " << result.message);
  switch (result.rrType) {
    case RRType::NAPTR:
      onNaptr(result);
      break;
    case RRType::SRV:
      onSrv(result);
      break;
    default:
      onHost(result);
      break;
  }
  if (mPendingQueries > 0) {
    return;
  }
  startNextStep();
  const Type before = mType;
  settle();
  // The sink is told last because it may call destroy(), which deletes this object when nothing is
  // pending. If startNextStep() sent another query, the state is still Pending and the sink hears
  // nothing yet.
  if (mType != Pending && before == Pending && mSink != nullptr) {
    mSink->handle(this);
  }
}

void DnsResult::onNaptr(const DnsQueryResult& result) {
  std::vector<const DnsNaptrRecord*> usable;
  for (const DnsRecordPtr& record : result.records) {
    const auto& naptr = static_cast<const DnsNaptrRecord&>(*record);
    const TransportType type = transportOfService(naptr.service(), mSips);
    // RFC 3263 4.1: only terminal "s" records of services the stack speaks.
    if (isEqualNoCase(naptr.flags(), "s") && type != UNKNOWN_TRANSPORT &&
        mInterface.isSupportedProtocol(type) && !naptr.replacement().empty()) {
      usable.push_back(&naptr);
    }
  }
  // Lower order wins, then lower preference: the pairs 10/50, 10/20 and 20/5 come out as 10/20,
  // 10/50, 20/5.
  std::stable_sort(usable.begin(), usable.end(), [](auto* lhs, auto* rhs) {
    return lhs->order() != rhs->order() ? lhs->order() < rhs->order()
                                        : lhs->preference() < rhs->preference();
  });
  for (const DnsNaptrRecord* naptr : usable) {
    mSrvSteps.push_back({naptr->replacement(), transportOfService(naptr->service(), mSips)});
  }
  if (usable.empty()) {
    addSrvStepsForAllTransports();
  }
}

void DnsResult::addSrvStepsForAllTransports() {
  // RFC 3263 4.1: without NAPTR, an SRV query per transport the client
  // supports; the domain's own addresses when none has records.
  const std::vector<TransportType> types =
      mSips ? std::vector<TransportType>{TLS} : std::vector<TransportType>{UDP, TCP, TLS};
  for (TransportType type : types) {
    if (mInterface.isSupportedProtocol(type)) {
      mSrvSteps.push_back({srvName(type), type});
    }
  }
  mHostFallback = true;
  mFallbackType = defaultTransport();
}

std::vector<const DnsSrvRecord*> DnsResult::orderSrvRecords(const DnsRecords& records,
                                                            const std::function<int(int)>& random) {
  std::map<int, std::vector<const DnsSrvRecord*>> byPriority;
  for (const DnsRecordPtr& record : records) {
    const auto& srv = static_cast<const DnsSrvRecord&>(*record);
    // Weight 0 first, so it is picked only when the draw is 0 (RFC 2782).
    auto& group = byPriority[srv.priority()];
    if (srv.weight() == 0) {
      group.insert(group.begin(), &srv);
    } else {
      group.push_back(&srv);
    }
  }
  std::vector<const DnsSrvRecord*> ordered;
  for (auto& [priority, group] : byPriority) {
    // Each round draws among the records left and removes the winner, the first whose running sum
    // reaches the draw. With weights 0, 10 and 30 the total is 40: draw 0 picks the first, 1 to 10
    // the second, 11 to 40 the third.
    while (!group.empty()) {
      int total = 0;
      for (const DnsSrvRecord* srv : group) {
        total += srv->weight();
      }
      const int draw = random(total);
      int running = 0;
      auto chosen = group.begin();
      for (auto it = group.begin(); it != group.end(); ++it) {
        running += (*it)->weight();
        if (running >= draw) {
          chosen = it;
          break;
        }
      }
      ordered.push_back(*chosen);
      group.erase(chosen);
    }
  }
  return ordered;
}

void DnsResult::onSrv(const DnsQueryResult& result) {
  // The modulus is total + 1 so that the total itself can be drawn, as orderSrvRecords() expects.
  const auto random = [](int total) { return total == 0 ? 0 : Random::getRandom() % (total + 1); };
  for (const DnsSrvRecord* srv : orderSrvRecords(result.records, random)) {
    // Set even when the target is empty: a domain that declines the service must not be tried at
    // its own addresses, which startNextStep() does only while this is false.
    mSrvFound = true;
    // A target of "." says the service is not offered at this domain.
    if (!srv->target().empty()) {
      mHostSteps.push_back({srv->target(), srv->port(), mCurrentSrv.type});
    }
  }
}

void DnsResult::onHost(const DnsQueryResult& result) {
  for (const DnsRecordPtr& record : result.records) {
    addTarget(tupleOf(*record, mCurrentHost.port, mCurrentHost.type, mTarget));
  }
}

void DnsResult::addTarget(const Tuple& tuple) {
  // Compares only with targets still queued; one that next() has already handed out can come back
  // through a later host.
  if (std::find(mTargets.begin(), mTargets.end(), tuple) == mTargets.end()) {
    mTargets.push_back(tuple);
  }
}

// Checks the blacklist on every call, as another result may have blacklisted a target after it was
// queued here. Dropped targets do not return when their time is up.
bool DnsResult::hasUsableTarget() {
  mTargets.erase(std::remove_if(mTargets.begin(), mTargets.end(),
                                [this](const Tuple& t) { return mInterface.isBlacklisted(t); }),
                 mTargets.end());
  return !mTargets.empty();
}

void DnsResult::settle() {
  if (hasUsableTarget()) {
    mType = Available;
  } else if (mPendingQueries > 0) {
    mType = Pending;
  } else {
    mType = Finished;
  }
}

DnsResult::Type DnsResult::available() {
  // While a query is in flight its answer will move the state on, so no step is started here.
  if (mType == Destroyed || mPendingQueries > 0) {
    return mType;
  }
  if (!hasUsableTarget()) {
    startNextStep();
  }
  settle();
  return mType;
}

Tuple DnsResult::next() {
  // Covers targets blacklisted since available() was asked; the caller then gets a default Tuple.
  if (!hasUsableTarget()) {
    return Tuple();
  }
  mLast = mTargets.front();
  mTargets.erase(mTargets.begin());
  return mLast;
}

bool DnsResult::isNumericTarget() const {
  return DnsUtil::isIpAddress(mTarget);
}

// Call it before the next next(), which overwrites mLast. The duration becomes an end time: 32000
// at time 100000 blacklists until 132000.
void DnsResult::blacklistLast(uint64_t durationMs) {
  mInterface.blacklist(mLast, Timer::getTimeMs() + durationMs);
}

void DnsResult::destroy() {
  // The stub still has this object as its handler, so deletion is left to onDnsResult(). In both
  // cases the caller must not use the result afterwards.
  if (mPendingQueries > 0) {
    mType = Destroyed;
    mSink = nullptr;
    return;
  }
  delete this;
}

}  // namespace resip
