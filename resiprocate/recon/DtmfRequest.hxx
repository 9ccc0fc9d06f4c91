#pragma once

#include <string>

namespace recon {

// One request to send DTMF digits into a call.
struct DtmfRequest {
  // The digits still to send, in order ("0"-"9", "*", "#", "A"-"D").
  std::string digits;
  // How long each digit sounds, in ms.
  int durationMs = 0;
  // The gap before each digit, in ms.
  int pauseMs = 0;
};

}  // namespace recon
