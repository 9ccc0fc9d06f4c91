/*
 * Answers DNS lookups from the first source that can: the hosts file, then the cache, then a
 * c-ares query. Whatever the source, and for failures too, the result is queued in mReady by
 * deliver and reaches its handler later through deliverReady. On the stack thread, process drives
 * it all: queued commands, then c-ares, whose callbacks fill the cache and the queue, then
 * delivery. Other threads change settings only by queueing commands.
 */
#include "rutil/dns/DnsStub.hxx"

#include <ares.h>

#include <sstream>

#include "rutil/Logger.hxx"
#include "rutil/Timer.hxx"
#include "rutil/dns/DnsAnswer.hxx"

namespace resip {

// The context of one query in flight, handed to c-ares as a void pointer. It holds its own copy of
// name, since the answer comes long after lookup has returned.
struct DnsStub::PendingQuery {
  DnsStub& stub;
  DnsQueryHandler* handler;
  Data name;
  int type;
};

void DnsStub::SetDnsSrvEnabledCommand::execute() {
  mStub.doSetDnsSrvEnabled(mEnabled);
}

void DnsStub::ReloadDnsServersCommand::execute() {
  mStub.doReloadDnsServers(mHandler, mServers);
}

namespace {

// Wraps a do* method without arguments, so that such requests need no command class of their own.
class FunctionCommand : public DnsStub::Command {
 public:
  FunctionCommand(DnsStub& stub, void (DnsStub::*method)()) : mStub(stub), mMethod(method) {}
  void execute() override { (mStub.*mMethod)(); }

 private:
  DnsStub& mStub;
  void (DnsStub::*mMethod)();
};

DnsQueryResult makeResult(const Data& domain, int rrType, DnsQueryResult::Status status,
                          const Data& message = Data::Empty) {
  DnsQueryResult result;
  result.domain = domain;
  result.rrType = rrType;
  result.status = status;
  result.message = message;
  return result;
}

}  // namespace

DnsStub::DnsStub(const NameserverList& servers, const Config& config,
                 AsyncProcessHandler* interruptor, FdPollGrp& pollGrp)
    : mConfig(config), mDns(pollGrp), mCommands(interruptor) {
  // The retry is only for explicit servers. With an empty list the first attempt already used the
  // system's, and a second would change nothing.
  if (mDns.init(servers, aresOptions()) != ARES_SUCCESS && !servers.empty()) {
    WarningLog(<< "No usable DNS server given; using the system's");
    mDns.init({}, aresOptions());
  }
}

DnsStub::~DnsStub() {
  // The stack thread has ended (or never started): the destroying thread
  // delivers the last answers.
  mStackThread.detach();
  // After the detach this check binds the checker to the destroying thread, so the guarded members
  // may be used here.
  VLTO_DCHECK_RUN_ON(&mStackThread);
  // Every handler still waiting is alive (its owner ends it only through an
  // answer), so each is told of the failure: a result that was destroyed
  // while waiting can then delete itself. Lookups they start now fail at
  // once; the rounds are bounded in case a handler keeps asking.
  mDestroying = true;
  // Ends the queries in flight; their callbacks run inside this call and add failures to mReady.
  // It must therefore come before the delivery loop, and while the other members still exist.
  mDns.destroyChannel();
  // A lookup started by a handler in one round is answered in the next, so a single pass would not
  // be enough.
  for (int round = 0; round < 100 && !mReady.empty(); ++round) {
    deliverReady();
  }
}

AresDns::Options DnsStub::aresOptions() const {
  AresDns::Options options;
  options.timeoutMs = mConfig.timeoutMs;
  options.tries = mConfig.tries;
  options.hostsFileOnly = mConfig.hostsFileOnly;
  options.resolvConfPath = mConfig.resolvConfPath;
  return options;
}

bool DnsStub::supportedType(int rrType) const {
  VLTO_DCHECK_RUN_ON(&mStackThread);
  return supportedTypeHere(rrType);
}

// Holds the rule for both lookup and the public supportedType. The order of the tests matters: A
// is accepted in every mode, while hosts-file-only mode refuses the rest, AAAA included, before
// the switch is reached.
bool DnsStub::supportedTypeHere(int rrType) const {
  if (rrType == RRType::A) {
    return true;
  }
  if (mConfig.hostsFileOnly) {
    return false;
  }
  switch (rrType) {
    case RRType::AAAA:
    case RRType::NAPTR:
    case RRType::CNAME:
    case RRType::SOA:
      return true;
    case RRType::SRV:
      return mDnsSrvEnabled;
    default:
      return false;
  }
}

// Each path ends in exactly one queued result, either here or later in onAnswer. The hosts file is
// asked before the cache, so its entries win over what a server said earlier.
void DnsStub::lookup(const Data& target, int rrType, DnsQueryHandler* handler) {
  VLTO_DCHECK_RUN_ON(&mStackThread);
  if (mDestroying) {
    deliver(handler, makeResult(target, rrType, DnsQueryResult::Failed, "resolver shut down"));
    return;
  }
  if (!supportedTypeHere(rrType)) {
    deliver(handler,
            makeResult(target, rrType, DnsQueryResult::NotSupported, "record type not supported"));
    return;
  }
  if (lookupHostsFile(target, rrType, handler)) {
    return;
  }
  if (mConfig.hostsFileOnly) {
    deliver(handler, makeResult(target, rrType, DnsQueryResult::NotFound, "not in hosts file"));
    return;
  }
  // Null means nothing is known and a query is needed. An empty set is a remembered negative
  // answer and gives NotFound without asking a server.
  if (const DnsRecords* cached = mCache.lookup(target, rrType, Timer::getTimeMs())) {
    DnsQueryResult result = makeResult(
        target, rrType, cached->empty() ? DnsQueryResult::NotFound : DnsQueryResult::Success);
    // Copied, because the pointer leads into the cache, where a later update or clear would
    // invalidate it before delivery.
    result.records = *cached;
    deliver(handler, std::move(result));
    return;
  }
  StackLog(<< "DNS query " << target << " type " << rrType);
  // The allocated context belongs to the callback from here on; onAnswer frees it.
  mDns.query(target, rrType, &DnsStub::onAnswer, new PendingQuery{*this, handler, target, rrType});
}

// Returns true if it found addresses and queued the result; on false nothing was queued and lookup
// goes on. The records carry TTL 0 and bypass the cache, so the hosts file data is consulted for
// every lookup.
bool DnsStub::lookupHostsFile(const Data& target, int rrType, DnsQueryHandler* handler) {
  DnsQueryResult result = makeResult(target, rrType, DnsQueryResult::Success);
  if (rrType == RRType::A) {
    for (const in_addr& addr : mDns.hostsFileV4(target)) {
      result.records.push_back(std::make_shared<DnsHostRecord>(target, 0, addr));
    }
  } else if (rrType == RRType::AAAA) {
    for (const in6_addr& addr : mDns.hostsFileV6(target)) {
      result.records.push_back(std::make_shared<DnsAAAARecord>(target, 0, addr));
    }
  }
  if (result.records.empty()) {
    return false;
  }
  deliver(handler, std::move(result));
  return true;
}

void DnsStub::onAnswer(void* arg, int status, const unsigned char* answer, int length) {
  // Takes ownership back, so the context is freed on whichever path handleAnswer returns.
  std::unique_ptr<PendingQuery> query(static_cast<PendingQuery*>(arg));
  query->stub.handleAnswer(*query, status, answer, length);
}

void DnsStub::handleAnswer(PendingQuery& query, int status, const unsigned char* answer,
                           int length) {
  // c-ares calls back from within mDns.process() or mDns.destroyChannel().
  VLTO_DCHECK_RUN_ON(&mStackThread);
  // Both codes mean that a server replied but has no such record. That is an answer, not a
  // failure: its message may hold the SOA that says how long to remember it.
  const bool negative = status == ARES_ENODATA || status == ARES_ENOTFOUND;
  if (status != ARES_SUCCESS && !negative) {
    DebugLog(<< "DNS lookup of " << query.name << " type " << query.type
             << " failed: " << ares_strerror(status));
    deliver(query.handler,
            makeResult(query.name, query.type, DnsQueryResult::Failed, ares_strerror(status)));
    return;
  }
  DnsAnswer parsed;
  // A negative reply without a readable message still counts as NotFound; it just leaves nothing
  // to cache. A negative length is treated as 0 before the conversion to size_t, which would make
  // it huge.
  if (!parsed.parse(answer, length < 0 ? 0 : static_cast<size_t>(length)) && !negative) {
    WarningLog(<< "Malformed DNS answer for " << query.name << " type " << query.type);
    deliver(query.handler,
            makeResult(query.name, query.type, DnsQueryResult::Failed, "malformed answer"));
    return;
  }
  DnsQueryResult result = makeResult(query.name, query.type, DnsQueryResult::Success);
  for (const DnsRecordPtr& record : parsed.answers()) {
    // Records of other types (CNAMEs on the way, types switched off) are
    // not what was asked for.
    if (record->type() == query.type && supportedTypeHere(record->type())) {
      // Shares the record with the cache instead of copying it.
      result.records.push_back(record);
    }
  }
  const uint64_t now = Timer::getTimeMs();
  if (result.records.empty()) {
    result.status = DnsQueryResult::NotFound;
    result.message = negative ? ares_strerror(status) : "no records of that type";
    // Cached only if the answer section was wholly empty; a reply with, say, just a CNAME is not
    // remembered. For an SOA with TTL 3600 and minimum 300 the entry lasts 300 seconds. Without an
    // SOA negativeTtl is -1 and nothing is kept.
    if (parsed.answers().empty() && parsed.negativeTtl() > 0) {
      mCache.cacheNegative(query.name, query.type, static_cast<uint32_t>(parsed.negativeTtl()),
                           now);
    }
  } else {
    mCache.updateCache(query.name, query.type, result.records, now);
  }
  deliver(query.handler, std::move(result));
}

void DnsStub::deliver(DnsQueryHandler* handler, DnsQueryResult result) {
  // Only queues. Calling the handler here would re-enter it from within its own lookup call.
  mReady.push_back(Ready{handler, std::move(result)});
}

void DnsStub::process() {
  VLTO_DCHECK_RUN_ON(&mStackThread);
  // Commands go first so that new settings apply to this pass. Delivery goes last so that answers
  // which c-ares just produced go out at once.
  runCommands();
  mDns.process();
  deliverReady();
}

unsigned DnsStub::getTimeTillNextProcessMS(unsigned maxMs) const {
  VLTO_DCHECK_RUN_ON(&mStackThread);
  // Undelivered results or commands must not wait for a socket or time-out, so the caller is told
  // not to sleep.
  if (!mReady.empty() || mCommands.messageAvailable()) {
    return 0;
  }
  return mDns.getTimeTillNextProcessMS(maxMs);
}

// Both run on every pass of the stack thread, nearly always with nothing to
// do: an empty queue costs no deque.
void DnsStub::runCommands() {
  if (!mCommands.messageAvailable()) {
    return;
  }
  Fifo<Command>::Messages commands;
  mCommands.getMultiple(commands);
  for (const std::unique_ptr<Command>& command : commands) {
    command->execute();
  }
}

void DnsStub::deliverReady() {
  if (mReady.empty()) {
    return;
  }
  // Results that handlers cause while being told wait for the next round.
  std::deque<Ready> ready;
  // Handlers may call lookup, which appends to mReady. Looping over mReady itself would then use
  // invalid iterators, and could go on without end.
  ready.swap(mReady);
  for (Ready& entry : ready) {
    entry.handler->onDnsResult(entry.result);
  }
}

void DnsStub::queueCommand(std::unique_ptr<Command> command) {
  mCommands.add(std::move(command));
}

void DnsStub::setDnsSrvEnabled(bool enabled) {
  queueCommand(std::make_unique<SetDnsSrvEnabledCommand>(*this, enabled));
}

void DnsStub::reloadDnsServers(AsyncProcessHandler* handler, NameserverList&& servers) {
  queueCommand(std::make_unique<ReloadDnsServersCommand>(*this, handler, std::move(servers)));
}

void DnsStub::clearDnsCache() {
  queueCommand(std::make_unique<FunctionCommand>(*this, &DnsStub::doClearDnsCache));
}

void DnsStub::logDnsCache() {
  queueCommand(std::make_unique<FunctionCommand>(*this, &DnsStub::doLogDnsCache));
}

void DnsStub::doLogDnsCache() {
  VLTO_DCHECK_RUN_ON(&mStackThread);
  std::ostringstream text;
  mCache.logCache(text);
  InfoLog(<< "DNS cache:\n" << text.str());
}

void DnsStub::doReloadDnsServers(AsyncProcessHandler* handler, NameserverList& servers) {
  VLTO_DCHECK_RUN_ON(&mStackThread);
  // An explicit list always counts as a change, even if it equals the current one; the system
  // configuration is checked only for an empty list.
  const bool changed = !servers.empty() || mDns.checkDnsChange();
  DebugLog(<< "doReloadDnsServers changed:" << (changed ? 1 : 0));
  // On failure the resolver logs it and keeps the servers it has; the
  // records then still come from those servers, so the cache stays too.
  if (changed && mDns.init(servers, aresOptions()) == ARES_SUCCESS) {
    mCache.clear();
    ++mServersGeneration;
  }
  // Told in every case, also when nothing changed or the new servers could not be set up.
  if (handler != nullptr) {
    handler->handleProcessNotification();
  }
}

}  // namespace resip
