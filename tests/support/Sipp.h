#pragma once

// SIPp as a peer on loopback: one scenario, one call, bounded in time.

#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/LoopbackPorts.h"

namespace test_support {

// Starts SIPp with the scenario file on a free loopback port over transport
// ("u1" UDP, "t1" TCP), followed by extra arguments (a remote address, -s
// user, ...); it runs one call and gives up after timeoutSeconds. Empty when
// it could not be started. SIPp's own files go to /tmp.
inline PortPeer startSipp(const std::string& scenarioPath, const std::string& transport,
                          const std::vector<std::string>& extra = {}, int timeoutSeconds = 10) {
  const PortUse use = transport == "t1" ? PortUse::Tcp : PortUse::Udp;
  return startOnFreePort(
      [&](int port) {
        std::vector<std::string> args = {"sipp",
                                         "-sf",
                                         scenarioPath,
                                         "-i",
                                         "127.0.0.1",
                                         "-p",
                                         std::to_string(port),
                                         "-t",
                                         transport,
                                         "-nostdin",
                                         "-m",
                                         "1",
                                         "-timeout",
                                         std::to_string(timeoutSeconds),
                                         "-timeout_error"};
        args.insert(args.end(), extra.begin(), extra.end());
        ChildProcess::Options options;
        options.workDir = "/tmp";
        return std::make_unique<ChildProcess>(std::move(args), options);
      },
      use);
}

}  // namespace test_support
