#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <utility>

#include "rutil/AsyncProcessHandler.hxx"
#include "rutil/Data.hxx"
#include "rutil/FdPollGrp.hxx"
#include "rutil/Fifo.hxx"
#include "rutil/dns/AresDns.hxx"
#include "rutil/dns/DnsNameServer.hxx"
#include "rutil/dns/DnsQueryHandler.hxx"
#include "rutil/dns/RRCache.hxx"
#include "velto/vlto_rtc/thread_checker.h"

namespace resip {

// The stack's DNS resolver: asynchronous lookups over c-ares with a cache
// that honours TTLs, the hosts file for addresses, and a command queue so
// other threads can change its settings.
//
// Thread: the stack thread owns the stub (mStackThread, bound by the first
// call there). lookup, process, the do* methods and everything the commands
// touch run there; queueCommand and the command-making methods may be called
// from any thread.
class DnsStub {
 public:
  using NameserverList = DnsNameServerList;

  struct Config {
    int timeoutMs = 2000;
    int tries = 2;
    bool hostsFileOnly = false;
    // System resolver configuration; empty: /etc/resolv.conf.
    Data resolvConfPath;
  };

  // Work queued for the stack thread. The stub owns a queued command and
  // deletes it after execute.
  class Command {
   public:
    virtual ~Command() = default;
    virtual void execute() = 0;
  };

  class SetDnsSrvEnabledCommand : public Command {
   public:
    SetDnsSrvEnabledCommand(DnsStub& stub, bool enabled) : mStub(stub), mEnabled(enabled) {}
    void execute() override;

   private:
    DnsStub& mStub;
    bool mEnabled;
  };

  class ReloadDnsServersCommand : public Command {
   public:
    // handler is not owned and may be null.
    ReloadDnsServersCommand(DnsStub& stub, AsyncProcessHandler* handler, NameserverList&& servers)
        : mStub(stub), mHandler(handler), mServers(std::move(servers)) {}
    void execute() override;

   private:
    DnsStub& mStub;
    AsyncProcessHandler* mHandler;
    NameserverList mServers;
  };

  // servers: explicit name servers (empty: the system's). interruptor (not
  // owned, may be null) is told whenever a command is queued; pollGrp (not
  // owned) carries the resolver's sockets. Both must outlive the stub. A
  // resolver that cannot be set up is logged; lookups then fail.
  DnsStub(const NameserverList& servers, const Config& config, AsyncProcessHandler* interruptor,
          FdPollGrp& pollGrp);
  ~DnsStub();
  DnsStub(const DnsStub&) = delete;
  DnsStub& operator=(const DnsStub&) = delete;

  // Stack thread. Looks up records of rrType for target; the handler (not
  // owned) gets exactly one result, later, from process.
  void lookup(const Data& target, int rrType, DnsQueryHandler* handler);
  // Whether the stub handles records of this type at all.
  bool supportedType(int rrType) const;
  bool dnsSrvEnabled() const {
    VLTO_DCHECK_RUN_ON(&mStackThread);
    return mDnsSrvEnabled;
  }

  // Stack thread: runs queued commands, due resolver time-outs and hands out
  // finished lookups.
  void process();
  // Milliseconds until process has work; at most maxMs.
  unsigned getTimeTillNextProcessMS(unsigned maxMs) const;

  // Any thread.
  void queueCommand(std::unique_ptr<Command> command);
  void setDnsSrvEnabled(bool enabled);
  void reloadDnsServers(AsyncProcessHandler* handler, NameserverList&& servers);
  void clearDnsCache();
  void logDnsCache();

  // Stack thread only.
  void doSetDnsSrvEnabled(bool enabled) {
    VLTO_DCHECK_RUN_ON(&mStackThread);
    mDnsSrvEnabled = enabled;
  }
  void doReloadDnsServers(AsyncProcessHandler* handler, NameserverList& servers);
  void doClearDnsCache() {
    VLTO_DCHECK_RUN_ON(&mStackThread);
    mCache.clear();
  }
  void doLogDnsCache();
  size_t cacheSize() const {
    VLTO_DCHECK_RUN_ON(&mStackThread);
    return mCache.size();
  }
  NameserverList currentNameServers() const {
    VLTO_DCHECK_RUN_ON(&mStackThread);
    return mDns.currentServers();
  }
  // Counts the changes of the name servers, so users can tell that what
  // they learnt from the old ones may be stale.
  uint64_t serversGeneration() const {
    VLTO_DCHECK_RUN_ON(&mStackThread);
    return mServersGeneration;
  }

 private:
  struct PendingQuery;
  struct Ready {
    DnsQueryHandler* handler;
    DnsQueryResult result;
  };

  static void onAnswer(void* arg, int status, const unsigned char* answer, int length);
  void handleAnswer(PendingQuery& query, int status, const unsigned char* answer, int length);
  bool lookupHostsFile(const Data& target, int rrType, DnsQueryHandler* handler)
      VLTO_RUN_ON(mStackThread);
  void deliver(DnsQueryHandler* handler, DnsQueryResult result) VLTO_RUN_ON(mStackThread);
  void runCommands() VLTO_RUN_ON(mStackThread);
  void deliverReady() VLTO_RUN_ON(mStackThread);
  bool supportedTypeHere(int rrType) const VLTO_RUN_ON(mStackThread);
  AresDns::Options aresOptions() const;

  const Config mConfig;
  vlto_rtc::ThreadChecker mStackThread;
  AresDns mDns VLTO_GUARDED_BY(mStackThread);
  RRCache mCache VLTO_GUARDED_BY(mStackThread);
  bool mDnsSrvEnabled VLTO_GUARDED_BY(mStackThread) = true;
  bool mDestroying VLTO_GUARDED_BY(mStackThread) = false;
  Fifo<Command> mCommands;
  std::deque<Ready> mReady VLTO_GUARDED_BY(mStackThread);
  uint64_t mServersGeneration VLTO_GUARDED_BY(mStackThread) = 0;
};

}  // namespace resip
