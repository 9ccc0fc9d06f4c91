#ifndef VELTO_MODULEREACTIONS_H
#define VELTO_MODULEREACTIONS_H

// The module's side of event dispatch: CallbackMsgHandler asks it whether the
// module is uninitialising and runs its reaction to an event before the host
// hears of it. VeltoModule implements it.
//
// Thread: every operation is called on the callback thread. Each reaction
// takes the module mutex itself and releases it before returning; none calls
// the host. Texts passed by rvalue are moved out of the event record.

#include <cstdint>
#include <string>

#include "velto/CallbackData.h"

namespace Velto {

class ModuleReactions {
 public:
  // True from the start of uninitialise until the next initialise; any thread.
  virtual bool isShuttingDown() const = 0;

  virtual void onAccRegState(uint32_t accId, RegState state) = 0;
  // Whether the network really changed.
  virtual bool onInternalNetworkState(NetMonitorData notice) = 0;
  virtual void onPlayerState() = 0;
  // Whether the host hears of it.
  virtual bool onSubscriptionState(uint32_t subscrId, SubscriptionState state) = 0;
  // Whether the host hears of it (false for a call rejected automatically).
  virtual bool onCallIncoming(uint32_t callId, uint32_t accId, std::string&& sipMessage) = 0;
  // Whether the host hears of it: only for a call it knows (a fork's own
  // leg is never named to the host).
  virtual bool onCallConnected(uint32_t callId, std::string&& sipMessage) = 0;
  // Whether the host hears of it (once per call).
  virtual bool onCallTerminated(uint32_t callId, bool destroyed, std::string&& sipMessage) = 0;
  // Whether the host hears of it: only for a call it knows.
  virtual bool onCallProceeding(uint32_t callId, int32_t statusCode, std::string&& sipMessage) = 0;
  virtual void onCallTransferred(uint32_t callId, uint32_t statusCode) = 0;
  virtual void onCallFirstRtpPacket(uint32_t callId) = 0;
  virtual void onCallSwitched(uint32_t callId) = 0;
  // The hold state that the host is told.
  virtual HoldState onCallHeld(uint32_t callId, bool localHold, bool remoteHold) = 0;
  virtual void onCallInviteTimeout(uint32_t callId) = 0;
  virtual void onCallRedirected(uint32_t origCallId, uint32_t relatedCallId,
                                std::string&& sipMessage) = 0;
  virtual void onCallVideoUpgraded(uint32_t callId) = 0;
  virtual void onCallCleanup(uint32_t callId) = 0;
  virtual void onTransportCreated(int32_t transportId, int32_t actualPort) = 0;
  // Hooks of the reserved ids 35 and 37.
  virtual void onInternalEvent35() = 0;
  virtual void onInternalEvent37() = 0;

 protected:
  ~ModuleReactions() = default;
};

}  // namespace Velto

#endif
