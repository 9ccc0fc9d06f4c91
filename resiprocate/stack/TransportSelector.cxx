/*
 * Chooses the transport for each outgoing message, completes the message's own addresses, encodes
 * it and hands the bytes to that transport. New transports arrive through a queue and join
 * mTransports on the stack thread, which also serves those without a thread of their own. A
 * request sent from a wildcard address learns its local address from a connected UDP socket,
 * cached by transport key and IP version. Removal takes two steps: the transport is shut down and
 * set aside at once, then destroyed on the next pass, after which its completion is posted.
 */
#include "stack/TransportSelector.hxx"

#include <errno.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "rutil/DnsUtil.hxx"
#include "rutil/Logger.hxx"
#include "stack/DnsInterface.hxx"
#include "stack/InternalTransport.hxx"
#include "stack/RemoveTransport.hxx"
#include "stack/SipMessage.hxx"
#include "stack/StatelessAnswer.hxx"
#include "stack/TransportThread.hxx"
#include "stack/TuSelector.hxx"

namespace resip {

namespace {

// The host as it goes into a Via or Contact. Bare: those headers put the
// brackets around an IPv6 reference themselves when they encode.
Data hostForHeader(const Tuple& address) {
  return address.presentationFormat();
}

// Null for a response as well as for a request without a Via, so callers must test the result.
const Via* topVia(const SipMessage& msg) {
  if (msg.isRequest() && msg.exists(h_Vias) && !msg.header(h_Vias).empty()) {
    return &msg.header(h_Vias).front();
  }
  return nullptr;
}

// The first address of the host for the IP version; the loopback address
// when the host has none.
Data firstInterface(IpVersion version) {
  DnsUtil::InterfaceList v4;
  DnsUtil::InterfaceList v6;
  DnsUtil::getLocalInterfaces(v4, v6);
  const DnsUtil::InterfaceList& list = version == V6 ? v6 : v4;
  if (!list.empty()) {
    return list.front().second;
  }
  return version == V6 ? "::1" : "127.0.0.1";
}

// RFC 3261 section 8.1.1.8: a request to a SIPS URI (the Request-URI or
// the top Route) needs a SIPS Contact.
bool isSecureRequest(const SipMessage& request) {
  if (isEqualNoCase(request.header(h_RequestLine).uri().scheme(), "sips")) {
    return true;
  }
  return request.exists(h_Routes) && !request.header(h_Routes).empty() &&
         isEqualNoCase(request.header(h_Routes).front().uri().scheme(), "sips");
}

// The Contact names the transport the request leaves on, so that requests
// routed to it (a registrar's INVITE) come back the same way. A SIPS URI
// implies TLS and takes no transport parameter (RFC 5630 section 3.1.3).
void fillContact(Uri& contact, const Tuple& local, TransportType type, bool sips) {
  // The sips case is tested first, so a SIPS contact gets no transport parameter whatever the
  // type. Otherwise TCP gives transport=tcp, and UDP, the default, adds nothing.
  contact.host() = hostForHeader(local);
  contact.port() = local.getPort();
  if (sips) {
    contact.scheme() = "sips";
  } else if (type != UDP) {
    contact.param(p_transport) = toDataLower(type);
  }
}

// The largest UDP payload over IPv4 and over IPv6 (no jumbograms).
size_t maxDatagramPayload(IpVersion version) {
  // Both limits start from the 16-bit length maximum of 65535. Over IPv6 the 8-byte UDP header
  // comes off, leaving 65527; over IPv4 the 20-byte IP header does too, leaving 65507.
  return version == V6 ? 65527 : 65507;
}

// RFC 3261 section 21.5.11: a response that cannot travel in a datagram
// becomes a 513, with all the Vias when they fit and the top one otherwise,
// so that at least the sender learns. False when not even that fits.
bool replaceByTooLarge(const SipMessage& response, IpVersion version, Data& bytes) {
  // The size is saved for the log lines because the loop overwrites bytes with each 513 it tries.
  const size_t tooLarge = bytes.size();
  for (StatelessAnswer::ViaCopy vias : {StatelessAnswer::AllVias, StatelessAnswer::TopViaOnly}) {
    bytes = StatelessAnswer::make(response, 513, "Message Too Large", vias)->toData();
    if (bytes.size() <= maxDatagramPayload(version)) {
      WarningLog(<< "A response of " << tooLarge
                 << " bytes does not fit in a datagram; sending 513 "
                 << "instead: " << response.brief());
      return true;
    }
  }
  ErrLog(<< "A response of " << tooLarge
         << " bytes does not fit in a datagram, nor does a 513: " << response.brief());
  // At this point bytes holds a 513 that is itself too large, so the caller must not send it.
  return false;
}

}  // namespace

TransportSelector::TransportSelector(TuSelector& tuSelector, DnsInterface& dns)
    : mTuSelector(tuSelector), mDns(dns) {}

TransportSelector::~TransportSelector() {
  // Queued transports are taken in first, so that they are torn down with the rest. The threads
  // must end before the transports are destroyed, because each thread works on a transport it does
  // not own. Taking the queue also registers types with mDns, which must therefore still exist
  // here.
  takeQueuedTransports();
  stopOwnThreads();
  mTransports.clear();
  mRemovedTransports.clear();
  closeRoutingSockets(mRoutingSockets4);
  closeRoutingSockets(mRoutingSockets6);
}

// A transport with its own thread starts work before the stack thread has it in mTransports. Its
// gate is therefore set before the thread starts. A transport without one gets its gate and poll
// group later, in takeQueuedTransports.
void TransportSelector::addTransport(std::unique_ptr<Transport> transport) {
  if (transport->hasOwnThread()) {
    if (!transport->isDatagram()) {
      transport->setOverloadGate(mOverloadGate);
    }
    mHasOwnThreads = true;
    startOwnThread(*transport);
  }
  // Moving the pointer leaves the Transport object where it is, so the thread's reference to it
  // stays valid.
  mTransportQueue.add(std::move(transport));
}

void TransportSelector::startOwnThread(Transport& transport) {
  auto thread = std::make_unique<TransportThread>(transport);
  thread->run();
  // The lock covers only the map, which is keyed by the transport's address. The thread is already
  // running by then.
  vlto_rtc::MutexLock lock(mOwnThreadsMutex);
  mOwnThreads[&transport] = std::move(thread);
}

void TransportSelector::stopOwnThread(const Transport& transport) {
  std::unique_ptr<TransportThread> thread;
  {
    vlto_rtc::MutexLock lock(mOwnThreadsMutex);
    const auto it = mOwnThreads.find(&transport);
    // A transport served by the stack thread has no entry, and there is nothing to stop.
    if (it == mOwnThreads.end()) {
      return;
    }
    thread = std::move(it->second);
    mOwnThreads.erase(it);
  }
  // The thread object is destroyed after the lock is released, so its shutdown does not hold up
  // others that need the map.
  thread.reset();
}

void TransportSelector::stopOwnThreads() {
  std::unordered_map<const Transport*, std::unique_ptr<TransportThread>> threads;
  {
    vlto_rtc::MutexLock lock(mOwnThreadsMutex);
    // The swap empties the map under the lock. The threads themselves end when the local map goes
    // out of scope, with the lock already released.
    threads.swap(mOwnThreads);
  }
}

// The stack thread serves the transports that have no thread of their own:
// their sockets are in its poll group, their sends and deadlines its work.
void TransportSelector::setPollGrp(FdPollGrp* pollGrp) {
  // The group is kept for transports that takeQueuedTransports picks up later.
  mPollGrp = pollGrp;
  for (auto& transport : mTransports) {
    if (!transport->hasOwnThread()) {
      transport->setPollGrp(pollGrp);
    }
  }
}

void TransportSelector::takeQueuedTransports() {
  // The loop runs until the queue yields null.
  while (std::unique_ptr<Transport> transport = mTransportQueue.getNext(0)) {
    if (!transport->hasOwnThread()) {
      transport->setPollGrp(mPollGrp);
      transport->setOverloadGate(mOverloadGate);
    }
    // Each transport is registered with the DNS layer once, as it joins mTransports, and
    // removeTransport makes the matching removal.
    mDns.addTransportType(transport->transport(), transport->ipVersion());
    mTransports.push_back(std::move(transport));
  }
}

void TransportSelector::process() {
  VLTO_DCHECK_RUN_ON(&mStackThread);
  // The queues come first, so that a transport added since the last pass is already processed in
  // this one.
  processTransportQueues();
  for (auto& transport : mTransports) {
    if (!transport->hasOwnThread()) {
      transport->process();
    }
  }
}

bool TransportSelector::hasDataToSend() const {
  for (const auto& transport : mTransports) {
    if (!transport->hasOwnThread() && transport->hasDataToSend()) {
      return true;
    }
  }
  // A transport still waiting in the queue counts as work, since it takes a process pass to pick
  // it up.
  return mTransportQueue.messageAvailable();
}

uint32_t TransportSelector::getTimeTillNextProcessMS() const {
  // UINT32_MAX stands for no deadline. With transports reporting UINT32_MAX, 200 and 50, the
  // result is 50.
  uint32_t ms = UINT32_MAX;
  for (const auto& transport : mTransports) {
    if (!transport->hasOwnThread()) {
      ms = std::min(ms, transport->getTimeTillNextProcessMS());
    }
  }
  return ms;
}

// The top Route wins over the Request-URI. The result refers into the request, so it is valid only
// while the request lives and that header is unchanged.
const Uri& TransportSelector::nextHopUri(const SipMessage& request) {
  if (request.exists(h_Routes) && !request.header(h_Routes).empty()) {
    return request.header(h_Routes).front().uri();
  }
  return request.header(h_RequestLine).uri();
}

Transport* TransportSelector::findTransport(TransportKey key) const {
  for (const auto& transport : mTransports) {
    // A transport that is shutting down is passed over, so nothing new is sent through it.
    if (transport->getKey() == key && !transport->isShuttingDown()) {
      return transport.get();
    }
  }
  return nullptr;
}

// A key of 0 names no transport. When the key is 0 or its transport is gone, the first live
// transport of the same type and IP version serves instead, in the order they were taken in.
Transport* TransportSelector::findTransportByDest(const Tuple& destination) const {
  if (destination.getTransportKey() != 0) {
    Transport* byKey = findTransport(destination.getTransportKey());
    if (byKey != nullptr) {
      return byKey;
    }
  }
  for (const auto& transport : mTransports) {
    if (transport->transport() == destination.getType() &&
        transport->ipVersion() == destination.ipVersion() && !transport->isShuttingDown()) {
      return transport.get();
    }
  }
  return nullptr;
}

Socket TransportSelector::routingSocket(const Tuple& destination, TransportKey key) {
  RoutingSockets& sockets = destination.ipVersion() == V6 ? mRoutingSockets6 : mRoutingSockets4;
  const auto it = sockets.find(key);
  // An entry holding INVALID_SOCKET counts as missing, so the next call opens a socket again and
  // replaces it.
  if (it != sockets.end() && it->second != INVALID_SOCKET) {
    return it->second;
  }
  DebugLog(<< (destination.ipVersion() == V6 ? "Created routing socket6 key:"
                                             : "Created routing socket4 key:")
           << key);
  const Socket fd = InternalTransport::socket(UDP, destination.ipVersion());
  sockets[key] = fd;
  return fd;
}

// Finds the local address the system would use towards the destination. Connecting a UDP socket
// sends no packet but makes the kernel choose a route, and getsockname then reads the address it
// chose. The socket is disconnected afterwards and stays cached. Any step that fails throws
// Transport::Exception.
Tuple TransportSelector::determineSourceInterface(const SipMessage& msg, const Tuple& destination,
                                                  TransportKey key) {
  if (key == 0) {
    key = destination.getTransportKey();
  }
  const Socket fd = routingSocket(destination, key);
  if (::connect(fd, &destination.getSockaddr(), destination.length()) != 0) {
    const int e = getErrno();
    Transport::error(e);
    ErrLog(<< "Unable to route to " << destination << "/" << key << " : [" << e << "] "
           << strerror(e));
    throw Transport::Exception("Connect - can't find source address for Via", __FILE__, __LINE__);
  }
  Tuple source(destination);
  // The IPv6 structure is the larger of the two, so this length also suffices for an IPv4 address.
  socklen_t length = sizeof(sockaddr_in6);
  if (getsockname(fd, &source.getMutableSockaddr(), &length) != 0) {
    const int e = getErrno();
    Transport::error(e);
    ErrLog(<< "Can't determine name of socket " << destination << "/" << key << ":" << strerror(e));
    throw Transport::Exception("Can't find source address for Via", __FILE__, __LINE__);
  }
  // The kernel may still report the wildcard address, which is of no use to a peer, so the host's
  // first address of that IP version replaces it.
  if (source.isAnyInterface()) {
    if (source.isV4()) {
      InfoLog(<< "Connected UDP failed to determine source address, use first address instaed.");
    }
    const Tuple first(firstInterface(source.ipVersion()), 0, source.ipVersion());
    source.setSockaddr(first.toGenericIPAddress());
  }
  // Disconnect so the socket can route to the next destination.
  sockaddr_storage unspecified{};
  unspecified.ss_family = AF_UNSPEC;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&unspecified), sizeof(unspecified)) != 0) {
    const int e = getErrno();
    // BSD-derived systems can report EAFNOSUPPORT although the socket has been disconnected, so
    // these two errors do not count as failures.
    if (e != EAFNOSUPPORT && e != EADDRNOTAVAIL) {
      Transport::error(e);
      ErrLog(<< "Can't disconnect socket :  " << strerror(e));
      throw Transport::Exception("Can't disconnect socket", __FILE__, __LINE__);
    }
  }
  const Via* via = topVia(msg);
  // The port getsockname gave belongs to the routing socket, not to a transport. The top Via's
  // sent-by port replaces it, or 0 when there is no such Via.
  source.setPort(via != nullptr ? via->sentPort() : 0);
  StackLog(<< "Looked up source for destination: " << destination << " -> " << source
           << " sent-by=" << (via != nullptr ? via->sentHost() : Data::Empty)
           << " sent-port=" << source.getPort());
  return source;
}

// Between the two attempts the routing sockets cached under key and under 0 are closed, so that
// the second opens new ones in their place. A second failure goes on to the caller.
Tuple TransportSelector::determineSourceInterfaceWithRetry(const SipMessage& msg,
                                                           const Tuple& destination,
                                                           TransportKey key) {
  try {
    return determineSourceInterface(msg, destination, key);
  } catch (const Transport::Exception&) {
    ErrLog(<< "Failed to determine src interface");
    dropTransportKey(key);
  }
  try {
    return determineSourceInterface(msg, destination, key);
  } catch (const Transport::Exception&) {
    ErrLog(<< "Failed to determine src interface");
    throw;
  }
}

// Erases the entry as well as closing the socket, so that a later lookup cannot find a closed
// descriptor. An unknown key is ignored.
void TransportSelector::deleteRoutingSocket(TransportKey key, RoutingSockets& sockets) {
  const auto it = sockets.find(key);
  if (it == sockets.end()) {
    return;
  }
  if (it->second != INVALID_SOCKET) {
    closeSocket(it->second);
  }
  DebugLog(<< "Delete routing socket key:" << key);
  sockets.erase(it);
}

void TransportSelector::dropTransportKey(TransportKey key) {
  deleteRoutingSocket(key, mRoutingSockets4);
  deleteRoutingSocket(key, mRoutingSockets6);
  // The sockets under key 0 serve lookups that name no transport. They are dropped too, and
  // routingSocket opens them again on demand.
  deleteRoutingSocket(0, mRoutingSockets4);
  deleteRoutingSocket(0, mRoutingSockets6);
}

void TransportSelector::closeRoutingSockets(RoutingSockets& sockets) {
  for (auto& entry : sockets) {
    if (entry.second != INVALID_SOCKET) {
      closeSocket(entry.second);
      DebugLog(<< "Closing TransportSelector::mSocket[" << entry.first << "]");
      // The entry stays in the map but is marked invalid, so the descriptor cannot be closed
      // twice.
      entry.second = INVALID_SOCKET;
    }
  }
}

// Completes the blanks in a request just before it is encoded. The request must already have a
// Via, since the top one is used without a test.
void TransportSelector::fillRequestAddresses(SipMessage& request, const Transport& transport,
                                             const Tuple& target) {
  Tuple local = transport.getTuple();
  // A transport bound to a specific address uses that one. A wildcard address cannot go into a
  // header, so the routed address replaces it and the transport's port is put back: bound to the
  // wildcard on port 5060, it yields the routed address with port 5060.
  if (local.isAnyInterface()) {
    const Tuple routed = determineSourceInterface(request, target, transport.getKey());
    local.setSockaddr(routed.toGenericIPAddress());
    local.setPort(transport.port());
  }
  Via& via = request.header(h_Vias).front();
  // A sent-by host already in place is left alone, along with its port and transport. Encoding the
  // same request again therefore keeps the Via of the first time.
  if (via.sentHost().empty()) {
    via.sentHost() = hostForHeader(local);
    via.sentPort() = local.getPort();
    via.transport() = toData(transport.transport());
    if (!via.exists(p_rport)) {
      via.param(p_rport);  // RFC 3581: ask for the source port
    }
  }
  if (!request.exists(h_Contacts)) {
    return;
  }
  const bool sips = isSecureRequest(request);
  for (NameAddr& contact : request.header(h_Contacts)) {
    // The wildcard contact has no address to fill in, and a contact that names a host keeps it.
    if (!contact.isAllContacts() && contact.uri().host().empty()) {
      fillContact(contact.uri(), local, transport.transport(), sips);
    }
  }
}

// Sends a copy of the encoded bytes and leaves the original in the caller's hands, so that
// retransmit can repeat it without encoding again. False means that nothing was handed to a
// transport.
bool TransportSelector::transmit(SipMessage& msg, const Tuple& target, Tuple& destination,
                                 Data& bytes, const Data& transactionId) {
  Transport* transport = encodeFor(msg, target, destination, bytes);
  if (transport == nullptr) {
    return false;
  }
  transport->send(std::make_unique<SendData>(destination, bytes, transactionId));
  return true;
}

bool TransportSelector::transmitOnce(SipMessage& msg, const Tuple& target, Tuple& destination,
                                     const Data& transactionId) {
  // Nothing here will be repeated, so the encoding stays local and is moved into the send instead
  // of copied.
  Data bytes;
  Transport* transport = encodeFor(msg, target, destination, bytes);
  if (transport == nullptr) {
    return false;
  }
  transport->send(std::make_unique<SendData>(destination, std::move(bytes), transactionId));
  return true;
}

// Returns null when no transport fits, when encoding throws, or when neither a response nor its
// 513 fits in a datagram. On the last two paths destination, and possibly bytes, have already
// changed, so callers must go by the result alone.
Transport* TransportSelector::encodeFor(SipMessage& msg, const Tuple& target, Tuple& destination,
                                        Data& bytes) {
  Transport* transport = findTransportByDest(target);
  if (transport == nullptr) {
    InfoLog(<< "No transport for " << target);
    return nullptr;
  }
  destination = target;
  // The chosen transport's key goes into the destination, so that a later retransmit finds the
  // same transport while it is in service.
  destination.setTransportKey(transport->getKey());
  try {
    if (msg.isRequest()) {
      // A failed source lookup throws Transport::Exception, which is a BaseException and ends in
      // the handler below.
      fillRequestAddresses(msg, *transport, target);
    }
    bytes.clear();
    msg.encodeToSend(bytes);
    // The tests run left to right, so a 513 is built only for a response that is too large for a
    // datagram. It replaces the bytes, while msg remains the original response.
    if (msg.isResponse() && transport->isDatagram() &&
        bytes.size() > maxDatagramPayload(transport->ipVersion()) &&
        !replaceByTooLarge(msg, transport->ipVersion(), bytes)) {
      return nullptr;
    }
  } catch (const BaseException& e) {
    ErrLog(<< "Cannot encode message for " << target << ": " << e);
    return nullptr;
  }
  msg.setDestination(destination);
  DebugLog(<< "Transmitting to " << destination << ": " << msg.brief());
  return transport;
}

void TransportSelector::sendKeepAlive(const Tuple& destination) {
  static const Data kPing("\r\n\r\n");
  Transport* transport = findTransportByDest(destination);
  if (transport == nullptr) {
    InfoLog(<< "No transport for a keep-alive ping to " << destination);
    return;
  }
  // The connection is found by address and type, so the tuple takes the
  // serving transport's.
  Tuple target(destination);
  target.setType(transport->transport());
  target.setTransportKey(transport->getKey());
  DebugLog(<< "Sending a keep-alive ping to " << target);
  // The ping belongs to no transaction, so Transport::fail raises no notice for it.
  transport->send(std::make_unique<SendData>(target, kPing, Data::Empty, SendData::KeepAlivePing));
}

// Repeats bytes that transmit encoded earlier, so Via and Contact stay exactly as first sent. If
// the transport of that time is gone, another of the same type and IP version may carry them.
bool TransportSelector::retransmit(const Tuple& destination, const Data& bytes,
                                   const Data& transactionId) {
  Transport* transport = findTransportByDest(destination);
  if (transport == nullptr) {
    return false;
  }
  transport->send(std::make_unique<SendData>(destination, bytes, transactionId));
  return true;
}

void TransportSelector::closeTcpConnTransport(TransportKey key) {
  if (Transport* transport = findTransport(key)) {
    closeConnectionsOf(*transport);
  }
}

void TransportSelector::closeAllTcpTlsConn() {
  for (auto& transport : mTransports) {
    if (transport->transport() != UDP) {
      closeConnectionsOf(*transport);
    }
  }
}

// A transport's own thread closes them after the sends queued before.
void TransportSelector::closeConnectionsOf(Transport& transport) {
  // Connections may be closed only by the thread that serves them. For the stack thread that is a
  // direct call; another thread gets a command through its send queue. A datagram transport with
  // its own thread has no connections and gets no command.
  if (!transport.hasOwnThread()) {
    transport.closeAllConnections();
  } else if (!transport.isDatagram()) {
    transport.send(std::make_unique<SendData>(Tuple(), Data::Empty, Data::Empty,
                                              SendData::CloseAllConnections));
  }
}

void TransportSelector::removeTransport(TransportKey key,
                                        std::unique_ptr<RemoveTransport> request) {
  InfoLog(<< "TransportSelector removeTransport key=" << key);
  // The transport to remove may still be waiting in the queue, where the search below would miss
  // it.
  takeQueuedTransports();
  const auto it = std::find_if(mTransports.begin(), mTransports.end(),
                               [key](const auto& transport) { return transport->getKey() == key; });
  if (it != mTransports.end()) {
    // The type is withdrawn from the DNS layer while the iterator still points to the transport,
    // before the move below empties it.
    mDns.removeTransportType((*it)->transport(), (*it)->ipVersion());
    (*it)->shutdown();
    // It stops receiving now; it is deleted on the next pass.
    stopOwnThread(**it);
    mRemovedTransports.push_back(std::move(*it));
    mTransports.erase(it);
  }
  // The request is kept even when no transport had the key, so its completion is posted in that
  // case too.
  if (request) {
    mPendingRemovals.push_back(std::move(request));
  }
  // Routing sockets are cached by key and would otherwise outlive the transport.
  dropTransportKey(key);
}

void TransportSelector::processTransportQueues() {
  // The transports go first: a completion says that its transport is gone.
  mRemovedTransports.clear();
  // These completions reach their transaction users only after the transports set aside earlier
  // have been destroyed.
  for (auto& request : mPendingRemovals) {
    request->postResult(mTuSelector);
  }
  mPendingRemovals.clear();
  takeQueuedTransports();
}

}  // namespace resip
