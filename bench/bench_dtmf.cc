// DTMF digits the module sends as RTP events (RFC 4733) to baresip while
// CALLS calls are up at once, against the same digits on one call in the
// same run. Every call sends "1234567890" at once. Reported:
//   - what baresip heard: the digits (its CALL_DTMF_START events), all of
//     them and in order per call, and how long each sounded to it (from
//     its CALL_DTMF_START to its CALL_DTMF_END, read on its control
//     connection by a thread of its own);
//   - what went on the wire to it, read from loopback by a packet socket:
//     the duration each event's end packet carries (it must be the one
//     asked for, to the tick) and the time from an event's first packet to
//     its end packet.
//
//   bench_dtmf [CALLS=20] [DURATION_MS=100] [GAP_MS=100]
//
// baresip takes four calls each (its call_max_calls), so CALLS calls go to
// CALLS/4 instances. The process runs in a network namespace of its own
// with only loopback, as the interop tests do.

#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "interop/ExtraEvents.h"
#include "interop/ModuleHost.h"
#include "support/BaresipPeer.h"
#include "support/NetNamespace.h"

namespace {

using test_support::BaresipEvent;
using test_support::BaresipPeer;

constexpr int kCallsPerBaresip = 4;
const std::string kDigits = "1234567890";

// The telephone-event clock (RFC 4733 section 2.3: 8000 Hz for DTMF).
constexpr int kEventTicksPerMs = 8;

struct Figures {
  int sent = 0;
  int received = 0;
  int inOrder = 0;                  // calls whose digits all came, in order
  std::vector<double> durationsMs;  // at baresip, start to end
  int endPackets = 0;               // events whose end packet went out
  int endDurationsAsAsked = 0;      // ... carrying the duration asked for
  std::vector<double> wireSpansMs;  // first to end packet on the wire
};

// Reads the RTP telephone events on loopback (IPv4, UDP, RTP with a 4-byte
// payload of a dynamic payload type) until stopped, and files per event
// (SSRC and timestamp) when its first and end packets passed and the
// duration the end packet carries.
class EventSniffer {
 public:
  struct Event {
    std::chrono::steady_clock::time_point first;
    std::chrono::steady_clock::time_point end;
    int durationTicks = -1;  // of the first end packet; -1 before it
  };

  EventSniffer() : fd(::socket(AF_PACKET, SOCK_DGRAM, htons(ETH_P_IP))) {
    sockaddr_ll address{};
    address.sll_family = AF_PACKET;
    address.sll_protocol = htons(ETH_P_IP);
    address.sll_ifindex = static_cast<int>(::if_nametoindex("lo"));
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
      reader = std::thread([this] { read(); });
    }
  }
  ~EventSniffer() {
    stop = true;
    if (reader.joinable()) {
      reader.join();
    }
    if (fd >= 0) {
      ::close(fd);
    }
  }
  EventSniffer(const EventSniffer&) = delete;
  EventSniffer& operator=(const EventSniffer&) = delete;

  bool running() const { return reader.joinable(); }
  // Stops reading and hands over what was filed.
  std::map<uint64_t, Event> stopAndTake() {
    stop = true;
    if (reader.joinable()) {
      reader.join();
    }
    return events;
  }

 private:
  void read() {
    uint8_t packet[2048];
    while (!stop) {
      pollfd item{fd, POLLIN, 0};
      if (::poll(&item, 1, 20) != 1) {
        continue;
      }
      const ssize_t size = ::recv(fd, packet, sizeof(packet), 0);
      if (size > 0) {
        file(packet, static_cast<size_t>(size), std::chrono::steady_clock::now());
      }
    }
  }

  void file(const uint8_t* ip, size_t size, std::chrono::steady_clock::time_point at) {
    const size_t ipHeader = static_cast<size_t>(ip[0] & 0x0f) * 4;
    if (size < ipHeader + 8 + 12 || ip[9] != IPPROTO_UDP) {
      return;
    }
    const uint8_t* rtp = ip + ipHeader + 8;
    const size_t rtpSize = size - ipHeader - 8;
    const size_t rtpHeader = 12 + static_cast<size_t>(rtp[0] & 0x0f) * 4;
    const int payloadType = rtp[1] & 0x7f;
    if ((rtp[0] >> 6) != 2 || rtpSize != rtpHeader + 4 || payloadType < 96) {
      return;
    }
    const uint32_t timestamp = be32(rtp + 4);
    const uint32_t ssrc = be32(rtp + 8);
    const uint8_t* event = rtp + rtpHeader;
    Event& filed = events[(static_cast<uint64_t>(ssrc) << 32) | timestamp];
    if (filed.first == std::chrono::steady_clock::time_point()) {
      filed.first = at;
    }
    if ((event[1] & 0x80) != 0 && filed.durationTicks < 0) {
      filed.end = at;
      filed.durationTicks = (event[2] << 8) | event[3];
    }
  }

  static uint32_t be32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
  }

  const int fd;
  std::atomic<bool> stop{false};
  std::map<uint64_t, Event> events;  // the reader thread's until it is joined
  std::thread reader;
};

void collectWire(const std::map<uint64_t, EventSniffer::Event>& events, int durationMs,
                 Figures& figures) {
  for (const auto& [key, event] : events) {
    if (event.durationTicks < 0) {
      continue;
    }
    ++figures.endPackets;
    figures.endDurationsAsAsked += event.durationTicks == durationMs * kEventTicksPerMs ? 1 : 0;
    figures.wireSpansMs.push_back(
        std::chrono::duration<double, std::milli>(event.end - event.first).count());
  }
}

// The digits and their durations of one baresip's events, call by call.
void collect(const std::vector<BaresipEvent>& events, Figures& figures) {
  std::map<std::string, std::string> digits;
  std::map<std::string, std::chrono::steady_clock::time_point> started;
  for (const BaresipEvent& event : events) {
    if (event.type == "CALL_DTMF_START") {
      digits[event.callId] += event.param;
      started[event.callId] = event.received;
    } else if (event.type == "CALL_DTMF_END" && started.count(event.callId) != 0) {
      figures.durationsMs.push_back(
          std::chrono::duration<double, std::milli>(event.received - started[event.callId])
              .count());
      started.erase(event.callId);
    }
  }
  for (const auto& [call, heard] : digits) {
    figures.received += static_cast<int>(heard.size());
    figures.inOrder += heard == kDigits ? 1 : 0;
  }
}

// CALLS calls from one module to baresip, each sending the digits at once.
Figures run(int calls, int durationMs, int gapMs) {
  Figures figures;
  velto_test::ModuleHost host([](IniData* ini) { Ini_SetLogLevelFile(ini, 4); });
  const uint32_t accId = velto_test::addDirectAccount(host, velto_test::freeUdpPort());
  if (accId == 0) {
    std::fprintf(stderr, "the account was refused\n");
    return figures;
  }
  std::vector<std::unique_ptr<BaresipPeer>> peers;
  for (int i = 0; i * kCallsPerBaresip < calls; ++i) {
    peers.push_back(
        std::make_unique<BaresipPeer>(BaresipPeer::Options("peer" + std::to_string(i))));
    if (!peers.back()->ready()) {
      std::fprintf(stderr, "baresip did not start\n");
      return figures;
    }
  }
  std::vector<uint32_t> callIds;
  for (int i = 0; i < calls; ++i) {
    const uint32_t callId =
        velto_test::connectedCall(host, accId, peers[i / kCallsPerBaresip]->uri());
    if (callId == 0) {
      std::fprintf(stderr, "call %d did not connect\n", i);
      return figures;
    }
    callIds.push_back(callId);
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));  // media flows everywhere

  EventSniffer sniffer;
  if (!sniffer.running()) {
    std::fprintf(stderr, "no packet socket on loopback\n");
    return figures;
  }
  std::atomic<bool> stop{false};
  std::vector<std::vector<BaresipEvent>> events(peers.size());
  std::vector<std::thread> readers;
  for (size_t i = 0; i < peers.size(); ++i) {
    readers.emplace_back([&, i] {
      while (!stop) {
        events[i] = peers[i]->eventsAfter(20);
      }
    });
  }
  for (const uint32_t callId : callIds) {
    Call_SendDtmf(host.module(), callId, kDigits.c_str(), static_cast<uint16_t>(durationMs),
                  static_cast<uint16_t>(gapMs), 0);
    figures.sent += static_cast<int>(kDigits.size());
  }
  std::this_thread::sleep_for(
      std::chrono::milliseconds(static_cast<int>(kDigits.size()) * (durationMs + gapMs) + 2000));
  stop = true;
  for (std::thread& reader : readers) {
    reader.join();
  }
  for (const auto& peerEvents : events) {
    collect(peerEvents, figures);
  }
  collectWire(sniffer.stopAndTake(), durationMs, figures);
  for (const uint32_t callId : callIds) {
    Call_Bye(host.module(), callId);
  }
  return figures;
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) {
    return 0;
  }
  std::sort(values.begin(), values.end());
  return values[static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5)];
}

void report(const char* name, const Figures& f, int calls, int durationMs) {
  std::printf(
      "%s: %d calls, digits %d sent, %d heard by baresip, %d/%d calls complete and in "
      "order\n",
      name, calls, f.sent, f.received, f.inOrder, calls);
  std::printf(
      "  on the wire: %d end packets, %d carrying %d ms to the tick; first to end packet "
      "min %.1f, median %.1f, p95 %.1f, max %.1f ms\n",
      f.endPackets, f.endDurationsAsAsked, durationMs, percentile(f.wireSpansMs, 0),
      percentile(f.wireSpansMs, 0.5), percentile(f.wireSpansMs, 0.95),
      percentile(f.wireSpansMs, 1));
  std::printf("  at baresip, start to end event: min %.0f, median %.0f, p95 %.0f, max %.0f ms\n",
              percentile(f.durationsMs, 0), percentile(f.durationsMs, 0.5),
              percentile(f.durationsMs, 0.95), percentile(f.durationsMs, 1));
}

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::atoi(argv[1]) : 20;
  const int durationMs = argc > 2 ? std::atoi(argv[2]) : 100;
  const int gapMs = argc > 3 ? std::atoi(argv[3]) : 100;
  const std::string whyNot = test_support::enterPrivateNetwork();
  if (!whyNot.empty()) {
    std::fprintf(stderr, "%s\n", whyNot.c_str());
    return 1;
  }
  report("one call", run(1, durationMs, gapMs), 1, durationMs);
  report("all calls", run(calls, durationMs, gapMs), calls, durationMs);
  return 0;
}
