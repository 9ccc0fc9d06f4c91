#include "stack/TransportSelector.hxx"

#include <sys/socket.h>
#include <unistd.h>

#include "rutil/DnsUtil.hxx"
#include "rutil/Logger.hxx"
#include "stack/SipMessage.hxx"

namespace resip {

namespace {

bool isSipsOrTls(const Uri& uri) {
  return isEqualNoCase(uri.scheme(), "sips") ||
         (uri.exists(p_transport) && isEqualNoCase(uri.param(p_transport), "tls"));
}

TransportType transportOf(const Uri& uri) {
  if (uri.exists(p_transport)) {
    const TransportType type = toTransportType(uri.param(p_transport));
    if (type != UNKNOWN_TRANSPORT) {
      return type;
    }
  }
  return isEqualNoCase(uri.scheme(), "sips") ? TLS : UDP;
}

Data hostText(const Data& host) {
  if (host.size() >= 2 && host[0] == '[' && host[host.size() - 1] == ']') {
    return host.substr(1, host.size() - 2);
  }
  return host;
}

// The host as it goes into a Via or Contact: brackets around IPv6.
Data hostForHeader(const Tuple& address) {
  const Data text = address.presentationFormat();
  return address.ipVersion() == V6 && !address.isV4Mapped() ? "[" + text + "]" : text;
}

}  // namespace

TransportSelector::~TransportSelector() {
  processTransportQueue();
  mTransports.clear();
}

void TransportSelector::addTransport(std::unique_ptr<Transport> transport) {
  mTransportQueue.add(std::move(transport));
}

void TransportSelector::setPollGrp(FdPollGrp* pollGrp) {
  mPollGrp = pollGrp;
  for (auto& transport : mTransports) {
    transport->setPollGrp(pollGrp);
  }
}

void TransportSelector::processTransportQueue() {
  while (std::unique_ptr<Transport> transport = mTransportQueue.getNext(0)) {
    transport->setPollGrp(mPollGrp);
    mTransports.push_back(std::move(transport));
  }
}

void TransportSelector::process() {
  processTransportQueue();
  for (auto& transport : mTransports) {
    transport->process();
  }
}

bool TransportSelector::hasDataToSend() const {
  for (const auto& transport : mTransports) {
    if (transport->hasDataToSend()) {
      return true;
    }
  }
  return mTransportQueue.messageAvailable();
}

std::vector<Tuple> TransportSelector::resolveUri(const Uri& uri) {
  std::vector<Tuple> targets;
  const TransportType type = transportOf(uri);
  const int port = uri.port() != 0 ? uri.port() : (isSipsOrTls(uri) ? 5061 : 5060);
  const Data host = hostText(uri.host());
  if (DnsUtil::isIpAddress(host)) {
    targets.emplace_back(host, port, type);
  } else if (isEqualNoCase(host, "localhost")) {
    targets.emplace_back("127.0.0.1", port, V4, type);
    targets.emplace_back("::1", port, V6, type);
  } else {
    InfoLog(<< "No resolver for host " << host);
    return targets;
  }
  if (type == TLS) {
    for (Tuple& target : targets) {
      target.setTargetDomain(host);
    }
  }
  return targets;
}

std::vector<Tuple> TransportSelector::dnsResolve(const SipMessage& request) const {
  if (request.exists(h_Routes) && !request.header(h_Routes).empty()) {
    const NameAddr& route = request.header(h_Routes).front();
    return resolveUri(route.uri());
  }
  return resolveUri(request.header(h_RequestLine).uri());
}

Transport* TransportSelector::findTransport(TransportKey key) const {
  for (const auto& transport : mTransports) {
    if (transport->getKey() == key && !transport->isShuttingDown()) {
      return transport.get();
    }
  }
  return nullptr;
}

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

bool TransportSelector::determineSourceInterface(const Tuple& destination, Tuple& source) {
  const int fd = ::socket(destination.getSockaddr().sa_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return false;
  }
  socklen_t length = sizeof(sockaddr_in6);
  const bool found = ::connect(fd, &destination.getSockaddr(), destination.length()) == 0 &&
                     getsockname(fd, &source.getMutableSockaddr(), &length) == 0;
  ::close(fd);
  return found;
}

void TransportSelector::fillRequestAddresses(SipMessage& request, const Transport& transport,
                                             const Tuple& target) {
  Tuple local = transport.getTuple();
  if (local.isAnyInterface()) {
    Tuple routed;
    if (determineSourceInterface(target, routed)) {
      local.setSockaddr(routed.toGenericIPAddress());
      local.setPort(transport.port());
    }
  }
  Via& via = request.header(h_Vias).front();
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
  for (NameAddr& contact : request.header(h_Contacts)) {
    if (!contact.isAllContacts() && contact.uri().host().empty()) {
      contact.uri().host() = hostForHeader(local);
      contact.uri().port() = local.getPort();
      if (transport.transport() != UDP && transport.transport() != TLS) {
        contact.uri().param(p_transport) = toDataLower(transport.transport());
      }
    }
  }
}

bool TransportSelector::transmit(SipMessage& msg, const Tuple& target, Tuple& destination,
                                 Data& bytes, const Data& transactionId) {
  Transport* transport = findTransportByDest(target);
  if (transport == nullptr) {
    InfoLog(<< "No transport for " << target);
    return false;
  }
  destination = target;
  destination.setTransportKey(transport->getKey());
  try {
    if (msg.isRequest()) {
      fillRequestAddresses(msg, *transport, target);
    }
    bytes.clear();
    msg.encode(bytes);
  } catch (const BaseException& e) {
    ErrLog(<< "Cannot encode message for " << target << ": " << e);
    return false;
  }
  msg.setDestination(destination);
  DebugLog(<< "Transmitting to " << destination << ": " << msg.brief());
  transport->send(std::make_unique<SendData>(destination, bytes, transactionId));
  return true;
}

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
    transport->closeAllConnections();
  }
}

void TransportSelector::closeAllTcpTlsConn() {
  for (auto& transport : mTransports) {
    if (transport->transport() != UDP) {
      transport->closeAllConnections();
    }
  }
}

void TransportSelector::removeTransport(TransportKey key) {
  InfoLog(<< "TransportSelector removeTransport key=" << key);
  processTransportQueue();
  for (auto it = mTransports.begin(); it != mTransports.end(); ++it) {
    if ((*it)->getKey() == key) {
      (*it)->shutdown();
      mTransports.erase(it);
      return;
    }
  }
}

}  // namespace resip
