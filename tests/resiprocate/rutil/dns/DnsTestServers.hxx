#pragma once

// DNS peers for tests on loopback: dnsmasq run as a child with the records a
// test names, and a small UDP responder for answers a real server never
// gives (silence, malformed or truncated messages). Both stop with their
// owner; every wait is bounded.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace resip::test {

using Bytes = std::vector<unsigned char>;

// Binds a loopback socket (127.0.0.1 or ::1) of the type to port (0: any)
// and returns it.
inline int bindLoopback(int type, int port, int family = AF_INET) {
  const int fd = ::socket(family, type, 0);
  sockaddr_storage storage{};
  socklen_t length = sizeof(sockaddr_in);
  if (family == AF_INET6) {
    auto& addr = reinterpret_cast<sockaddr_in6&>(storage);
    addr.sin6_family = AF_INET6;
    addr.sin6_addr = in6addr_loopback;
    addr.sin6_port = htons(static_cast<uint16_t>(port));
    length = sizeof(sockaddr_in6);
  } else {
    auto& addr = reinterpret_cast<sockaddr_in&>(storage);
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
  }
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0) {
    if (fd >= 0) {
      ::close(fd);
    }
    return -1;
  }
  return fd;
}

inline int boundPort(int fd) {
  sockaddr_storage addr{};
  socklen_t length = sizeof(addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
  // The port sits at the same offset in both families.
  return ntohs(reinterpret_cast<sockaddr_in&>(addr).sin_port);
}

// A port free for both UDP and TCP on 127.0.0.1 right now.
inline int freeDnsPort() {
  for (int attempt = 0; attempt < 50; ++attempt) {
    const int udp = bindLoopback(SOCK_DGRAM, 0);
    const int port = boundPort(udp);
    const int tcp = bindLoopback(SOCK_STREAM, port);
    ::close(udp);
    if (tcp >= 0) {
      ::close(tcp);
      return port;
    }
  }
  return -1;
}

// A program run as a child of the test, with its output discarded; stopped
// (SIGTERM, then SIGKILL) when this object goes.
class ChildProcess {
 public:
  explicit ChildProcess(std::vector<std::string> args) {
    // Everything the child needs is made before the fork: it may only make
    // async-signal-safe calls until exec.
    std::vector<char*> argv;
    for (std::string& arg : args) {
      argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    mPid = ::fork();
    if (mPid == 0) {
      // Ends with the test even when the test dies first.
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      // Keep the test's output (and any pipe reading it) free of the child.
      const int devNull = ::open("/dev/null", O_RDWR);
      ::dup2(devNull, STDIN_FILENO);
      ::dup2(devNull, STDOUT_FILENO);
      ::dup2(devNull, STDERR_FILENO);
      ::execvp(argv[0], argv.data());
      ::_exit(127);
    }
  }
  ~ChildProcess() { stop(); }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool alive() {
    if (mPid > 0 && ::waitpid(mPid, nullptr, WNOHANG) == mPid) {
      mPid = -1;
    }
    return mPid > 0;
  }

  // The child's exit code, or -1 when it did not end within ms or died by a
  // signal.
  int waitForExit(int ms) {
    for (int waited = 0; mPid > 0 && waited < ms; waited += 10) {
      int status = 0;
      if (::waitpid(mPid, &status, WNOHANG) == mPid) {
        mPid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }

  // The child holds the UDP port once it is ready: our own bind then fails.
  bool waitForUdpPort(int port) {
    for (int i = 0; i < 500 && alive(); ++i) {
      const int probe = bindLoopback(SOCK_DGRAM, port);
      if (probe < 0) {
        return true;
      }
      ::close(probe);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  void stop() {
    if (mPid <= 0) {
      return;
    }
    ::kill(mPid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
      if (!alive()) {
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(mPid, SIGKILL);
    ::waitpid(mPid, nullptr, 0);
    mPid = -1;
  }

 private:
  pid_t mPid = -1;
};

// dnsmasq answering only from the records given as its options.
class Dnsmasq {
 public:
  // The port is chosen before dnsmasq binds it, so another process (or the
  // probe that waits for the bind) can get in between: a start that fails is
  // tried again on a new port.
  explicit Dnsmasq(const std::vector<std::string>& records) {
    for (int attempt = 0; attempt < 3 && !mListening; ++attempt) {
      mPort = freeDnsPort();
      mProcess = std::make_unique<ChildProcess>(arguments(mPort, records));
      mListening = mProcess->waitForUdpPort(mPort);
    }
  }

  int port() const { return mPort; }
  bool running() const { return mListening; }
  void stop() { mProcess->stop(); }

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

  int mPort = -1;
  std::unique_ptr<ChildProcess> mProcess;
  bool mListening = false;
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
