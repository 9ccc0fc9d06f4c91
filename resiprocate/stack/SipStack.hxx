#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "rutil/AsyncProcessHandler.hxx"
#include "rutil/Data.hxx"
#include "rutil/FdPollGrp.hxx"
#include "rutil/TimeLimitFifo.hxx"
#include "stack/ApplicationMessage.hxx"
#include "stack/BaseSecurity.hxx"
#include "stack/ConnectionLimits.hxx"
#include "stack/DnsInterface.hxx"
#include "stack/GenericIPAddress.hxx"
#include "stack/TimerQueue.hxx"
#include "stack/TransactionController.hxx"
#include "stack/Transport.hxx"
#include "stack/TuSelector.hxx"
#include "velto/vlto_rtc/mutex.h"
#include "velto/vlto_rtc/thread_checker.h"

namespace resip {

class SipMessage;
class SourceInterfaceCompletion;
class TransactionUser;

// The SIP stack: transports, transactions and the queues to its transaction
// users. Its work runs on one thread (EventStackThread), which waits on the
// poll group and calls processTimers. send, post, postMS, addTransport and
// the registration of transaction users may be called from any thread: they
// queue and wake the stack thread through the interruptor.
class SipStack {
 public:
  enum StunSetting { StunDisabled, StunEnabled };

  // security (may be null: no TLS), pollGrp and interruptor are not owned and
  // outlive the stack.
  // nameServers: the DNS servers to ask (empty: the system's).
  SipStack(BaseSecurity* security, FdPollGrp& pollGrp, AsyncProcessHandler* interruptor,
           const std::vector<GenericIPAddress>& nameServers = {});
  // The same with a security store the stack takes over, as the user agent
  // builds it.
  SipStack(std::unique_ptr<BaseSecurity> security, FdPollGrp& pollGrp,
           AsyncProcessHandler* interruptor, const std::vector<GenericIPAddress>& nameServers = {});
  ~SipStack();
  SipStack(const SipStack&) = delete;
  SipStack& operator=(const SipStack&) = delete;

  // Makes and binds a transport and hands it to the stack thread; the stack
  // owns it, the pointer stays valid until it is removed. transportKey names
  // the transport in notices and requests (0: none). Throws
  // Transport::Exception when the port cannot be used and
  // BaseSecurity::Exception for TLS material that does not load.
  Transport* addTransport(TransportType protocol, int port = 0, IpVersion version = V4,
                          StunSetting stun = StunDisabled, const Data& ipInterface = Data::Empty,
                          const Data& sipDomainname = Data::Empty,
                          const Data& privateKeyPassPhrase = Data::Empty,
                          BaseSecurity::SSLType sslType = BaseSecurity::SSLv23,
                          unsigned transportFlags = 0,
                          const Data& certificateFilename = Data::Empty,
                          const Data& privateKeyFilename = Data::Empty,
                          BaseSecurity::TlsClientVerificationMode cvm = BaseSecurity::None,
                          bool useEmailAsSIP = false, TransportKey transportKey = 0);
  // Any thread: the limits of the TCP and TLS transports added from now on
  // (see ConnectionLimits; those added before keep theirs).
  void setConnectionLimits(const ConnectionLimits& limits);
  ConnectionLimits getConnectionLimits() const;
  // Any thread: how long a new request from the wire may wait in its socket
  // and the stack's queue before it is answered 503 with Retry-After
  // instead (see TransactionController::setMaxQueueTimeMs).
  void setMaxQueueTimeMs(uint32_t ms) { mTransactionController.setMaxQueueTimeMs(ms); }
  // Moves port past ports in use for TCP and TLS (see
  // InternalTransport::tryBindPort); other protocols leave it alone. The
  // domain and flags are accepted for symmetry with addTransport. Any thread.
  static void tryBindPort(TransportType protocol, int& port, IpVersion version,
                          const Data& ipInterface, const Data& sipDomainname,
                          unsigned transportFlags);

  // Any thread: a request or response of a transaction user (null: the
  // stack's own queue) goes out through the transaction layer.
  void send(const SipMessage& msg, TransactionUser* tu = nullptr);
  void send(std::unique_ptr<SipMessage> msg, TransactionUser* tu = nullptr);
  // Any thread: a CRLFCRLF keep-alive ping (RFC 5626 section 4.4.1) to the
  // destination, on the stream connection its flow key or address names (a
  // received message's source names its flow). No connection is opened for a
  // ping: without one it is only logged. Over UDP the bytes go out as a
  // datagram. The pong on a stream reaches the transaction users registered
  // for them as a KeepAlivePong.
  void sendKeepAlive(const Tuple& destination);
  // Any thread: to the message's transaction user at once, or after ms.
  void post(std::unique_ptr<ApplicationMessage> msg);
  void post(const ApplicationMessage& msg);
  // Returns what names the delayed post for cancelPostMS.
  TimerId postMS(const ApplicationMessage& msg, unsigned ms, TransactionUser* tu = nullptr);
  // Any thread: the delayed post is dropped unless it went out already.
  void cancelPostMS(TimerId id);

  // Any thread. The TU is not owned and stays alive until unregistered.
  void registerTransactionUser(TransactionUser& tu);
  void requestTransactionUserShutdown(TransactionUser& tu);
  void unregisterTransactionUser(TransactionUser& tu);

  // Domains (host and port) this stack answers for; port 0 matches any port.
  void addAlias(const Data& domain, int port);
  bool isMyDomain(const Data& domain, int port) const;

  // Stack thread: one pass over transports, transactions and timers.
  void processTimers();
  // Milliseconds until processTimers has work.
  uint32_t getTimeTillNextProcessMS();

  // Any thread: closes every connection of every non-UDP transport.
  void closeAllTcpTlsConn();
  // Any thread: closes every connection of the transport with the key; the
  // completion (may be null) then goes to the transaction user it names,
  // also when no transport has the key.
  void closeTcpConnTransport(TransportKey key, std::unique_ptr<Message> completion);
  // Any thread: removes the transport with the key and the domain aliases it
  // brought; once the stack thread has deleted it, the completion (may be
  // null) goes to the transaction user it names. Every removal completes on
  // the stack thread, also one for an unknown key (logged) and one asked for
  // before the stack thread runs.
  void removeTransport(TransportKey key, std::unique_ptr<Message> completion = nullptr);
  // Any thread: finds the local address through which the completion's
  // transport reaches its target and posts the completion with it; nothing
  // is posted when no target can be reached (see DetermineSourceInterface).
  void determineSourceInterface(std::unique_ptr<SourceInterfaceCompletion> completion);
  // Any thread: the orderly shutdown. New requests are refused (the TU gets
  // 503), the transactions under way end or time out, and then every TU
  // gets a ShutdownMessage. The stack thread keeps running meanwhile.
  void shutdown();
  bool isShuttingDown() const { return mShuttingDown; }

  // Any thread: SRV lookups on or off, from the stack thread's next pass.
  void setDnsSrvEnabled(bool enabled);
  // Any thread: re-initialises the resolver with servers (taken over; empty:
  // the system's, only when they changed) on the stack thread, then tells
  // handler (not owned, may be null) there.
  void reloadDnsServers(AsyncProcessHandler* handler, std::vector<GenericIPAddress>&& servers);
  // Any thread.
  void clearDnsCache();
  void logDnsCache();
  // Stack thread.
  DnsStub& getDnsStub() { return *mDnsStub; }
  DnsInterface& getDnsInterface() { return *mDnsInterface; }

  FdPollGrp& getPollGrp() { return mPollGrp; }
  BaseSecurity* getSecurity() const { return mSecurity; }
  // The queue of messages no transaction user took.
  TimeLimitFifo<Message>& getTuFifo() { return mTuFifo; }
  TransactionController& getTransactionController() { return mTransactionController; }

 private:
  std::unique_ptr<Transport> makeTransport(TransportType protocol, int port, IpVersion version,
                                           const Data& ipInterface, const Data& sipDomainname,
                                           BaseSecurity::SSLType sslType, unsigned transportFlags);
  void loadTlsMaterial(const Data& domain, const Data& certificateFilename,
                       const Data& privateKeyFilename, const Data& passPhrase);
  void addAliases(const Transport& transport);
  void addAliasFor(TransportKey key, const Data& domain, int port);
  // False when no transport was added under the key.
  bool removeAliasesOf(TransportKey key) VLTO_EXCLUDES(mAliasMutex);

  std::unique_ptr<BaseSecurity> mOwnedSecurity;
  BaseSecurity* mSecurity;
  FdPollGrp& mPollGrp;
  AsyncProcessHandler* mInterruptor;
  // Before the transactions, which may hold DNS results: the resolver goes
  // last.
  std::unique_ptr<DnsStub> mDnsStub;
  std::unique_ptr<DnsInterface> mDnsInterface;
  TimeLimitFifo<Message> mTuFifo;
  TuSelector mTuSelector;
  TransactionController mTransactionController;
  vlto_rtc::Mutex mAppTimerMutex;
  TuSelectorTimerQueue mAppTimers VLTO_GUARDED_BY(mAppTimerMutex);
  mutable vlto_rtc::Mutex mLimitsMutex;
  ConnectionLimits mConnectionLimits VLTO_GUARDED_BY(mLimitsMutex);
  mutable vlto_rtc::Mutex mAliasMutex;
  // "host:port" in lower case, once per transport that added it.
  std::multiset<Data> mDomains VLTO_GUARDED_BY(mAliasMutex);
  // The aliases each added transport brought, by transport key.
  std::map<TransportKey, std::vector<Data>> mTransportAliases VLTO_GUARDED_BY(mAliasMutex);
  std::atomic<bool> mShuttingDown{false};
  // The stack thread, bound by its first pass.
  vlto_rtc::ThreadChecker mStackThread;
};

}  // namespace resip
