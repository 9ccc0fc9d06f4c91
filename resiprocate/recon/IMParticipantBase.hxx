#pragma once

#include <memory>

namespace resip {
class Contents;
}

namespace recon {

// A participant that can carry an instant message inside its dialog.
class IMParticipantBase {
 public:
  virtual ~IMParticipantBase() = default;
  // Sends body (taken over) as a MESSAGE inside the participant's dialog.
  virtual void sendInstantMessage(std::unique_ptr<resip::Contents> body) = 0;
};

}  // namespace recon
