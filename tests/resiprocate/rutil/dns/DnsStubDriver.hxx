#pragma once

// Runs a DnsStub the way the stack thread does: wait on the poll group for
// the stub's next deadline, then let the stub process. Every run is bounded.

#include <arpa/inet.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "rutil/FdPollGrp.hxx"
#include "rutil/dns/DnsQueryHandler.hxx"
#include "rutil/dns/DnsStub.hxx"

namespace resip::test {

inline DnsNameServer loopbackServer(int port) {
  in_addr addr{};
  addr.s_addr = htonl(INADDR_LOOPBACK);
  return DnsNameServer::fromV4(addr, port);
}

inline void pumpUntil(FdPollGrp& pollGrp, DnsStub& stub, const std::function<bool()>& done,
                      int timeoutMs = 3000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    pollGrp.waitAndProcess(static_cast<int>(stub.getTimeTillNextProcessMS(20)));
    stub.process();
  }
}

// Collects the results it is given.
class RecordingQueryHandler : public DnsQueryHandler {
 public:
  void onDnsResult(const DnsQueryResult& result) override { results.push_back(result); }
  std::vector<DnsQueryResult> results;
};

}  // namespace resip::test
