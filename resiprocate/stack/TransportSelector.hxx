#pragma once

#include <map>
#include <memory>
#include <vector>

#include "rutil/Data.hxx"
#include "rutil/Fifo.hxx"
#include "stack/Transport.hxx"
#include "stack/Tuple.hxx"

namespace resip {

class FdPollGrp;
class SipMessage;
class Uri;

// Owns the stack's transports and decides, for every outgoing message, the
// transport, the destination and the local address that goes into an empty
// Via sent-by or Contact. Stack thread, except addTransport (any thread: the
// transport is queued to the stack thread).
class TransportSelector {
 public:
  TransportSelector() = default;
  ~TransportSelector();
  TransportSelector(const TransportSelector&) = delete;
  TransportSelector& operator=(const TransportSelector&) = delete;

  // Any thread. The transport joins the stack thread's set on its next pass.
  void addTransport(std::unique_ptr<Transport> transport);
  void setPollGrp(FdPollGrp* pollGrp);
  // Takes in queued transports, then runs every transport's processing.
  void process();
  bool hasDataToSend() const;

  // Targets of a request's next hop (the first Route when it loose-routes,
  // else the request URI). Resolves numeric hosts and "localhost"; a name
  // needs the DNS resolver, and gives no target here.
  std::vector<Tuple> dnsResolve(const SipMessage& request) const;
  static std::vector<Tuple> resolveUri(const Uri& uri);

  // Fills an empty Via sent-by (with rport) and empty Contact hosts of a
  // request, encodes the message and queues it on the transport. The
  // destination (transport key set) and the bytes come back for
  // retransmissions. False when no transport can reach the target.
  bool transmit(SipMessage& msg, const Tuple& target, Tuple& destination, Data& bytes,
                const Data& transactionId);
  // Sends the same bytes again.
  bool retransmit(const Tuple& destination, const Data& bytes, const Data& transactionId);

  Transport* findTransport(TransportKey key) const;
  // A transport for the destination's type and IP version (its key when set).
  Transport* findTransportByDest(const Tuple& destination) const;
  const std::vector<std::unique_ptr<Transport>>& getTransports() const { return mTransports; }

  // Closes every connection of one transport, or of every non-UDP transport.
  void closeTcpConnTransport(TransportKey key);
  void closeAllTcpTlsConn();
  // The transport leaves the selector and is deleted.
  void removeTransport(TransportKey key);

  // The local address through which the host reaches destination (a
  // connected UDP socket's address; no packet is sent).
  static bool determineSourceInterface(const Tuple& destination, Tuple& source);

 private:
  void processTransportQueue();
  void fillRequestAddresses(SipMessage& request, const Transport& transport, const Tuple& target);

  FdPollGrp* mPollGrp = nullptr;
  Fifo<Transport> mTransportQueue;
  std::vector<std::unique_ptr<Transport>> mTransports;  // stack thread
};

}  // namespace resip
