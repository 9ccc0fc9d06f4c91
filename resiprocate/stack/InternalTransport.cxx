/*
 * Handles the socket work shared by transports that own one socket: creating it, finding and
 * binding a port, dating arrivals and queuing sends. The socket function only returns a
 * descriptor; it has to be stored in mFd before bind is called, and the destructor then closes it.
 * The send method merely adds to the queue, leaving the writing to the serving thread.
 */
#include "stack/InternalTransport.hxx"

#include <errno.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cstring>

#include "rutil/Logger.hxx"
#include "rutil/Timer.hxx"

namespace resip {

namespace {

constexpr int kProbeAttempts = 5;
constexpr int kHighestPort = 65535;

int familyOf(IpVersion ipVer) {
  return ipVer == V6 ? AF_INET6 : AF_INET;
}

}  // namespace

InternalTransport::InternalTransport(Fifo<TransactionMessage>& rxFifo, int portNum,
                                     IpVersion version, const Data& interfaceName,
                                     const Data& tlsDomain, unsigned transportFlags)
    : Transport(rxFifo, portNum, version, interfaceName, tlsDomain, transportFlags) {}

void InternalTransport::stampArrivals(Socket fd) {
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_TIMESTAMP, &on, sizeof(on));
}

// The kernel stamps with the wall clock, which need not agree with the Timer clock. So the age of
// the data is measured on the wall clock and then subtracted from the Timer's present time.
uint64_t InternalTransport::arrivalMs(msghdr& header) {
  const uint64_t now = Timer::getTimeMs();
  for (cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(&header, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMP) {
      continue;
    }
    timeval arrived{};
    // Copied bytewise because the control data need not be aligned for a timeval.
    std::memcpy(&arrived, CMSG_DATA(c), sizeof(arrived));
    timeval wallNow{};
    gettimeofday(&wallNow, nullptr);
    // Arrival at 10.9 s read at 12.1 s gives 2000000 + 100000 - 900000 = 1200000 us, thus 1200 ms
    // ago.
    const int64_t us =
        (int64_t{wallNow.tv_sec} - arrived.tv_sec) * 1000000 + wallNow.tv_usec - arrived.tv_usec;
    // If the wall clock was set back in between, the difference is negative and counts as no wait.
    const uint64_t ago = us > 0 ? static_cast<uint64_t>(us) / 1000 : 0;
    return now - std::min(now, ago);
  }
  return now;
}

InternalTransport::~InternalTransport() {
  // The poll item goes before the socket is closed, so the group does not keep watching a closed
  // descriptor, whose number the system may reuse.
  if (mPollGrp != nullptr) {
    mPollGrp->delPollItem(mPollItemHandle);
  }
  if (mFd != INVALID_SOCKET) {
    closeSocket(mFd);
  }
}

Socket InternalTransport::socket(TransportType type, IpVersion ipVer) {
  const int sockType = resip::isReliable(type) ? SOCK_STREAM : SOCK_DGRAM;
  // Close-on-exec keeps programs started by this process from inheriting the socket.
  const Socket fd = ::socket(familyOf(ipVer), sockType | SOCK_CLOEXEC, 0);
  if (fd == INVALID_SOCKET) {
    const int e = getErrno();
    ErrLog(<< "Failed to create socket: " << strerror(e));
    throw Transport::Exception("Can't create socket", __FILE__, __LINE__);
  }
  if (ipVer == V6) {
    // An IPv6 transport serves IPv6 only; IPv4 has its own transport.
    const int on = 1;
    setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof(on));
  }
  return fd;
}

void InternalTransport::tryBindPort(int& port, IpVersion ipVer, const Data& interfaceName) {
  const Socket fd = ::socket(familyOf(ipVer), SOCK_STREAM, 0);
  Tuple address(interfaceName, port, ipVer, TCP);
  StackLog(<< "Try binding to " << address.presentationFormat() << ":" << port << " fd=" << fd);
  // With 5060 and 5061 in use, the third attempt binds and port ends as 5062.
  for (int attempt = 0; attempt < kProbeAttempts; ++attempt) {
    if (::bind(fd, &address.getSockaddr(), address.length()) == 0) {
      break;
    }
    const int e = getErrno();
    if (e != EADDRINUSE) {
      InfoLog(<< "Try binding failed " << address);
      break;
    }
    const int tried = port;
    port = tried + 1;
    InfoLog(<< "Try binding port: " << tried << " already in use, next one: " << port);
    address.setPort(port);
  }
  if (fd != INVALID_SOCKET) {
    closeSocket(fd);
  }
}

void InternalTransport::send(std::unique_ptr<SendData> data) {
  mTxFifo.add(std::move(data));
}

void InternalTransport::bind() {
  DebugLog(<< "Binding to " << getTuple().presentationFormat() << ":" << port() << " fd=" << mFd);
  // From 5060 in use it moves to 5061 and so on; at 65535 there is no next port, so it throws.
  while (::bind(mFd, &getTuple().getSockaddr(), getTuple().length()) != 0) {
    const int e = getErrno();
    // Another process took the port since it was chosen; the next free one
    // serves as well, and the user agent reads the port back.
    if (e != EADDRINUSE || port() == 0 || port() >= kHighestPort) {
      ErrLog(<< "Could not bind to " << getTuple() << ": " << strerror(e));
      error(e);
      throw Transport::Exception("Could not use port", __FILE__, __LINE__);
    }
    ErrLog(<< getTuple() << " already in use trying next one: " << port() + 1);
    setTuplePort(port() + 1);
  }
  if (port() == 0) {
    Tuple bound = getTuple();
    socklen_t length = sizeof(sockaddr_in6);
    if (getsockname(mFd, &bound.getMutableSockaddr(), &length) != 0) {
      const int e = getErrno();
      ErrLog(<< "getsockname failed, error=" << e);
      throw Transport::Exception("Could not query port", __FILE__, __LINE__);
    }
    // Stores the port the kernel picked, so that port() no longer reports 0.
    setTuplePort(bound.getPort());
  }
  if (!makeSocketNonBlocking(mFd)) {
    ErrLog(<< "Could not make socket non-blocking " << port());
    throw Transport::Exception("Failed making socket non-blocking", __FILE__, __LINE__);
  }
}

}  // namespace resip
