#ifndef VELTO_EVENT_HANDLER_H
#define VELTO_EVENT_HANDLER_H

// The event-handler object of C++ hosts: one object instead of the callback
// functions, registered with Callback_SetEventHandler. Every operation runs
// on the module's callback thread, never under a module lock; texts are valid
// until the operation returns. The host owns the object and keeps it alive
// until it has removed it (null) or uninitialised the module.

#ifndef __cplusplus
#error "velto_event_handler.h is for C++ hosts"
#endif

#include <cstdint>

#include "velto_callbacks.h"
#include "velto_module.h"

namespace Velto {

// Default visibility, so that the module recognises a host's derived object
// (IVeltoEventHandlerAndroid) across the library boundary.
class __attribute__((visibility("default"))) IVeltoEventHandler {
 public:
  virtual void OnDevicesAudioChanged() = 0;
  virtual void OnAccountRegState(uint32_t accId, VeltoRegState state, const char* response) = 0;
  virtual void OnSubscriptionState(uint32_t subscrId, VeltoSubscriptionState state,
                                   const char* response) = 0;
  virtual void OnNetworkState(const char* name, VeltoNetworkState state) = 0;
  virtual void OnPlayerState(uint32_t playerId, VeltoPlayerState state) = 0;
  virtual void OnRingerState(bool started) = 0;
  virtual void OnCallIncoming(uint32_t callId, uint32_t accId, bool withVideo, const char* from,
                              const char* to) = 0;
  virtual void OnCallConnected(uint32_t callId, const char* from, const char* to,
                               bool withVideo) = 0;
  virtual void OnCallTerminated(uint32_t callId, uint32_t statusCode) = 0;
  virtual void OnCallProceeding(uint32_t callId, const char* response) = 0;
  virtual void OnCallTransferred(uint32_t callId, uint32_t statusCode) = 0;
  virtual void OnCallRedirected(uint32_t origCallId, uint32_t relatedCallId,
                                const char* referTo) = 0;
  virtual void OnCallDtmfReceived(uint32_t callId, uint16_t tone) = 0;
  virtual void OnCallVideoUpgraded(uint32_t callId, bool withVideo) = 0;
  virtual void OnCallVideoUpgradeRequested(uint32_t callId) = 0;
  virtual void OnCallHeld(uint32_t callId, VeltoHoldState holdState) = 0;
  virtual void OnCallSwitched(uint32_t callId) = 0;
  virtual void OnMessageSentState(uint32_t msgId, bool success, const char* response) = 0;
  virtual void OnMessageIncoming(uint32_t msgId, uint32_t accId, const char* from,
                                 const char* body) = 0;
  virtual void OnSipNotify(uint32_t accId, const char* event, const char* body) = 0;
  // Frequent (the VU-meter timer); hosts that show no meter keep the default.
  virtual void OnVuMeterLevel(int32_t level1, int32_t level2);

 protected:
  // The module never deletes the object.
  ~IVeltoEventHandler() = default;
};

// Defined here rather than in the library, so that a host links its derived
// classes against the C functions alone.
inline void IVeltoEventHandler::OnVuMeterLevel(int32_t, int32_t) {}

// An event handler that also wants to know on which thread it runs, and that
// receives the upgrade requests marked by call control.
class __attribute__((visibility("default"))) IVeltoEventHandlerAndroid : public IVeltoEventHandler {
 public:
  // On the callback thread, when this object is installed.
  virtual void AttachThread() = 0;
  // On the callback thread, when this object is removed (null installed).
  virtual void DetachThread() = 0;
  virtual void OnCallVideoUpgradeRequestedEx(uint32_t callId) = 0;

 protected:
  ~IVeltoEventHandlerAndroid() = default;
};

}  // namespace Velto

#endif
