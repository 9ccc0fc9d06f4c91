#pragma once

// Raw loopback sockets that play the far end of a transport in tests, and a
// bounded poll loop for the transport side.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "rutil/FdPollGrp.hxx"
#include "rutil/Fifo.hxx"
#include "stack/SipMessage.hxx"
#include "stack/Transport.hxx"
#include "stack/Tuple.hxx"

namespace resip {
namespace test {

inline const char* loopbackText(IpVersion version) {
  return version == V6 ? "::1" : "127.0.0.1";
}

// A socket of the given type bound to the loopback address (port 0 unless
// given); closed on destruction.
class LoopbackPeer {
 public:
  LoopbackPeer(IpVersion version, int type, int port = 0, bool reusePort = false)
      : mVersion(version), mFd(::socket(version == V6 ? AF_INET6 : AF_INET, type, 0)) {
    if (reusePort) {
      const int on = 1;
      setsockopt(mFd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof(on));
    }
    Tuple local(loopbackText(version), port, version);
    mBound = ::bind(mFd, &local.getSockaddr(), local.length()) == 0;
    socklen_t length = sizeof(sockaddr_in6);
    getsockname(mFd, &local.getMutableSockaddr(), &length);
    mPort = local.getPort();
    timeval limit{2, 0};
    setsockopt(mFd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
  }
  ~LoopbackPeer() { close(); }
  LoopbackPeer(const LoopbackPeer&) = delete;
  LoopbackPeer& operator=(const LoopbackPeer&) = delete;

  int fd() const { return mFd; }
  int port() const { return mPort; }
  bool bound() const { return mBound; }
  Tuple address(TransportType type) const {
    return Tuple(loopbackText(mVersion), mPort, mVersion, type);
  }

  void close() {
    if (mFd >= 0) {
      ::close(mFd);
      mFd = -1;
    }
  }
  bool listen() { return ::listen(mFd, 8) == 0; }
  bool connectTo(int port) {
    const Tuple remote(loopbackText(mVersion), port, mVersion);
    return ::connect(mFd, &remote.getSockaddr(), remote.length()) == 0;
  }
  // Accepts one connection (waits at most the receive limit); -1 if none.
  int acceptOne() {
    timeval limit{2, 0};
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(mFd, &readable);
    if (select(mFd + 1, &readable, nullptr, nullptr, &limit) != 1) {
      return -1;
    }
    return ::accept(mFd, nullptr, nullptr);
  }
  void sendTo(int port, const std::string& text) const {
    const Tuple remote(loopbackText(mVersion), port, mVersion);
    ::sendto(mFd, text.data(), text.size(), 0, &remote.getSockaddr(), remote.length());
  }
  // True when a read would not block (data or the end of the stream).
  bool readable(int fd = -1) const {
    pollfd item{fd < 0 ? mFd : fd, POLLIN, 0};
    return ::poll(&item, 1, 0) == 1;
  }
  void sendAll(const std::string& text) const {
    ::send(mFd, text.data(), text.size(), MSG_NOSIGNAL);
  }
  // Reads what arrives within the receive limit; empty on time-out or end.
  std::string receive(int fd = -1) const {
    char buffer[65536];
    const ssize_t got = ::recv(fd < 0 ? mFd : fd, buffer, sizeof(buffer), 0);
    return got > 0 ? std::string(buffer, static_cast<size_t>(got)) : std::string();
  }

 private:
  IpVersion mVersion;
  int mFd;
  int mPort = 0;
  bool mBound = false;
};

// The lines a request needs besides its request line and Via before the
// stack lets it in: From, To, Call-ID and a CSeq of the method.
inline std::string requestLines(const std::string& method = "OPTIONS") {
  return "From: <sip:c@d>;tag=1\r\nTo: <sip:a@b>\r\nCall-ID: test-call\r\nCSeq: 1 " + method +
         "\r\n";
}

// A SIP message the transport handed up, as tests look at it.
struct ReceivedSip {
  Data transactionId;
  Data body;
  Tuple source;
};

// Moves the SIP messages of the state-machine queue into received and the
// notices into notices (when given).
inline void drainSip(Fifo<TransactionMessage>& fifo, std::vector<ReceivedSip>& received,
                     std::vector<std::unique_ptr<TransactionMessage>>* notices = nullptr) {
  while (std::unique_ptr<TransactionMessage> msg = fifo.getNext(0)) {
    if (auto* sip = dynamic_cast<SipMessage*>(msg.get())) {
      received.push_back({sip->getTransactionId(), sip->getRawBody(), sip->getSource()});
    } else if (notices != nullptr) {
      notices->push_back(std::move(msg));
    }
  }
}

// Polls the group and runs the transport's processing until done() holds or
// about three seconds have passed.
inline bool pollUntil(FdPollGrp& group, Transport& transport, const std::function<bool()>& done) {
  for (int i = 0; i < 300 && !done(); ++i) {
    transport.process();
    group.waitAndProcess(10);
  }
  transport.process();
  return done();
}

}  // namespace test
}  // namespace resip
