#pragma once

// SIPp as a peer on loopback: one scenario, one call, bounded in time.

#include <cstdlib>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/LoopbackPorts.h"

namespace test_support {

// How long SIPp runs at most. Only a backstop (the test's own waits bound
// it, and SIPp stops with the test): SIPp's clock runs from its start and
// counts its own way out, so a limit shorter than the test's waits makes a
// run that a sanitizer on a loaded machine slowed down fail even when every
// message went through.
constexpr int kSippSeconds = 60;

// Starts SIPp with the scenario file on a free loopback port over transport
// ("u1" UDP, "t1" TCP), followed by extra arguments (a remote address, -s
// user, ...); it runs one call and gives up after timeoutSeconds. Empty when
// it could not be started. SIPp's own files go to /tmp;
// VELTO_TEST_SIPP_TRACE=1 has it keep its messages, errors and final screen
// there.
inline PortPeer startSipp(const std::string& scenarioPath, const std::string& transport,
                          const std::vector<std::string>& extra = {},
                          int timeoutSeconds = kSippSeconds) {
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
        if (std::getenv("VELTO_TEST_SIPP_TRACE") != nullptr) {
          args.insert(args.end(), {"-trace_msg", "-trace_err", "-trace_screen"});
        }
        args.insert(args.end(), extra.begin(), extra.end());
        ChildProcess::Options options;
        options.workDir = "/tmp";
        return std::make_unique<ChildProcess>(std::move(args), options);
      },
      use);
}

}  // namespace test_support
