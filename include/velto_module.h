#ifndef VELTO_MODULE_H
#define VELTO_MODULE_H

/* The module object and its operations. Module_Create hands out the one
 * module object; every other function here takes it first. Each returns a
 * VeltoErrorCode unless said otherwise: -1003 for a null module, -1001 while
 * the module is not initialised, -1004 for a missing argument. A settings
 * record handed to a function is taken over and released on every path.
 * Out-texts (Call_GetSipHeader, Call_GetNonce, Call_GetStats): up to *length
 * bytes are copied without a terminating zero, the full text length is
 * written back into *length (0 when there is no text), and a null buffer only
 * asks for the length. */

#include "velto_callbacks.h"
#include "velto_export.h"
#include "velto_settings.h"
#include "velto_types.h"

#ifdef __cplusplus
namespace Velto {
class VeltoModule;
class IVeltoEventHandler;
class IVeltoVideoRenderer;
}  // namespace Velto
using Velto::IVeltoEventHandler;
using Velto::IVeltoVideoRenderer;
using Velto::VeltoModule;
#else
typedef struct VeltoModule VeltoModule;
typedef struct IVeltoEventHandler IVeltoEventHandler; /* C++ hosts only */
typedef struct IVeltoVideoRenderer IVeltoVideoRenderer;
#endif

VELTO_EXTERN_C_BEGIN

/* The one module object of the process; the same pointer on every call. It
 * lives until the process ends. */
VELTO_API VeltoModule* Module_Create(void);

/* Starts the module with the settings record (taken over). -1000 when it
 * already runs. Callbacks must be registered after every initialisation. */
VELTO_API int32_t Module_Initialize(VeltoModule* module, IniData* settings);
/* Stops the module; must not be called from inside a callback. */
VELTO_API int32_t Module_UnInitialize(VeltoModule* module);
VELTO_API VeltoBool Module_IsInitialized(VeltoModule* module);
/* The resolved data folder with its trailing slash; "" before the first
 * initialisation. Valid until the next initialisation. */
VELTO_API const char* Module_HomeFolder(VeltoModule* module);
/* Application name, version and build stamp; fixed by the first call. */
VELTO_API const char* Module_Version(VeltoModule* module);
VELTO_API int32_t Module_VersionCode(VeltoModule* module);
/* Writes one information line into the module's log. */
VELTO_API void Module_WriteLog(VeltoModule* module, const char* text);

VELTO_API int32_t Account_Add(VeltoModule* module, AccData* acc, uint32_t* accId);
VELTO_API int32_t Account_Update(VeltoModule* module, AccData* acc, uint32_t accId);
VELTO_API int32_t Account_GetRegState(VeltoModule* module, uint32_t accId,
                                      VELTO_ENUM_VALUE(VeltoRegState) * state);
VELTO_API int32_t Account_Register(VeltoModule* module, uint32_t accId, int32_t expireTime);
VELTO_API int32_t Account_Unregister(VeltoModule* module, uint32_t accId);
VELTO_API int32_t Account_Delete(VeltoModule* module, uint32_t accId);

/* callId may be null. */
VELTO_API int32_t Call_Invite(VeltoModule* module, DestData* dest, uint32_t* callId);
VELTO_API int32_t Call_Reject(VeltoModule* module, uint32_t callId, uint16_t statusCode);
VELTO_API int32_t Call_Accept(VeltoModule* module, uint32_t callId, VeltoBool withVideo);
/* Holds a call, or resumes it when this side holds it. */
VELTO_API int32_t Call_Hold(VeltoModule* module, uint32_t callId);
VELTO_API int32_t Call_MuteMic(VeltoModule* module, uint32_t callId, VeltoBool mute);
VELTO_API int32_t Call_MuteCam(VeltoModule* module, uint32_t callId, VeltoBool mute);
VELTO_API int32_t Call_GetHoldState(VeltoModule* module, uint32_t callId,
                                    VELTO_ENUM_VALUE(VeltoHoldState) * state);
VELTO_API int32_t Call_GetVideoState(VeltoModule* module, uint32_t callId, VeltoBool* withVideo);
/* A null or empty header name asks for the whole last received message. */
VELTO_API int32_t Call_GetSipHeader(VeltoModule* module, uint32_t callId, const char* header,
                                    char* buffer, uint32_t* length);
VELTO_API int32_t Call_GetNonce(VeltoModule* module, uint32_t callId, char* buffer,
                                uint32_t* length);
/* The call's statistics as a JSON text. */
VELTO_API int32_t Call_GetStats(VeltoModule* module, uint32_t callId, char* buffer,
                                uint32_t* length);
VELTO_API int32_t Call_SendDtmf(VeltoModule* module, uint32_t callId, const char* tones,
                                uint16_t durationMs, uint16_t intertoneGapMs, uint8_t method);
/* playerId may be null. */
VELTO_API int32_t Call_PlayFile(VeltoModule* module, uint32_t callId, const char* pathToMp3File,
                                VeltoBool loop, uint32_t* playerId);
VELTO_API int32_t Call_StopPlayFile(VeltoModule* module, uint32_t playerId);
/* playerId may be null. */
VELTO_API int32_t Call_PlayTone(VeltoModule* module, uint32_t callId, const char* toneName,
                                uint16_t durationMs, uint32_t* playerId);
VELTO_API int32_t Call_RecordFile(VeltoModule* module, uint32_t callId, const char* pathToFile);
VELTO_API int32_t Call_StopRecordFile(VeltoModule* module, uint32_t callId);
VELTO_API int32_t Call_TransferBlind(VeltoModule* module, uint32_t callId, const char* toExt);
VELTO_API int32_t Call_TransferAttended(VeltoModule* module, uint32_t fromCallId,
                                        uint32_t toCallId);
VELTO_API int32_t Call_Bye(VeltoModule* module, uint32_t callId);
/* callId 0 is the local camera preview. */
VELTO_API int32_t Call_SetVideoWindow(VeltoModule* module, uint32_t callId, void* windowHandle);
VELTO_API int32_t Call_SetVideoRenderer(VeltoModule* module, uint32_t callId,
                                        IVeltoVideoRenderer* renderer);
VELTO_API int32_t Call_UpgradeToVideo(VeltoModule* module, uint32_t callId);
VELTO_API int32_t Call_AcceptVideoUpgrade(VeltoModule* module, uint32_t callId,
                                          VeltoBool withVideo);
/* Re-offers the call with an ICE restart. */
VELTO_API int32_t Call_Renegotiate(VeltoModule* module, uint32_t callId);
/* Succeeds in every state. */
VELTO_API int32_t Call_StopRingtone(VeltoModule* module);

VELTO_API int32_t Mixer_SwitchToCall(VeltoModule* module, uint32_t callId);
VELTO_API int32_t Mixer_MakeConference(VeltoModule* module);

VELTO_API int32_t Subscription_Create(VeltoModule* module, SubscrData* subscr, uint32_t* subscrId);
VELTO_API int32_t Subscription_Destroy(VeltoModule* module, uint32_t subscrId);

VELTO_API int32_t Message_Send(VeltoModule* module, MsgData* msg, uint32_t* msgId);

VELTO_API int32_t Dvc_GetPlayoutDevices(VeltoModule* module, int32_t* count);
VELTO_API int32_t Dvc_GetRecordingDevices(VeltoModule* module, int32_t* count);
VELTO_API int32_t Dvc_GetVideoDevices(VeltoModule* module, int32_t* count);
/* Name and id are cut to their buffers and always zero-terminated; a buffer
 * shorter than 2 bytes gives -1004. */
VELTO_API int32_t Dvc_GetPlayoutDevice(VeltoModule* module, uint16_t index, char* name,
                                       uint32_t nameLength, char* id, uint32_t idLength);
VELTO_API int32_t Dvc_GetRecordingDevice(VeltoModule* module, uint16_t index, char* name,
                                         uint32_t nameLength, char* id, uint32_t idLength);
VELTO_API int32_t Dvc_GetVideoDevice(VeltoModule* module, uint16_t index, char* name,
                                     uint32_t nameLength, char* id, uint32_t idLength);
VELTO_API int32_t Dvc_SetPlayoutDevice(VeltoModule* module, uint16_t index);
VELTO_API int32_t Dvc_SetRecordingDevice(VeltoModule* module, uint16_t index);
VELTO_API int32_t Dvc_SetVideoDevice(VeltoModule* module, uint16_t index);
VELTO_API VeltoBool Dvc_IsSelected(VeltoModule* module, const char* deviceId);
VELTO_API int32_t Dvc_SetVideoParams(VeltoModule* module, VdoData* vdo);

/* Callback registration: only after Module_Initialize (-1001 before); null
 * removes a registration. A registration takes effect after the events
 * already queued. While an event-handler object is set, it receives every
 * event and the functions are not called. */
VELTO_API int32_t Callback_SetDevicesAudioChanged(VeltoModule* module,
                                                  VeltoDevicesAudioChangedCallback callback);
VELTO_API int32_t Callback_SetSubscriptionState(VeltoModule* module,
                                                VeltoSubscriptionStateCallback callback);
VELTO_API int32_t Callback_SetAccountRegState(VeltoModule* module,
                                              VeltoAccountRegStateCallback callback);
VELTO_API int32_t Callback_SetNetworkState(VeltoModule* module, VeltoNetworkStateCallback callback);
VELTO_API int32_t Callback_SetPlayerState(VeltoModule* module, VeltoPlayerStateCallback callback);
VELTO_API int32_t Callback_SetRingerState(VeltoModule* module, VeltoRingerStateCallback callback);
VELTO_API int32_t Callback_SetCallIncoming(VeltoModule* module, VeltoCallIncomingCallback callback);
VELTO_API int32_t Callback_SetCallConnected(VeltoModule* module,
                                            VeltoCallConnectedCallback callback);
VELTO_API int32_t Callback_SetCallTerminated(VeltoModule* module,
                                             VeltoCallTerminatedCallback callback);
VELTO_API int32_t Callback_SetCallProceeding(VeltoModule* module,
                                             VeltoCallProceedingCallback callback);
VELTO_API int32_t Callback_SetCallDtmfReceived(VeltoModule* module,
                                               VeltoCallDtmfReceivedCallback callback);
VELTO_API int32_t Callback_SetCallTransferred(VeltoModule* module,
                                              VeltoCallTransferredCallback callback);
VELTO_API int32_t Callback_SetCallRedirected(VeltoModule* module,
                                             VeltoCallRedirectedCallback callback);
VELTO_API int32_t Callback_SetCallVideoUpgradeRequested(
    VeltoModule* module, VeltoCallVideoUpgradeRequestedCallback callback);
VELTO_API int32_t Callback_SetCallVideoUpgraded(VeltoModule* module,
                                                VeltoCallVideoUpgradedCallback callback);
VELTO_API int32_t Callback_SetCallSwitched(VeltoModule* module, VeltoCallSwitchedCallback callback);
VELTO_API int32_t Callback_SetCallHeld(VeltoModule* module, VeltoCallHeldCallback callback);
VELTO_API int32_t Callback_SetMessageSentState(VeltoModule* module,
                                               VeltoMessageSentStateCallback callback);
VELTO_API int32_t Callback_SetMessageIncoming(VeltoModule* module,
                                              VeltoMessageIncomingCallback callback);
VELTO_API int32_t Callback_SetSipNotify(VeltoModule* module, VeltoSipNotifyCallback callback);
VELTO_API int32_t Callback_SetVuMeterLevel(VeltoModule* module, VeltoVuMeterLevelCallback callback);
/* The object (C++ hosts, velto_event_handler.h) stays the host's; null
 * removes it. */
VELTO_API int32_t Callback_SetEventHandler(VeltoModule* module, IVeltoEventHandler* handler);

/* A fresh "<urn:uuid:...>" instance id for Acc_SetInstanceId; the text is
 * replaced by the next call. Needs no module. */
VELTO_API const char* Acc_GenerateInstanceId(void);

VELTO_EXTERN_C_END

#endif
