#pragma once

#include <atomic>
#include <memory>
#include <unordered_map>
#include <vector>

#include "rutil/Data.hxx"
#include "rutil/Fifo.hxx"
#include "stack/Transport.hxx"
#include "stack/Tuple.hxx"
#include "velto/vlto_rtc/mutex.h"
#include "velto/vlto_rtc/thread_checker.h"

namespace resip {

class DnsInterface;
class FdPollGrp;
class OverloadGate;
class RemoveTransport;
class SipMessage;
class TransportThread;
class TuSelector;
class Uri;

// Owns the stack's transports and decides, for every outgoing message, the
// transport, the destination and the local address that goes into an empty
// Via sent-by or Contact. Stack thread, except addTransport (any thread: the
// transport is queued to the stack thread).
class TransportSelector {
 public:
  // tuSelector (not owned, outlives the selector) takes the completions of
  // transport removals. dns (not owned, outlives the selector) learns which
  // transports the stack has, so it offers only targets they can reach.
  TransportSelector(TuSelector& tuSelector, DnsInterface& dns);
  ~TransportSelector();
  TransportSelector(const TransportSelector&) = delete;
  TransportSelector& operator=(const TransportSelector&) = delete;

  // Any thread. The transport joins the stack thread's set on its next pass;
  // one that runs its own thread starts it here, so that the thread takes
  // the caller's CPUs rather than the stack thread's.
  void addTransport(std::unique_ptr<Transport> transport);
  // The gate every transport screens what it receives with (not owned,
  // outlives the selector); set before the first transport is taken on.
  void setOverloadGate(OverloadGate* gate) { mOverloadGate = gate; }
  // Whether a transport with a thread of its own was ever added.
  bool hasOwnThreads() const { return mHasOwnThreads; }
  void setPollGrp(FdPollGrp* pollGrp);
  // Takes in queued transports, then runs every transport's processing.
  void process();
  bool hasDataToSend() const;
  // Milliseconds until a transport has work of its own (a deadline).
  uint32_t getTimeTillNextProcessMS() const;

  // The URI whose host is a request's next hop: the first Route when it
  // loose-routes, else the request URI.
  static const Uri& nextHopUri(const SipMessage& request);
  DnsInterface& dnsInterface() { return mDns; }

  // Fills an empty Via sent-by (with rport) and empty Contact hosts of a
  // request, encodes the message and queues it on the transport. The
  // destination (transport key set) and the bytes come back for
  // retransmissions. False when no transport can reach the target.
  bool transmit(SipMessage& msg, const Tuple& target, Tuple& destination, Data& bytes,
                const Data& transactionId);
  // The same for a message that is not sent again: its bytes move into the
  // send rather than being copied for retransmissions.
  bool transmitOnce(SipMessage& msg, const Tuple& target, Tuple& destination,
                    const Data& transactionId);
  // Queues a CRLFCRLF keep-alive ping for the destination on the transport
  // that serves it (its transport key, else its type and IP version). A
  // stream transport writes it only on an existing connection.
  void sendKeepAlive(const Tuple& destination);
  // Sends the same bytes again.
  bool retransmit(const Tuple& destination, const Data& bytes, const Data& transactionId);

  Transport* findTransport(TransportKey key) const;
  // A transport for the destination's type and IP version (its key when set).
  Transport* findTransportByDest(const Tuple& destination) const;
  const std::vector<std::unique_ptr<Transport>>& getTransports() const { return mTransports; }

  // Closes every connection of one transport, or of every non-UDP transport.
  void closeTcpConnTransport(TransportKey key);
  void closeAllTcpTlsConn();
  // The transport leaves the selector at once and is deleted on the next
  // pass (processTransportQueues), which then posts the request's completion
  // (request may be null). Every request completes on that pass, also one
  // that names no transport or the same key as an earlier one.
  void removeTransport(TransportKey key, std::unique_ptr<RemoveTransport> request);

  // The local address through which the host reaches destination for the
  // transport key (key 0: destination's own key), with the request's Via
  // sent-by port. One connected UDP routing socket per key and IP version,
  // kept for reuse; no packet is sent. Throws Transport::Exception when no
  // source can be found, so that nobody keeps an address the host may have
  // lost.
  Tuple determineSourceInterface(const SipMessage& msg, const Tuple& destination, TransportKey key);
  // The same, retried once with fresh routing sockets.
  Tuple determineSourceInterfaceWithRetry(const SipMessage& msg, const Tuple& destination,
                                          TransportKey key);
  // Forgets the routing sockets of key and of key 0.
  void dropTransportKey(TransportKey key);

 private:
  using RoutingSockets = std::unordered_map<TransportKey, Socket>;

  // Deletes the removed transports and completes the removals, then takes
  // in the transports queued by other threads.
  void processTransportQueues();
  void takeQueuedTransports();
  void startOwnThread(Transport& transport);
  // Ends the thread of a transport that runs its own (nothing for others),
  // or of all of them.
  void stopOwnThread(const Transport& transport);
  void stopOwnThreads();
  // On the thread that serves the transport.
  static void closeConnectionsOf(Transport& transport);
  void fillRequestAddresses(SipMessage& request, const Transport& transport, const Tuple& target);
  // transmit up to the send: the transport that takes the bytes, or null.
  Transport* encodeFor(SipMessage& msg, const Tuple& target, Tuple& destination, Data& bytes);
  Socket routingSocket(const Tuple& destination, TransportKey key);
  void deleteRoutingSocket(TransportKey key, RoutingSockets& sockets);
  static void closeRoutingSockets(RoutingSockets& sockets);

  TuSelector& mTuSelector;
  DnsInterface& mDns;
  FdPollGrp* mPollGrp = nullptr;
  OverloadGate* mOverloadGate = nullptr;
  Fifo<Transport> mTransportQueue;
  std::vector<std::unique_ptr<Transport>> mTransports;
  std::vector<std::unique_ptr<Transport>> mRemovedTransports;      // deleted on the next pass
  std::vector<std::unique_ptr<RemoveTransport>> mPendingRemovals;  // completed on the next pass
  RoutingSockets mRoutingSockets4;
  RoutingSockets mRoutingSockets6;
  // The stack thread, bound by the first pass.
  vlto_rtc::ThreadChecker mStackThread;
  std::atomic<bool> mHasOwnThreads{false};
  vlto_rtc::Mutex mOwnThreadsMutex;
  std::unordered_map<const Transport*, std::unique_ptr<TransportThread>> mOwnThreads
      VLTO_GUARDED_BY(mOwnThreadsMutex);
};

}  // namespace resip
