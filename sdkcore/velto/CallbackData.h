#ifndef VELTO_CALLBACKDATA_H
#define VELTO_CALLBACKDATA_H

// Message ids of the callback thread and the event records that producers post
// under them. A producer allocates the record in a vlto_rtc::TypedMessageData
// and posts it to the module's callback thread for its CallbackMsgHandler,
// which owns it from dispatch on and deletes it.

#include <cstdint>
#include <string>

#include "velto_callbacks.h"

namespace Velto {

using RegState = VeltoRegState;
using SubscriptionState = VeltoSubscriptionState;
using NetworkState = VeltoNetworkState;
using PlayerState = VeltoPlayerState;
using HoldState = VeltoHoldState;

enum CallbackMsgId : uint32_t {
  // Registrations: the payload holds the host function (or the object for 15).
  kSetDevicesAudioChanged = 0,
  kSetAccountRegState = 1,
  kSetSubscriptionState = 2,
  kSetNetworkState = 3,
  kSetPlayerState = 4,
  kSetRingerState = 5,
  kSetCallProceeding = 6,
  kSetCallTerminated = 7,
  kSetCallConnected = 8,
  kSetCallIncoming = 9,
  kSetCallDtmfReceived = 10,
  kSetCallTransferred = 11,
  kSetCallRedirected = 12,
  kSetCallSwitched = 13,
  kSetCallHeld = 14,
  kSetEventHandler = 15,
  kSetMessageSentState = 17,
  kSetMessageIncoming = 18,
  kSetSipNotify = 19,
  kSetVuMeterLevel = 20,
  kSetCallVideoUpgraded = 21,
  kSetCallVideoUpgradeRequested = 22,

  // Events.
  kEventAccRegState = 30,    // RegStateData
  kEventNetworkState = 31,   // NetworkChangeData
  kEventNetworkNotice = 32,  // NetMonitorData; module only
  kEventPlayerState = 33,    // PlayerStateData
  kEventRingerState = 34,    // RingerStateData
  kEventReserved35 = 35,     // nothing posts 35 to 37
  kEventReserved36 = 36,
  kEventReserved37 = 37,
  kEventSubscriptionState = 38,          // SubscriptionStateData
  kEventCallIncoming = 40,               // CallIncomingData
  kEventCallConnected = 41,              // CallConnectedData
  kEventCallTerminated = 42,             // CallTerminatedData
  kEventCallProceeding = 43,             // CallProceedingData
  kEventCallDtmfReceived = 44,           // CallDtmfReceivedData
  kEventCallTransferred = 45,            // CallTrasferredData
  kEventCallFirstRtpPacket = 46,         // CallIdData; module only
  kEventCallSwitched = 47,               // CallIdData
  kEventCallHeld = 48,                   // CallHeldData
  kEventCallInviteTimeout = 49,          // CallIdData; module only
  kEventCallRedirected = 50,             // CallRedirectData
  kEventCallVideoUpgraded = 51,          // CallVideoUpgradeData
  kEventCallVideoUpgradeRequested = 52,  // VideoUpgradeData
  kEventCallCleanup = 53,                // CallIdData; module only
  kEventDevicesAudioChanged = 70,        // TypedMessageData<int>
  kEventTransportCreated = 71,           // TransportData; module only
  kEventMessageSent = 100,               // MessageSentData
  kEventMessageReceived = 101,           // MessageReceivedData
  kEventSipNotify = 102,                 // SipNotifyData
  kEventVuMeter = 103,                   // VuMeterData
};

struct RegStateData {
  uint32_t accId = 0;
  RegState state = VELTO_REG_STATE_REGISTERED;
  std::string response;  // status code, a blank, reason phrase
};

struct NetworkChangeData {
  std::string name;
  NetworkState state = VELTO_NETWORK_LOST;
};

// A raw notice of the network monitor, before the module decides whether the
// network really changed.
struct NetMonitorData {
  std::string name;
  bool added = false;
  bool ipv4 = false;
  bool ipv6 = false;
};

struct PlayerStateData {
  uint32_t playerId = 0;
  PlayerState state = VELTO_PLAYER_STARTED;
};

struct RingerStateData {
  bool started = false;
};

struct SubscriptionStateData {
  uint32_t subscrId = 0;
  SubscriptionState state = VELTO_SUBSCRIPTION_CREATED;
  std::string response;
};

struct CallIncomingData {
  uint32_t callId = 0;
  uint32_t accId = 0;
  bool withVideo = false;
  std::string from;
  std::string to;
  std::string sipMessage;  // the received INVITE
};

struct CallConnectedData {
  uint32_t callId = 0;
  std::string from;
  std::string to;
  std::string sipMessage;
  bool withVideo = false;
};

// Posted twice per call: when it ends (destroyed false) and when its leg is
// gone (destroyed true, statusCode 0, no message).
struct CallTerminatedData {
  uint32_t callId = 0;
  uint32_t statusCode = 0;
  bool destroyed = false;
  std::string sipMessage;
};

struct CallProceedingData {
  uint32_t callId = 0;
  int32_t statusCode = 0;
  std::string response;
  std::string sipMessage;
};

struct CallDtmfReceivedData {
  uint32_t callId = 0;
  uint16_t tone = 0;
};

struct CallTrasferredData {
  uint32_t callId = 0;
  uint32_t statusCode = 0;  // 0 when the transfer succeeded, else the final SIP status
  std::string text;         // left empty by every producer
};

struct CallIdData {
  uint32_t callId = 0;
};

struct CallHeldData {
  uint32_t callId = 0;
  bool localHold = false;
  bool remoteHold = false;
  int32_t holdResult = 0;  // call control's own; not read here
};

struct CallRedirectData {
  uint32_t origCallId = 0;
  uint32_t relatedCallId = 0;
  std::string referTo;
  std::string sipMessage;
};

struct CallVideoUpgradeData {
  uint32_t callId = 0;
  bool withVideo = false;
  bool flag = false;  // set: the upgrade answered this side's own re-offer
};

struct VideoUpgradeData {
  uint32_t callId = 0;
  bool flag = false;  // set: only the extended handler interface hears it
};

struct TransportData {
  int32_t transportId = 0;
  int32_t actualPort = 0;
};

struct MessageSentData {
  uint32_t msgId = 0;
  bool success = false;
  std::string response;
};

struct MessageReceivedData {
  uint32_t msgId = 0;
  uint32_t accId = 0;
  std::string from;
  std::string body;
};

struct SipNotifyData {
  uint32_t accId = 0;
  std::string event;  // the Event header
  std::string body;
};

struct VuMeterData {
  int32_t level1 = 0;
  int32_t level2 = 0;
};

}  // namespace Velto

#endif
