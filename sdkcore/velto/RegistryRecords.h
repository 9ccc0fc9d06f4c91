#ifndef VELTO_REGISTRYRECORDS_H
#define VELTO_REGISTRYRECORDS_H

// The records that the registry (Validator) keeps per account, call,
// transport and subscription. Plain data: the registry's callers read and
// write the fields under the module mutex.

#include <cstdint>
#include <string>

#include "velto_callbacks.h"
#include "velto_settings.h"

namespace Velto {

using RegState = VeltoRegState;
using HoldState = VeltoHoldState;

// Where a call stands, as the module sees it.
enum CallState : uint8_t {
  kCallOutgoing = 0,         // outgoing, no answer yet
  kCallProceeding = 1,       // outgoing, a provisional response arrived
  kCallIncoming = 2,         // incoming, ringing
  kCallRejectRequested = 3,  // the host asked to reject it
  kCallAcceptRequested = 4,  // the host asked to answer it
  kCallConnected = 5,
  kCallDisconnecting = 6,
  kCallHoldRequested = 7,  // hold or resume asked for
  kCallHeld = 8,           // held by either side
};

struct AccountRecord {
  std::string scheme;  // "sip" or "sips"
  std::string extension;
  std::string server;         // as the host gave it, possibly with ":port"
  std::string transportName;  // "udp", "tcp" or "tls"
  uint32_t transportId = 0;
  bool isUdp = false;
  RegState regState = VELTO_REG_STATE_NONE;
  std::string ringToneFile;
  bool verifiesIncomingCalls = false;
  uint8_t upgradeToVideoMode = 0;
  uint64_t lastRegisterMs = 0;  // wall clock of the last register request
};

struct CallRecord {
  uint32_t accId = 0;
  HoldState holdState = VELTO_HOLD_NONE;
  bool micMuted = false;
  bool camMuted = false;
  bool incoming = false;
  bool recording = false;
  bool terminatedReported = false;  // the host heard of the call's end
  bool earlyMedia = false;          // the first RTP packet arrived
  bool transferPending = false;     // a transfer awaits its result
  uint32_t transferPartnerId = 0;   // the other call of a pending attended transfer
  CallState state = kCallOutgoing;
  uint32_t lastStatusCode = 0;  // of the last provisional response
  uint32_t playerId = 0;        // file player started into the call, 0 for none
  uint32_t relatedCallId = 0;   // the call this one replaces, 0 for none
  std::string sipMessage;       // the last SIP message kept for the call
};

struct TransportRecord {
  uint8_t protocol = VELTO_TRANSPORT_UDP;
  uint16_t requestedPort = 0;
  uint16_t actualPort = 0;  // 0 until the stack reports the bound port
};

struct SubscriptionRecord {
  uint32_t accId = 0;
  std::string target;  // the resolved destination text
  std::string eventType;
};

}  // namespace Velto

#endif
