/*
 * Declares the operations a host can ask of the module, as pure virtual functions without any
 * state. A host initialises first, then adds accounts, places or answers calls on them, and hands
 * the ids it received through out pointers back to later operations. Most operations return an
 * ErrorCode and deliver their values through pointers, while later developments arrive through the
 * registered callbacks. With the usual C++ ABIs a function's table slot follows its place in the
 * class, so inserting or moving one breaks callers built against the former order.
 */
#ifndef VELTO_IVELTOMODULE_H
#define VELTO_IVELTOMODULE_H

// The module interface behind the exported functions: each exported function
// that takes the module forwards to exactly one of these operations. The
// order of the operations is fixed.
//
// Threads: host threads. Every operation holds the module mutex for its whole
// run except version, versionCode, writeLog, freeString, onInternalEvent37,
// reservedOperation and the reserved hooks. Records handed in (IniData,
// AccData, DestData, VdoData, SubscrData, MsgData) are taken over and released
// on every path.

#include <cstdint>

#include "velto/CallbackData.h"
#include "velto/ErrorCode.h"
#include "velto_callbacks.h"
#include "velto_settings.h"

namespace Velto {

class IVeltoEventHandler;
class IVeltoVideoRenderer;

class IVeltoModule {
 public:
  // Virtual, so that deleting through an IVeltoModule pointer runs the implementing class's
  // destructor.
  virtual ~IVeltoModule() = default;

  // Lifecycle and small queries.
  virtual ErrorCode initialize(IniData* settings) = 0;
  // Not final: ModuleReactions::isShuttingDown stays true from the start of this operation until
  // the next initialise, which may follow.
  virtual ErrorCode unInitialize() = 0;
  virtual bool isInitialized() = 0;
  // The resolved data folder; "" before the first initialise.
  virtual const char* homeFolder() = 0;
  virtual const char* version() = 0;
  virtual int versionCode() = 0;
  virtual bool zipLogFile() = 0;
  // ModuleReactions declares the same name and signature, so a class deriving from both overrides
  // the two with one function.
  virtual void onInternalEvent37() = 0;
  virtual int reservedOperation() = 0;
  // Runs without the module mutex, so a long operation on another thread does not hold up the
  // host's log line.
  virtual void writeLog(const char* text) = 0;
  virtual void reservedHookA() = 0;
  virtual void reservedHookB() = 0;

  // Accounts.
  virtual ErrorCode accAdd(AccData* acc, uint32_t* accId) = 0;
  // The record is taken over here as in accAdd, so the host must not touch or reuse acc
  // afterwards, even when an error comes back.
  virtual ErrorCode accUpdate(AccData* acc, uint32_t accId) = 0;
  virtual ErrorCode accGetRegState(uint32_t accId, RegState* state) = 0;
  // The return value covers the request only; the registration state follows as an event that
  // passes through ModuleReactions::onAccRegState.
  virtual ErrorCode accRegister(uint32_t accId, int32_t expireTime) = 0;
  virtual ErrorCode accUnRegister(uint32_t accId) = 0;
  virtual ErrorCode accDelete(uint32_t accId) = 0;

  // Calls.
  virtual ErrorCode invite(DestData* dest, uint32_t* callId) = 0;
  // Asking and ending are separate steps: CallState has kCallRejectRequested for the time after
  // the request, just as kCallAcceptRequested follows accept.
  virtual ErrorCode reject(uint32_t callId, uint16_t statusCode) = 0;
  virtual ErrorCode accept(uint32_t callId, bool withVideo) = 0;
  // No direction is passed; kCallHoldRequested likewise stands for hold and resume. The state the
  // host is told comes later from ModuleReactions::onCallHeld, which weighs local and remote hold
  // together.
  virtual ErrorCode hold(uint32_t callId) = 0;
  virtual ErrorCode getHoldState(uint32_t callId, HoldState* state) = 0;
  virtual ErrorCode getVideoState(uint32_t callId, bool* withVideo) = 0;
  virtual ErrorCode muteMic(uint32_t callId, bool mute) = 0;
  virtual ErrorCode muteCam(uint32_t callId, bool mute) = 0;
  virtual ErrorCode sendDtmf(uint32_t callId, const char* tones, uint16_t durationMs,
                             uint16_t intertoneGapMs, uint8_t method) = 0;
  // The id written to playerId is what stopPlayFile needs. CallRecord uses 0 for no player.
  virtual ErrorCode playFile(uint32_t callId, const char* path, bool loop, uint32_t* playerId) = 0;
  virtual ErrorCode stopPlayFile(uint32_t playerId) = 0;
  virtual ErrorCode recordFile(uint32_t callId, const char* path) = 0;
  // Keyed by call rather than by a recorder id, matching the single recording flag in CallRecord.
  virtual ErrorCode stopRecordFile(uint32_t callId) = 0;
  virtual ErrorCode transferBlind(uint32_t callId, const char* toExt) = 0;
  // Takes two existing calls; while the result is awaited, CallRecord::transferPartnerId links one
  // to the other.
  virtual ErrorCode transferAttended(uint32_t fromCallId, uint32_t toCallId) = 0;
  // The compiler cannot check what renderer points to, so isWindow must match the kind of pointer
  // passed.
  virtual ErrorCode setVideoRenderer(uint32_t callId, void* renderer, bool isWindow) = 0;
  virtual ErrorCode acceptVideoUpgrade(uint32_t callId, bool withVideo) = 0;
  virtual ErrorCode upgrade(uint32_t callId, bool withVideo) = 0;
  // The answer is an ErrorCode, not a bool: compare it with VELTO_SUCCESS, since a negative code
  // tested as a bool would count as true.
  virtual ErrorCode canUpgradeToVideo(uint32_t callId) = 0;
  virtual ErrorCode renegotiate(uint32_t callId) = 0;
  virtual ErrorCode callBye(uint32_t callId) = 0;
  // buffer and length have the shape copyOutText works on: with *length 8 and a text of 12 bytes
  // it copies 8, adds no terminating zero and sets *length to 12, so a caller can see that the
  // text was cut.
  virtual ErrorCode getSipHeader(uint32_t callId, const char* header, char* buffer,
                                 uint32_t* length) = 0;
  virtual ErrorCode getNonce(uint32_t callId, char* buffer, uint32_t* length) = 0;
  virtual ErrorCode getStats(uint32_t callId, char* buffer, uint32_t* length) = 0;
  virtual ErrorCode playTone(uint32_t callId, const char* toneName, uint16_t durationMs,
                             uint32_t* playerId) = 0;
  virtual ErrorCode stopRingtone() = 0;

  // Mixer, subscriptions, messages, devices.
  virtual ErrorCode switchToCall(uint32_t callId) = 0;
  virtual ErrorCode makeConference() = 0;
  virtual ErrorCode subscrCreate(SubscrData* subscr, uint32_t* subscrId) = 0;
  virtual ErrorCode subscrDestroy(uint32_t subscrId) = 0;
  virtual ErrorCode msgSend(MsgData* msg, uint32_t* msgId) = 0;
  virtual ErrorCode dvcGetPlayoutDevices(int32_t* count) = 0;
  virtual ErrorCode dvcGetRecordingDevices(int32_t* count) = 0;
  virtual ErrorCode dvcGetVideoDevices(int32_t* count) = 0;
  // Name and id each bring their own size, because a device text is cut to fit its buffer and
  // zero-terminated, unlike the buffer and length pairs of the call queries.
  virtual ErrorCode dvcGetPlayoutDevice(uint16_t index, char* name, uint32_t nameLength, char* id,
                                        uint32_t idLength) = 0;
  virtual ErrorCode dvcGetRecordingDevice(uint16_t index, char* name, uint32_t nameLength, char* id,
                                          uint32_t idLength) = 0;
  virtual ErrorCode dvcGetVideoDevice(uint16_t index, char* name, uint32_t nameLength, char* id,
                                      uint32_t idLength) = 0;
  virtual ErrorCode dvcSetPlayoutDevice(uint16_t index) = 0;
  virtual ErrorCode dvcSetRecordingDevice(uint16_t index) = 0;
  // A bool leaves no room for an error code, so false alone does not tell the host why.
  virtual bool dvcIsSelected(const char* deviceId) = 0;
  virtual ErrorCode dvcSetVideoDevice(uint16_t index) = 0;
  virtual ErrorCode dvcSetVideoParams(VdoData* vdo) = 0;

  // Callback registration; effective on the callback thread.
  virtual ErrorCode callbackSetDevicesAudioChanged(VeltoDevicesAudioChangedCallback callback) = 0;
  // Since a registration takes effect on the callback thread, the new function may not be in force
  // yet when this returns.
  virtual ErrorCode callbackSetSubscriptionState(VeltoSubscriptionStateCallback callback) = 0;
  virtual ErrorCode callbackSetAccountRegState(VeltoAccountRegStateCallback callback) = 0;
  virtual ErrorCode callbackSetNetworkState(VeltoNetworkStateCallback callback) = 0;
  virtual ErrorCode callbackSetPlayerState(VeltoPlayerStateCallback callback) = 0;
  virtual ErrorCode callbackSetRingerState(VeltoRingerStateCallback callback) = 0;
  // Not called for every incoming call: ModuleReactions::onCallIncoming returns false for one
  // rejected automatically, and the host then hears nothing.
  virtual ErrorCode callbackSetCallIncoming(VeltoCallIncomingCallback callback) = 0;
  virtual ErrorCode callbackSetCallConnected(VeltoCallConnectedCallback callback) = 0;
  // Comes once per call; CallRecord::terminatedReported remembers that the host was told.
  virtual ErrorCode callbackSetCallTerminated(VeltoCallTerminatedCallback callback) = 0;
  virtual ErrorCode callbackSetCallProceeding(VeltoCallProceedingCallback callback) = 0;
  virtual ErrorCode callbackSetCallDtmfReceived(VeltoCallDtmfReceivedCallback callback) = 0;
  virtual ErrorCode callbackSetCallTransferred(VeltoCallTransferredCallback callback) = 0;
  virtual ErrorCode callbackSetCallRedirected(VeltoCallRedirectedCallback callback) = 0;
  virtual ErrorCode callbackSetCallVideoUpgradeRequested(
      VeltoCallVideoUpgradeRequestedCallback callback) = 0;
  virtual ErrorCode callbackSetCallVideoUpgraded(VeltoCallVideoUpgradedCallback callback) = 0;
  virtual ErrorCode callbackSetCallSwitched(VeltoCallSwitchedCallback callback) = 0;
  virtual ErrorCode callbackSetCallHeld(VeltoCallHeldCallback callback) = 0;
  virtual ErrorCode callbackSetMessageSentState(VeltoMessageSentStateCallback callback) = 0;
  virtual ErrorCode callbackSetMessageIncoming(VeltoMessageIncomingCallback callback) = 0;
  virtual ErrorCode callbackSetSipNotify(VeltoSipNotifyCallback callback) = 0;
  virtual ErrorCode callbackSetVuMeterLevel(VeltoVuMeterLevelCallback callback) = 0;
  virtual ErrorCode callbackSetEventHandler(IVeltoEventHandler* handler) = 0;

  // Releases a text the module copied for the host.
  virtual void freeString(void* text) = 0;
};

}  // namespace Velto

#endif
