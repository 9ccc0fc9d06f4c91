#pragma once

// DNS peers for tests on loopback: dnsmasq run as a child with the records a
// test names, and a small UDP responder for answers a real server never
// gives (silence, malformed or truncated messages). Both stop with their
// owner; every wait is bounded.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProcess.h"
#include "support/LoopbackPorts.h"

namespace resip::test {

using Bytes = std::vector<unsigned char>;

using test_support::bindLoopback;
using test_support::boundPort;

// dnsmasq answering only from the records given as its options.
class Dnsmasq {
 public:
  explicit Dnsmasq(const std::vector<std::string>& records)
      : mPeer(test_support::startOnFreePort(
            [&](int port) {
              return std::make_unique<test_support::ChildProcess>(arguments(port, records));
            },
            test_support::PortUse::UdpAndTcp)) {}

  int port() const { return mPeer.port; }
  bool running() const { return static_cast<bool>(mPeer); }
  void stop() {
    if (mPeer) {
      mPeer.process->stop();
    }
  }

 private:
  static std::vector<std::string> arguments(int port, const std::vector<std::string>& records) {
    std::vector<std::string> args = {"/usr/sbin/dnsmasq",
                                     "--no-daemon",
                                     "--port=" + std::to_string(port),
                                     "--listen-address=127.0.0.1",
                                     "--bind-interfaces",
                                     "--no-resolv",
                                     "--no-hosts",
                                     "--pid-file=",
                                     "--log-facility=/dev/null"};
    args.insert(args.end(), records.begin(), records.end());
    return args;
  }

  test_support::PortPeer mPeer;
};

// Answers each UDP query with what the test's function returns for it (no
// bytes: no answer), on a thread of its own.
class FakeDnsServer {
 public:
  using Responder = std::function<Bytes(const Bytes& query)>;

  explicit FakeDnsServer(Responder responder, int family = AF_INET)
      : mResponder(std::move(responder)), mFd(bindLoopback(SOCK_DGRAM, 0, family)) {
    mThread = std::thread([this] { run(); });
  }
  ~FakeDnsServer() {
    mStop = true;
    mThread.join();
    ::close(mFd);
  }
  FakeDnsServer(const FakeDnsServer&) = delete;
  FakeDnsServer& operator=(const FakeDnsServer&) = delete;

  int port() const { return boundPort(mFd); }
  int queries() const { return mQueries; }

 private:
  void run() {
    while (!mStop) {
      pollfd entry{mFd, POLLIN, 0};
      if (::poll(&entry, 1, 20) <= 0) {
        continue;
      }
      unsigned char buffer[2048];
      sockaddr_storage from{};
      socklen_t fromLength = sizeof(from);
      const ssize_t length = ::recvfrom(mFd, buffer, sizeof(buffer), 0,
                                        reinterpret_cast<sockaddr*>(&from), &fromLength);
      if (length <= 0) {
        continue;
      }
      ++mQueries;
      const Bytes reply = mResponder(Bytes(buffer, buffer + length));
      if (!reply.empty()) {
        ::sendto(mFd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from),
                 fromLength);
      }
    }
  }

  Responder mResponder;
  int mFd;
  std::atomic<bool> mStop{false};
  std::atomic<int> mQueries{0};
  std::thread mThread;
};

// Builds a response to a query: the query's header and question, then the
// records added. Names are written uncompressed.
class DnsReplyBuilder {
 public:
  explicit DnsReplyBuilder(const Bytes& query) : mMessage(query) {
    if (mMessage.size() < 12) {
      mMessage.resize(12);
    }
    mMessage[2] |= 0x80;  // QR
    mMessage[3] = 0x80;   // RA, rcode 0
  }

  DnsReplyBuilder& rcode(int code) {
    mMessage[3] = static_cast<unsigned char>((mMessage[3] & 0xf0) | code);
    return *this;
  }
  DnsReplyBuilder& truncated() {
    mMessage[2] |= 0x02;
    return *this;
  }

  DnsReplyBuilder& a(const std::string& name, const std::string& address, uint32_t ttl) {
    Bytes rdata(4);
    ::inet_pton(AF_INET, address.c_str(), rdata.data());
    return record(name, 1, ttl, rdata);
  }
  DnsReplyBuilder& srv(const std::string& name, int priority, int weight, int port,
                       const std::string& target, uint32_t ttl) {
    Bytes rdata;
    put16(rdata, priority);
    put16(rdata, weight);
    put16(rdata, port);
    putName(rdata, target);
    return record(name, 33, ttl, rdata);
  }
  // An SOA in the authority section; add it after every answer record.
  DnsReplyBuilder& soa(const std::string& zone, uint32_t ttl, uint32_t minimum) {
    Bytes rdata;
    putName(rdata, "ns." + zone);
    putName(rdata, "admin." + zone);
    for (uint32_t field : {1u, 3600u, 600u, 86400u, minimum}) {
      put16(rdata, static_cast<int>(field >> 16));
      put16(rdata, static_cast<int>(field & 0xffff));
    }
    return record(zone, 6, ttl, rdata, 8);
  }
  // countOffset: the header count the record adds to (6 answers, 8
  // authorities).
  DnsReplyBuilder& record(const std::string& name, int type, uint32_t ttl, const Bytes& rdata,
                          size_t countOffset = 6) {
    putName(mMessage, name);
    put16(mMessage, type);
    put16(mMessage, 1);
    put16(mMessage, static_cast<int>(ttl >> 16));
    put16(mMessage, static_cast<int>(ttl & 0xffff));
    put16(mMessage, static_cast<int>(rdata.size()));
    mMessage.insert(mMessage.end(), rdata.begin(), rdata.end());
    const int count = ((mMessage[countOffset] << 8) | mMessage[countOffset + 1]) + 1;
    mMessage[countOffset] = static_cast<unsigned char>(count >> 8);
    mMessage[countOffset + 1] = static_cast<unsigned char>(count & 0xff);
    return *this;
  }

  const Bytes& bytes() const { return mMessage; }

  static void put16(Bytes& out, int value) {
    out.push_back(static_cast<unsigned char>((value >> 8) & 0xff));
    out.push_back(static_cast<unsigned char>(value & 0xff));
  }
  static void putName(Bytes& out, const std::string& name) {
    size_t start = 0;
    while (start < name.size()) {
      size_t dot = name.find('.', start);
      if (dot == std::string::npos) {
        dot = name.size();
      }
      out.push_back(static_cast<unsigned char>(dot - start));
      out.insert(out.end(), name.begin() + static_cast<long>(start),
                 name.begin() + static_cast<long>(dot));
      start = dot + 1;
    }
    out.push_back(0);
  }

 private:
  Bytes mMessage;
};

// The question name of a query, dotted.
inline std::string questionName(const Bytes& query) {
  std::string name;
  for (size_t i = 12; i < query.size() && query[i] != 0; i += query[i] + 1) {
    if (!name.empty()) {
      name += '.';
    }
    name.append(reinterpret_cast<const char*>(&query[i + 1]),
                std::min<size_t>(query[i], query.size() - i - 1));
  }
  return name;
}

// A query for name and type with id 0x1234 (question only), for building
// answers without a server.
inline Bytes makeQuery(const std::string& name, int type) {
  Bytes query = {0x12, 0x34, 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0};
  DnsReplyBuilder::putName(query, name);
  DnsReplyBuilder::put16(query, type);
  DnsReplyBuilder::put16(query, 1);
  return query;
}

}  // namespace resip::test
