/*
 * Wires transports, the transaction layer, the DNS resolver and delayed application messages into
 * one SIP stack, and keeps the set of host and port names the stack answers for. Calls from the
 * application mostly prepare their data on the calling thread and pass it to the transaction
 * controller or the selector of transaction users, while processTimers does the periodic work on
 * the stack thread. Adding a transport also records its aliases, which isMyDomain consults and
 * removeTransport takes back. Three separate mutexes guard the connection limits, the aliases and
 * the delayed posts, so callers of one group do not hold up the others.
 */
#include "stack/SipStack.hxx"

#include <algorithm>

#include "rutil/DnsUtil.hxx"
#include "rutil/Logger.hxx"
#include "stack/InternalTransport.hxx"
#include "stack/Security.hxx"
#include "stack/SipMessage.hxx"
#include "stack/SourceInterfaceCompletion.hxx"
#include "stack/TcpTransport.hxx"
#include "stack/TlsTransport.hxx"
#include "stack/TransactionUser.hxx"
#include "stack/UdpTransport.hxx"

namespace resip {

namespace {

DnsStub::NameserverList toNameservers(const std::vector<GenericIPAddress>& servers) {
  DnsStub::NameserverList list;
  for (const GenericIPAddress& server : servers) {
    list.push_back(DnsNameServer::fromSockaddr(server.address()));
  }
  return list;
}

// Builds the one spelling under which aliases are stored, looked up and erased, so host names
// compare without regard to case: "Example.COM" with port 5060 becomes "example.com:5060". Any new
// access to mDomains has to go through it.
Data aliasKey(const Data& domain, int port) {
  Data key(domain);
  key.lowercase();
  return key + ":" + Data(port);
}

// The transaction layer reads the CSeq method of every response (the
// response to a CANCEL has a transaction of its own). A CSeq that does not
// parse is left to the transaction layer, which drops the response.
void parseCSeqAhead(const SipMessage& response) {
  try {
    // The returned header is dropped on purpose, as the call is made only to have the parse done
    // here. The catch keeps a malformed CSeq from throwing into the caller of send.
    response.parseHeader(h_CSeq);
  } catch (const BaseException&) {
    return;
  }
}

}  // namespace

SipStack::SipStack(BaseSecurity* security, FdPollGrp& pollGrp, AsyncProcessHandler* interruptor,
                   const std::vector<GenericIPAddress>& nameServers)
    : mSecurity(security),
      mPollGrp(pollGrp),
      mInterruptor(interruptor),
      mDnsStub(std::make_unique<DnsStub>(toNameservers(nameServers), DnsStub::Config(), interruptor,
                                         pollGrp)),
      mDnsInterface(std::make_unique<DnsInterface>(*mDnsStub)),
      mTuFifo(0, 0),
      mTuSelector(mTuFifo),
      mTransactionController(mTuSelector, *mDnsInterface, interruptor),
      mAppTimers(mTuSelector) {
  mTransactionController.transportSelector().setPollGrp(&mPollGrp);
}

SipStack::SipStack(std::unique_ptr<BaseSecurity> security, FdPollGrp& pollGrp,
                   AsyncProcessHandler* interruptor,
                   const std::vector<GenericIPAddress>& nameServers)
    : SipStack(security.get(), pollGrp, interruptor, nameServers) {
  // Ownership moves only after the delegated constructor has run with the raw pointer. If that
  // constructor throws, the parameter still owns the store and frees it.
  mOwnedSecurity = std::move(security);
}

// Members are destroyed in reverse order of declaration: the delayed posts and transactions go
// before the selector, queue and resolver they refer to, and a security store the stack owns goes
// last.
SipStack::~SipStack() = default;

void SipStack::tryBindPort(TransportType protocol, int& port, IpVersion version,
                           const Data& ipInterface, const Data& /*sipDomainname*/,
                           unsigned /*transportFlags*/) {
  if (protocol == TCP || protocol == TLS) {
    InternalTransport::tryBindPort(port, version, ipInterface);
  }
}

void SipStack::setConnectionLimits(const ConnectionLimits& limits) {
  vlto_rtc::MutexLock lock(mLimitsMutex);
  mConnectionLimits = limits;
}

ConnectionLimits SipStack::getConnectionLimits() const {
  vlto_rtc::MutexLock lock(mLimitsMutex);
  return mConnectionLimits;
}

void SipStack::loadTlsMaterial(const Data& domain, const Data& certificateFilename,
                               const Data& privateKeyFilename, const Data& passPhrase) {
  // Material is filed under a domain, so without one nothing is loaded. The certificate and the
  // key are independent of each other: either file name may be empty and the other is still read.
  if (domain.empty()) {
    return;
  }
  if (!certificateFilename.empty()) {
    mSecurity->addDomainCertPEM(domain, Security::readIntoData(certificateFilename));
  }
  if (!privateKeyFilename.empty()) {
    mSecurity->addDomainPrivateKeyPEM(domain, Security::readIntoData(privateKeyFilename),
                                      passPhrase);
  }
}

std::unique_ptr<Transport> SipStack::makeTransport(TransportType protocol, int port,
                                                   IpVersion version, const Data& ipInterface,
                                                   const Data& sipDomainname,
                                                   BaseSecurity::SSLType sslType,
                                                   unsigned transportFlags) {
  // Transports of all kinds get this same queue, which is how what they receive reaches the
  // transaction layer's state machine.
  Fifo<TransactionMessage>& fifo = mTransactionController.getStateMachineFifo();
  switch (protocol) {
    case UDP:
      return std::make_unique<UdpTransport>(fifo, port, version, ipInterface, transportFlags);
    case TCP: {
      auto tcp = std::make_unique<TcpTransport>(fifo, port, version, ipInterface, transportFlags);
      tcp->setConnectionLimits(getConnectionLimits());
      return tcp;
    }
    case TLS: {
      if (mSecurity == nullptr) {
        throw Transport::Exception("TLS transport without security", __FILE__, __LINE__);
      }
      auto tls = std::make_unique<TlsTransport>(fifo, port, version, ipInterface, *mSecurity,
                                                sipDomainname, sslType, transportFlags);
      tls->setConnectionLimits(getConnectionLimits());
      return tls;
    }
    default:
      throw Transport::Exception("Unsupported transport " + toData(protocol), __FILE__, __LINE__);
  }
}

Transport* SipStack::addTransport(TransportType protocol, int port, IpVersion version,
                                  StunSetting /*stun*/, const Data& ipInterface,
                                  const Data& sipDomainname, const Data& privateKeyPassPhrase,
                                  BaseSecurity::SSLType sslType, unsigned transportFlags,
                                  const Data& certificateFilename, const Data& privateKeyFilename,
                                  BaseSecurity::TlsClientVerificationMode /*cvm*/,
                                  bool /*useEmailAsSIP*/, TransportKey transportKey) {
  // The material has to be in the security store before the TLS transport is built from it.
  // Without a store this step is skipped and makeTransport throws.
  if (protocol == TLS && mSecurity != nullptr) {
    loadTlsMaterial(sipDomainname, certificateFilename, privateKeyFilename, privateKeyPassPhrase);
  }
  std::unique_ptr<Transport> transport =
      makeTransport(protocol, port, version, ipInterface, sipDomainname, sslType, transportFlags);
  // The key must be set before addAliases, which reads it back from the transport to file the
  // aliases. Since makeTransport comes first, a transport that fails to construct leaves no
  // aliases behind.
  transport->setKey(transportKey);
  addAliases(*transport);
  if (!sipDomainname.empty()) {
    addAliasFor(transportKey, sipDomainname, transport->port());
  }
  // The raw pointer is taken before the move, which leaves the local unique_ptr empty.
  Transport* added = transport.get();
  mTransactionController.transportSelector().addTransport(std::move(transport));
  if (mInterruptor != nullptr) {
    mInterruptor->handleProcessNotification();
  }
  return added;
}

void SipStack::addAliases(const Transport& transport) {
  const TransportKey key = transport.getKey();
  // A transport bound to a named interface answers for that interface alone. Otherwise it gets the
  // address of each local interface, the host name, the loopback address of its IP version and
  // "localhost", all with the transport's own port.
  if (!transport.interfaceName().empty()) {
    addAliasFor(key, transport.interfaceName(), transport.port());
    return;
  }
  for (const auto& entry : DnsUtil::getInterfaces()) {
    addAliasFor(key, entry.second, transport.port());
  }
  addAliasFor(key, DnsUtil::getLocalHostName(), transport.port());
  addAliasFor(key, transport.ipVersion() == V6 ? "::1" : "127.0.0.1", transport.port());
  addAliasFor(key, "localhost", transport.port());
}

void SipStack::addAliasFor(TransportKey key, const Data& domain, int port) {
  vlto_rtc::MutexLock lock(mAliasMutex);
  DebugLog(<< "Adding domain alias: " << domain << ":" << port);
  // Both containers change under one lock and receive the same key, so each entry listed for a
  // transport has its own instance in mDomains. removeAliasesOf depends on that pairing.
  mDomains.insert(aliasKey(domain, port));
  mTransportAliases[key].push_back(aliasKey(domain, port));
}

void SipStack::addAlias(const Data& domain, int port) {
  vlto_rtc::MutexLock lock(mAliasMutex);
  DebugLog(<< "Adding domain alias: " << domain << ":" << port);
  // No transport key is recorded here, so this instance stays when transports are removed, even if
  // one of them brought the same name.
  mDomains.insert(aliasKey(domain, port));
}

bool SipStack::isMyDomain(const Data& domain, int port) const {
  vlto_rtc::MutexLock lock(mAliasMutex);
  if (port != 0) {
    return mDomains.count(aliasKey(domain, port)) != 0;
  }
  // For port 0 the key "example.com:0" loses its last character and becomes the prefix
  // "example.com:". Keeping the colon stops "example.com" from matching "example.com.au:5060".
  // Keys with the prefix sort together from lower_bound on, so checking the first one is enough.
  const Data prefix = aliasKey(domain, 0).substr(0, aliasKey(domain, 0).size() - 1);
  const auto it = mDomains.lower_bound(prefix);
  return it != mDomains.end() && it->prefix(prefix);
}

void SipStack::send(const SipMessage& msg, TransactionUser* tu) {
  // Sends a copy, so the caller keeps its message and may change or reuse it afterwards.
  send(std::make_unique<SipMessage>(msg), tu);
}

void SipStack::send(std::unique_ptr<SipMessage> msg, TransactionUser* tu) {
  msg->setTransactionUser(tu);
  // A response goes out as the transaction user built it: its bytes, and
  // the transaction id and method that find its transaction, are made on
  // the caller's thread. A request's Via waits for the transport.
  if (msg->isResponse()) {
    msg->encodeAhead();
    msg->getTransactionId();
    parseCSeqAhead(*msg);
  }
  mTransactionController.send(std::move(msg));
}

void SipStack::sendKeepAlive(const Tuple& destination) {
  mTransactionController.sendKeepAlive(destination);
}

void SipStack::post(std::unique_ptr<ApplicationMessage> msg) {
  mTuSelector.add(std::move(msg), TimeLimitFifo<Message>::InternalElement);
}

void SipStack::post(const ApplicationMessage& msg) {
  post(std::unique_ptr<ApplicationMessage>(static_cast<ApplicationMessage*>(msg.clone())));
}

TimerId SipStack::postMS(const ApplicationMessage& msg, unsigned ms, TransactionUser* tu) {
  std::unique_ptr<Message> copy(msg.clone());
  // A message whose clone is null cannot be kept for later, so nothing is queued and the caller
  // gets a default TimerId.
  if (!copy) {
    WarningLog(<< "A delayed post needs a message that can be copied: " << msg.brief());
    return TimerId();
  }
  if (tu != nullptr) {
    copy->setTransactionUser(tu);
  }
  TimerId id;
  {
    // The lock ends with this block, before the wake-up below, so the stack thread does not wake
    // only to wait for it. The wake-up matters because that thread may be sleeping on a timeout
    // worked out before this timer existed.
    vlto_rtc::MutexLock lock(mAppTimerMutex);
    id = mAppTimers.add(std::move(copy), ms);
  }
  if (mInterruptor != nullptr) {
    mInterruptor->handleProcessNotification();
  }
  return id;
}

void SipStack::cancelPostMS(TimerId id) {
  vlto_rtc::MutexLock lock(mAppTimerMutex);
  mAppTimers.cancel(id);
}

void SipStack::registerTransactionUser(TransactionUser& tu) {
  mTuSelector.registerTransactionUser(tu);
}

void SipStack::requestTransactionUserShutdown(TransactionUser& tu) {
  mTuSelector.requestTransactionUserShutdown(tu);
}

void SipStack::unregisterTransactionUser(TransactionUser& tu) {
  mTuSelector.unregisterTransactionUser(tu);
}

void SipStack::processTimers() {
  VLTO_DCHECK_RUN_ON(&mStackThread);
  mDnsStub->process();
  mTransactionController.process();
  // Taken only for the last step, so postMS and cancelPostMS on other threads wait while due posts
  // are delivered, but not during the DNS and transaction work.
  vlto_rtc::MutexLock lock(mAppTimerMutex);
  mAppTimers.process();
}

uint32_t SipStack::getTimeTillNextProcessMS() {
  VLTO_DCHECK_RUN_ON(&mStackThread);
  const uint32_t transactions = mTransactionController.getTimeTillNextProcessMS();
  vlto_rtc::MutexLock lock(mAppTimerMutex);
  // The nearer of the two deadlines is passed to the resolver, which has the final say: with
  // transactions due in 500 ms and a delayed post in 200 ms, it is given 200.
  return mDnsStub->getTimeTillNextProcessMS(std::min(transactions, mAppTimers.msTillNextTimer()));
}

void SipStack::setDnsSrvEnabled(bool enabled) {
  mDnsStub->setDnsSrvEnabled(enabled);
}

void SipStack::reloadDnsServers(AsyncProcessHandler* handler,
                                std::vector<GenericIPAddress>&& servers) {
  mDnsStub->reloadDnsServers(handler, toNameservers(servers));
  // The list was converted rather than moved from, so the caller's vector is emptied here to
  // honour the handover.
  servers.clear();
}

void SipStack::clearDnsCache() {
  mDnsStub->clearDnsCache();
}

void SipStack::logDnsCache() {
  mDnsStub->logDnsCache();
}

void SipStack::shutdown() {
  // exchange returns the previous value, so exactly one caller gets past this line, even when
  // several threads ask at once.
  if (mShuttingDown.exchange(true)) {
    return;
  }
  mTransactionController.shutdown();
  if (mInterruptor != nullptr) {
    mInterruptor->handleProcessNotification();
  }
}

void SipStack::closeAllTcpTlsConn() {
  mTransactionController.closeAllTcpTlsConn();
}

void SipStack::closeTcpConnTransport(TransportKey key, std::unique_ptr<Message> completion) {
  mTransactionController.closeTcpConnTransport(key, std::move(completion));
}

void SipStack::removeTransport(TransportKey key, std::unique_ptr<Message> completion) {
  // The aliases go at once on the calling thread, so isMyDomain may stop matching before the stack
  // thread has deleted the transport.
  if (!removeAliasesOf(key)) {
    WarningLog(<< "removeTransport: could not find transport specified by transportKey=" << key);
  }
  // Queued even then: whoever waits for the completion must get it.
  mTransactionController.removeTransport(key, std::move(completion));
}

bool SipStack::removeAliasesOf(TransportKey key) {
  vlto_rtc::MutexLock lock(mAliasMutex);
  const auto added = mTransportAliases.find(key);
  if (added == mTransportAliases.end()) {
    return false;
  }
  for (const Data& alias : added->second) {
    DebugLog(<< "Removing domain alias: " << alias);
    // Erasing through the iterator removes a single instance, where erasing by value would remove
    // all equal ones. If a UDP and a TCP transport both brought "localhost:5060", removing one
    // leaves the other's alias in place.
    mDomains.erase(mDomains.find(alias));
  }
  mTransportAliases.erase(added);
  return true;
}

void SipStack::determineSourceInterface(std::unique_ptr<SourceInterfaceCompletion> completion) {
  mTransactionController.determineSourceInterface(std::move(completion));
}

}  // namespace resip
