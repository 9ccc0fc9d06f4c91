#pragma once

// SIPp on loopback playing one scenario of tests/data/sipp against the
// dialog layer; stopped with its owner.

#include <memory>
#include <string>
#include <vector>

#include "resiprocate/rutil/dns/DnsTestServers.hxx"

namespace resip::test {

class Sipp {
 public:
  // A scenario that waits for requests (a UAS) on a port of its own.
  static std::unique_ptr<Sipp> server(const std::string& scenario) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      const int port = freeDnsPort();
      auto sipp = std::unique_ptr<Sipp>(new Sipp(scenario, port, {}));
      if (sipp->mProcess->waitForUdpPort(port)) {
        return sipp;
      }
    }
    return nullptr;
  }
  // A scenario that sends to target ("127.0.0.1:port"); extra arguments
  // follow (-s, -key ...).
  static std::unique_ptr<Sipp> client(const std::string& scenario, const std::string& target,
                                      const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = extra;
    args.push_back(target);
    return std::unique_ptr<Sipp>(new Sipp(scenario, freeDnsPort(), args));
  }

  int port() const { return mPort; }
  // SIPp's exit code: 0 when the scenario passed; -1 when it did not end
  // within ms.
  int waitForExit(int ms) { return mProcess->waitForExit(ms); }

 private:
  Sipp(const std::string& scenario, int port, const std::vector<std::string>& extra) : mPort(port) {
    std::vector<std::string> args = {"sipp",
                                     "-sf",
                                     std::string(VELTO_TEST_DATA_DIR) + "/sipp/" + scenario,
                                     "-i",
                                     "127.0.0.1",
                                     "-p",
                                     std::to_string(port),
                                     "-m",
                                     "1",
                                     "-nostdin",
                                     "-timeout",
                                     "15",
                                     "-timeout_error"};
    args.insert(args.end(), extra.begin(), extra.end());
    mProcess = std::make_unique<ChildProcess>(args);
  }

  int mPort;
  std::unique_ptr<ChildProcess> mProcess;
};

}  // namespace resip::test
