#pragma once

#include <cstdint>

namespace recon {

// The id of one call leg or player, drawn from the user agent's participant
// counter (first value 201); the host knows a call by it.
using ParticipantHandle = uint32_t;

// The id of one SIP MESSAGE, sent or received, drawn from the user agent's
// message counter (first value 701).
using PagerMessageId = uint32_t;

}  // namespace recon
