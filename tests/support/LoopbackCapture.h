#pragma once

// What crosses loopback, seen as a packet capture sees it: every IPv4 UDP
// datagram on the loopback interface of the calling thread's network
// namespace, from the moment the capture starts until it goes. Tests read
// the wire with it where no peer tells them what it received (the SDP of a
// re-INVITE, the packets of a media stream). Needs CAP_NET_RAW, which a test
// in a namespace of its own has.

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

// One UDP datagram as it crossed loopback.
struct CapturedDatagram {
  std::chrono::steady_clock::time_point at;
  std::string sourceAddress;
  int sourcePort = 0;
  std::string destinationAddress;
  int destinationPort = 0;
  std::string payload;
};

class LoopbackCapture {
 public:
  LoopbackCapture() {
    mSocket = ::socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_IP));
    sockaddr_ll address{};
    address.sll_family = AF_PACKET;
    address.sll_protocol = htons(ETH_P_IP);
    address.sll_ifindex = static_cast<int>(::if_nametoindex("lo"));
    if (mSocket < 0 ||
        ::bind(mSocket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
      mWhyNot = std::string("no packet capture on loopback: ") + std::strerror(errno);
      return;
    }
    mReader = std::thread([this] { read(); });
  }
  ~LoopbackCapture() {
    mStop = true;
    if (mReader.joinable()) {
      mReader.join();
    }
    if (mSocket >= 0) {
      ::close(mSocket);
    }
  }
  LoopbackCapture(const LoopbackCapture&) = delete;
  LoopbackCapture& operator=(const LoopbackCapture&) = delete;

  // Why nothing is captured, or the empty text.
  const std::string& whyNot() const { return mWhyNot; }

  // Every datagram captured so far that matches, in the order they crossed.
  std::vector<CapturedDatagram> datagrams(
      const std::function<bool(const CapturedDatagram&)>& matches) {
    std::lock_guard<std::mutex> lock(mMutex);
    std::vector<CapturedDatagram> found;
    for (const CapturedDatagram& datagram : mDatagrams) {
      if (matches(datagram)) {
        found.push_back(datagram);
      }
    }
    return found;
  }

  // The SIP requests of the method sent to port, in order.
  std::vector<std::string> sipRequests(const std::string& method, int port) {
    std::vector<std::string> requests;
    for (const CapturedDatagram& datagram :
         datagrams([&](const CapturedDatagram& d) { return d.destinationPort == port; })) {
      if (datagram.payload.rfind(method + " ", 0) == 0) {
        requests.push_back(datagram.payload);
      }
    }
    return requests;
  }

  // The last SIP request of the method sent to port that holds text, once
  // the reader has filed it (it may lag behind a busy wire), or the empty
  // text after timeout.
  std::string waitForSipRequest(const std::string& method, int port, const std::string& text,
                                std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
      std::string found;
      for (const std::string& request : sipRequests(method, port)) {
        if (request.find(text) != std::string::npos) {
          found = request;
        }
      }
      if (!found.empty() || std::chrono::steady_clock::now() >= deadline) {
        return found;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

 private:
  void read() {
    while (!mStop) {
      pollfd readable{mSocket, POLLIN, 0};
      if (::poll(&readable, 1, 20) <= 0) {
        continue;
      }
      char bytes[65536];
      sockaddr_ll from{};
      socklen_t fromSize = sizeof(from);
      const ssize_t size = ::recvfrom(mSocket, bytes, sizeof(bytes), 0,
                                      reinterpret_cast<sockaddr*>(&from), &fromSize);
      // Loopback shows each packet twice: as sent and as received.
      if (size > 0 && from.sll_pkttype != PACKET_OUTGOING) {
        file(bytes, static_cast<size_t>(size));
      }
    }
  }

  void file(const char* bytes, size_t size) {
    if (size < sizeof(iphdr)) {
      return;
    }
    iphdr ip{};
    std::memcpy(&ip, bytes, sizeof(ip));
    const size_t ipLength = ip.ihl * 4u;
    if (ip.version != 4 || ip.protocol != IPPROTO_UDP || size < ipLength + sizeof(udphdr)) {
      return;
    }
    udphdr udp{};
    std::memcpy(&udp, bytes + ipLength, sizeof(udp));
    CapturedDatagram datagram;
    datagram.at = std::chrono::steady_clock::now();
    datagram.sourceAddress = addressText(ip.saddr);
    datagram.sourcePort = ntohs(udp.source);
    datagram.destinationAddress = addressText(ip.daddr);
    datagram.destinationPort = ntohs(udp.dest);
    datagram.payload.assign(bytes + ipLength + sizeof(udp), size - ipLength - sizeof(udp));
    std::lock_guard<std::mutex> lock(mMutex);
    mDatagrams.push_back(std::move(datagram));
  }

  static std::string addressText(uint32_t address) {
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address, text, sizeof(text));
    return text;
  }

  int mSocket = -1;
  std::string mWhyNot;
  std::atomic<bool> mStop{false};
  std::mutex mMutex;
  std::vector<CapturedDatagram> mDatagrams;
  std::thread mReader;
};

}  // namespace test_support
