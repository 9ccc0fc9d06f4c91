#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "rutil/Data.hxx"
#include "rutil/dns/DnsQueryHandler.hxx"
#include "rutil/dns/DnsResourceRecord.hxx"
#include "stack/TransportType.hxx"
#include "stack/Tuple.hxx"

namespace resip {

class DnsInterface;
class DnsResultSink;
class Uri;

// The targets of one SIP URI in RFC 3263 order: NAPTR picks the transports,
// SRV the hosts and ports (by priority, weighted at random within one),
// A and AAAA the addresses. Targets come out one at a time through next();
// further lookups run only when the targets found so far are used up, so a
// caller that fails over walks the whole list lazily.
//
// Thread: the stack thread. Made by DnsInterface::createDnsResult and ended
// by destroy(), which waits for a lookup still in flight.
class DnsResult : public DnsQueryHandler {
 public:
  enum Type {
    Available,  // next() has a target
    Pending,    // a lookup is in flight; the sink will be told
    Finished,   // no target left
    Destroyed   // destroy() was called; waiting for the stub
  };

  // How long a failed target is skipped by default: a transaction's time-out.
  static constexpr uint64_t kDefaultBlacklistMs = 32000;

  DnsResult(DnsInterface& interface, DnsResultSink* sink);
  DnsResult(const DnsResult&) = delete;
  DnsResult& operator=(const DnsResult&) = delete;

  // Starts resolving uri (see DnsInterface::lookup). Called once.
  void lookup(const Uri& uri);
  // Where the result stands; starts the next lookup when the targets found so
  // far are used up (then Pending, and the sink is told later).
  Type available();
  // The next target; only valid when available() is Available.
  Tuple next();
  // The target next() returned last timed out or failed at the transport:
  // every result skips it for durationMs.
  void blacklistLast(uint64_t durationMs = kDefaultBlacklistMs);
  // Ends the result; deleted at once or, while a lookup is in flight, when
  // the stub answers. The sink is not told any more.
  void destroy();

  // Another sink (not owned) is told from now on: the transaction that takes
  // over a failed-over request.
  void setSink(DnsResultSink* sink) { mSink = sink; }

  // The domain being resolved (host or maddr of the URI).
  const Data& target() const { return mTarget; }
  // A numeric host is its own single target: nothing to fail over to.
  bool isNumericTarget() const;

  // SRV records in the order RFC 2782 says to try them: ascending priority,
  // within a priority a weighted random draw. random(n) yields 0..n.
  static std::vector<const DnsSrvRecord*> orderSrvRecords(const DnsRecords& records,
                                                          const std::function<int(int)>& random);

  // DnsQueryHandler
  void onDnsResult(const DnsQueryResult& result) override;

 private:
  // A pending SRV query and the transport its records mean.
  struct SrvStep {
    Data name;
    TransportType type;
  };
  // A host of an SRV record, with the port and transport it offers.
  struct HostStep {
    Data host;
    int port;
    TransportType type;
  };

  ~DnsResult() override = default;

  void lookupNaptr();
  void lookupSrv(TransportType type);
  void startHost(const HostStep& step);
  void startNextStep();
  void onNaptr(const DnsQueryResult& result);
  void onSrv(const DnsQueryResult& result);
  void onHost(const DnsQueryResult& result);
  void addSrvStepsForAllTransports();
  void addTarget(const Tuple& tuple);
  bool hasUsableTarget();
  void settle();
  TransportType defaultTransport() const;
  Data srvName(TransportType type) const;

  DnsInterface& mInterface;
  DnsResultSink* mSink;
  Type mType = Pending;
  int mPendingQueries = 0;

  Data mTarget;
  bool mSips = false;
  // Vectors, not deques: a deque allocates even while empty, and every
  // client transaction makes a result. The lists stay a few entries long.
  std::vector<Tuple> mTargets;
  Tuple mLast;

  std::vector<SrvStep> mSrvSteps;
  SrvStep mCurrentSrv{Data::Empty, UNKNOWN_TRANSPORT};
  std::vector<HostStep> mHostSteps;
  HostStep mCurrentHost{Data::Empty, 0, UNKNOWN_TRANSPORT};
  // Asked for the domain's own addresses when no SRV record turns up.
  bool mHostFallback = false;
  TransportType mFallbackType = UNKNOWN_TRANSPORT;
  bool mSrvFound = false;
};

// Port a transport listens on when the target names none.
int defaultPortOf(TransportType type);

}  // namespace resip
