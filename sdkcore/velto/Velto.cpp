// The exported functions: each forwards to one operation of the module
// object. No exception leaves them: one is logged and answered with -1002.

#include "velto/Velto.h"

#include <exception>
#include <memory>
#include <string>

#include "rutil/Random.hxx"
#include "velto/AccData.h"
#include "velto/DestData.h"
#include "velto/IniData.h"
#include "velto/LogLine.h"
#include "velto/MsgData.h"
#include "velto/SubscrData.h"
#include "velto/VdoData.h"
#include "velto/VeltoModule.h"

namespace Velto {
namespace {

// Turns calls of the host's C interface into calls on the module object, and an outcome,
// exceptions included, into a plain return value. A C function wraps its arguments in a lambda and
// hands it, with its own name, to forward, forwardRecord or guarded. forward supplies the int32_t
// error codes and forwardRecord the release of a settings record; both end in guarded, which
// checks the module and runs the lambda before the C function returns. Module_Create supplies the
// object that the others take as first argument; Acc_GenerateInstanceId needs none.
void reportException(const char* function, const char* what) noexcept {
  // Writing the line can itself throw, for instance when memory runs out while the text is built.
  // In a noexcept function that would end the process, so the log line is given up instead.
  try {
    VELTO_LOG_ERROR(<< function << " failed: " << what);
  } catch (...) {
  }
}

// Runs operation on the module; nullResult for a null module, failureResult
// when the operation throws.
template <typename Result, typename Operation>
Result guarded(const char* function, VeltoModule* module, Result nullResult, Result failureResult,
               Operation&& operation) noexcept {
  // The test comes before *module is formed, so a lambda can count on a real object. The two
  // fallback values are separate so that callers with error codes can tell a null module from a
  // throw; those returning a bool or a text pass the same value twice.
  if (module == nullptr) {
    return nullResult;
  }
  try {
    // The cast narrows the object to its interface: a lambda can use just what IVeltoModule
    // declares.
    return operation(static_cast<IVeltoModule&>(*module));
  } catch (const std::exception& e) {
    // A std::exception carries a message for the log. The catch-all after it is still needed,
    // since noexcept would turn any other thrown type into std::terminate.
    reportException(function, e.what());
  } catch (...) {
    reportException(function, "unknown exception");
  }
  // Reached only after a catch, as the try block otherwise returns.
  return failureResult;
}

// Binds guarded to the error code convention. Any throw becomes VELTO_ERR_INITIALIZE_FAILURE,
// whichever operation it came from, so that code does not point to initialization alone; the log
// line names the function.
template <typename Operation>
int32_t forward(const char* function, VeltoModule* module, Operation&& operation) noexcept {
  return guarded<int32_t>(function, module, VELTO_ERR_OBJECT_NULL, VELTO_ERR_INITIALIZE_FAILURE,
                          operation);
}

// A record handed over with a null module is still the receiver's to release.
template <typename Record, typename Operation>
int32_t forwardRecord(const char* function, VeltoModule* module, Record* record,
                      Operation&& operation) noexcept {
  // delete accepts a null record, so the record needs no test of its own. It must have come from
  // new, and its full type must be known here for the destructor to run, which is why the headers
  // of the record types are included above. With a module present the record is the operation's,
  // and this function must not touch it again.
  if (module == nullptr) {
    delete record;
    return VELTO_ERR_OBJECT_NULL;
  }
  return forward(function, module, operation);
}

}  // namespace
}  // namespace Velto

using Velto::forward;
using Velto::forwardRecord;
using Velto::guarded;
using Velto::IVeltoModule;

// One object serves the whole process: the first call builds the local static, under the
// language's own guard against concurrent first calls, and later calls return the same address.
// Callers therefore share its state and must not delete it.
VeltoModule* Module_Create(void) {
  static Velto::VeltoModule module;
  return &module;
}

// settings changes hands with this call, so the host must not use or free it afterwards. __func__
// is read here and not in the lambda, where it would name operator() instead of the function the
// log is to show.
int32_t Module_Initialize(VeltoModule* module, IniData* settings) {
  return forwardRecord(__func__, module, settings,
                       [settings](IVeltoModule& m) { return m.initialize(settings); });
}

int32_t Module_UnInitialize(VeltoModule* module) {
  return forward(__func__, module, [](IVeltoModule& m) { return m.unInitialize(); });
}

// False covers three cases: not initialized, a null module and a throw. Of these, guarded logs
// just the throw.
VeltoBool Module_IsInitialized(VeltoModule* module) {
  return guarded<bool>(__func__, module, false, false,
                       [](IVeltoModule& m) { return m.isInitialized(); });
}

// Both fallbacks are an empty literal and not null, so the host gets readable text even for a null
// module or a throw. As the pointer may be that literal, the host must not free it.
const char* Module_HomeFolder(VeltoModule* module) {
  return guarded<const char*>(__func__, module, "", "",
                              [](IVeltoModule& m) { return m.homeFolder(); });
}

const char* Module_Version(VeltoModule* module) {
  return guarded<const char*>(__func__, module, "", "",
                              [](IVeltoModule& m) { return m.version(); });
}

// The number and the error codes share one return value, so a caller has to rule out the VELTO_ERR
// values before taking the answer for a version.
int32_t Module_VersionCode(VeltoModule* module) {
  return forward(__func__, module, [](IVeltoModule& m) { return m.versionCode(); });
}

void Module_WriteLog(VeltoModule* module, const char* text) {
  // Dropped before the module is looked at, so no null text reaches writeLog from here.
  if (text == nullptr) {
    return;
  }
  // writeLog yields nothing, but guarded has to return a Result, so the lambda answers a dummy
  // true. The bool is ignored: the host is not told of a null module or a throw.
  guarded<bool>(__func__, module, false, false, [text](IVeltoModule& m) {
    m.writeLog(text);
    return true;
  });
}

int32_t Module_ReservedOperation(VeltoModule* module) {
  return forward(__func__, module, [](IVeltoModule& m) { return m.reservedOperation(); });
}

// acc is consumed, as settings is in Module_Initialize, while accId stays the host's. The lambda
// copies the two pointers and not what they point to, so a write by accAdd lands in the host's own
// variable.
int32_t Account_Add(VeltoModule* module, AccData* acc, uint32_t* accId) {
  return forwardRecord(__func__, module, acc,
                       [=](IVeltoModule& m) { return m.accAdd(acc, accId); });
}

// Here accId comes by value and selects the account; acc is consumed again.
int32_t Account_Update(VeltoModule* module, AccData* acc, uint32_t accId) {
  return forwardRecord(__func__, module, acc,
                       [=](IVeltoModule& m) { return m.accUpdate(acc, accId); });
}

int32_t Account_GetRegState(VeltoModule* module, uint32_t accId, VeltoRegState* state) {
  return forward(__func__, module, [=](IVeltoModule& m) { return m.accGetRegState(accId, state); });
}

int32_t Account_Register(VeltoModule* module, uint32_t accId, int32_t expireTime) {
  return forward(__func__, module,
                 [=](IVeltoModule& m) { return m.accRegister(accId, expireTime); });
}

int32_t Account_Unregister(VeltoModule* module, uint32_t accId) {
  return forward(__func__, module, [=](IVeltoModule& m) { return m.accUnRegister(accId); });
}

int32_t Account_Delete(VeltoModule* module, uint32_t accId) {
  return forward(__func__, module, [=](IVeltoModule& m) { return m.accDelete(accId); });
}

int32_t Call_Invite(VeltoModule* module, DestData* dest, uint32_t* callId) {
  return forwardRecord(__func__, module, dest,
                       [=](IVeltoModule& m) { return m.invite(dest, callId); });
}

int32_t Call_Reject(VeltoModule* module, uint32_t callId, uint16_t statusCode) {
  return forward(__func__, module, [=](IVeltoModule& m) { return m.reject(callId, statusCode); });
}

// The comparison makes a real bool of the VeltoBool: 0 gives false and any other value, 2 as well
// as 1, gives true. The mute and loop flags below are treated alike.
int32_t Call_Accept(VeltoModule* module, uint32_t callId, VeltoBool withVideo) {
  return forward(__func__, module,
                 [=](IVeltoModule& m) { return m.accept(callId, withVideo != 0); });
}

int32_t Call_Hold(VeltoModule* module, uint32_t callId) {
  return forward(__func__, module, [=](IVeltoModule& m) { return m.hold(callId); });
}

int32_t Call_MuteMic(VeltoModule* module, uint32_t callId, VeltoBool mute) {
  return forward(__func__, module, [=](IVeltoModule& m) { return m.muteMic(callId, mute != 0); });
}

int32_t Call_MuteCam(VeltoModule* module, uint32_t callId, VeltoBool mute) {
  return forward(__func__, module, [=](IVeltoModule& m) { return m.muteCam(callId, mute != 0); });
}

int32_t Call_GetHoldState(VeltoModule* module, uint32_t callId, VeltoHoldState* state) {
  return forward(__func__, module, [=](IVeltoModule& m) { return m.getHoldState(callId, state); });
}

int32_t Call_GetVideoState(VeltoModule* module, uint32_t callId, VeltoBool* withVideo) {
  return forward(__func__, module, [=](IVeltoModule& m) {
    // The module writes a bool but the host's variable is a VeltoBool, and the two types may
    // differ in size. The local takes the bool, and the value is converted afterwards instead of
    // casting the pointer.
    bool hasVideo = false;
    // A null withVideo is passed on as null, not hidden behind the local, so that the module can
    // answer for it. The write below relies on this: getVideoState must not report success for a
    // null pointer.
    const Velto::ErrorCode result =
        m.getVideoState(callId, withVideo != nullptr ? &hasVideo : nullptr);
    // After an error the host's variable keeps its former value.
    if (result == VELTO_SUCCESS) {
      *withVideo = hasVideo ? 1 : 0;
    }
    return result;
  });
}

// buffer and length are passed on unread, here and in the nonce and statistics functions below, so
// the rules for a missing or short buffer are those of the module's operation.
int32_t Call_GetSipHeader(VeltoModule* module, uint32_t callId, const char* header, char* buffer,
                          uint32_t* length) {
  return forward(__func__, module,
                 [=](IVeltoModule& m) { return m.getSipHeader(callId, header, buffer, length); });
}

int32_t Call_GetNonce(VeltoModule* module, uint32_t callId, char* buffer, uint32_t* length) {
  return forward(__func__, module,
                 [=](IVeltoModule& m) { return m.getNonce(callId, buffer, length); });
}

int32_t Call_GetStats(VeltoModule* module, uint32_t callId, char* buffer, uint32_t* length) {
  return forward(__func__, module,
                 [=](IVeltoModule& m) { return m.getStats(callId, buffer, length); });
}

// Both times are 16 bits wide, which caps each at 65535 ms, about 65.5 seconds.
int32_t Call_SendDtmf(VeltoModule* module, uint32_t callId, const char* tones, uint16_t durationMs,
                      uint16_t intertoneGapMs, uint8_t method) {
  return forward(__func__, module, [=](IVeltoModule& m) {
    return m.sendDtmf(callId, tones, durationMs, intertoneGapMs, method);
  });
}

// Stopping takes the player's number and not the call's, so the host has to keep what is written
// to playerId for Call_StopPlayFile.
int32_t Call_PlayFile(VeltoModule* module, uint32_t callId, const char* pathToMp3File,
                      VeltoBool loop, uint32_t* playerId) {
  return forward(__func__, module, [=](IVeltoModule& m) {
    return m.playFile(callId, pathToMp3File, loop != 0, playerId);
  });
}

int32_t Call_StopPlayFile(VeltoModule* module, uint32_t playerId) {
  return forward(__func__, module, [=](IVeltoModule& m) { return m.stopPlayFile(playerId); });
}

int32_t Call_PlayTone(VeltoModule* module, uint32_t callId, const char* toneName,
                      uint16_t durationMs, uint32_t* playerId) {
  return forward(__func__, module, [=](IVeltoModule& m) {
    return m.playTone(callId, toneName, durationMs, playerId);
  });
}

// A recording is addressed by its call: Call_StopRecordFile takes the same callId, and there is no
// further number to keep.
int32_t Call_RecordFile(VeltoModule* module, uint32_t callId, const char* pathToFile) {
  return forward(__func__, module,
                 [=](IVeltoModule& m) { return m.recordFile(callId, pathToFile); });
}

int32_t Call_StopRecordFile(VeltoModule* module, uint32_t callId) {
  return forward(__func__, module, [=](IVeltoModule& m) { return m.stopRecordFile(callId); });
}

int32_t Call_TransferBlind(VeltoModule* module, uint32_t callId, const char* toExt) {
  return forward(__func__, module, [=](IVeltoModule& m) { return m.transferBlind(callId, toExt); });
}

// Both ids have the same type, so swapping them would still compile; the order has to match
// transferAttended.
int32_t Call_TransferAttended(VeltoModule* module, uint32_t fromCallId, uint32_t toCallId) {
  return forward(__func__, module,
                 [=](IVeltoModule& m) { return m.transferAttended(fromCallId, toCallId); });
}

int32_t Call_Bye(VeltoModule* module, uint32_t callId) {
  return forward(__func__, module, [=](IVeltoModule& m) { return m.callBye(callId); });
}

// Shares setVideoRenderer with Call_SetVideoRenderer. The last argument tells the two apart, true
// for a window handle and false for a renderer object, and has to match the pointer that goes with
// it.
int32_t Call_SetVideoWindow(VeltoModule* module, uint32_t callId, void* windowHandle) {
  return forward(__func__, module,
                 [=](IVeltoModule& m) { return m.setVideoRenderer(callId, windowHandle, true); });
}

int32_t Call_SetVideoRenderer(VeltoModule* module, uint32_t callId, IVeltoVideoRenderer* renderer) {
  return forward(__func__, module,
                 [=](IVeltoModule& m) { return m.setVideoRenderer(callId, renderer, false); });
}

int32_t Call_UpgradeToVideo(VeltoModule* module, uint32_t callId) {
  return forward(__func__, module, [=](IVeltoModule& m) { return m.upgrade(callId, true); });
}

int32_t Call_AcceptVideoUpgrade(VeltoModule* module, uint32_t callId, VeltoBool withVideo) {
  return forward(__func__, module,
                 [=](IVeltoModule& m) { return m.acceptVideoUpgrade(callId, withVideo != 0); });
}

int32_t Call_Renegotiate(VeltoModule* module, uint32_t callId) {
  return forward(__func__, module, [=](IVeltoModule& m) { return m.renegotiate(callId); });
}

int32_t Call_StopRingtone(VeltoModule* module) {
  return forward(__func__, module, [](IVeltoModule& m) { return m.stopRingtone(); });
}

int32_t Mixer_SwitchToCall(VeltoModule* module, uint32_t callId) {
  return forward(__func__, module, [=](IVeltoModule& m) { return m.switchToCall(callId); });
}

// Takes no call ids: which calls are joined is left to the module.
int32_t Mixer_MakeConference(VeltoModule* module) {
  return forward(__func__, module, [](IVeltoModule& m) { return m.makeConference(); });
}

// subscr is consumed; the number written to subscrId is what Subscription_Destroy takes.
int32_t Subscription_Create(VeltoModule* module, SubscrData* subscr, uint32_t* subscrId) {
  return forwardRecord(__func__, module, subscr,
                       [=](IVeltoModule& m) { return m.subscrCreate(subscr, subscrId); });
}

int32_t Subscription_Destroy(VeltoModule* module, uint32_t subscrId) {
  return forward(__func__, module, [=](IVeltoModule& m) { return m.subscrDestroy(subscrId); });
}

int32_t Message_Send(VeltoModule* module, MsgData* msg, uint32_t* msgId) {
  return forwardRecord(__func__, module, msg,
                       [=](IVeltoModule& m) { return m.msgSend(msg, msgId); });
}

int32_t Dvc_GetPlayoutDevices(VeltoModule* module, int32_t* count) {
  return forward(__func__, module, [=](IVeltoModule& m) { return m.dvcGetPlayoutDevices(count); });
}

int32_t Dvc_GetRecordingDevices(VeltoModule* module, int32_t* count) {
  return forward(__func__, module,
                 [=](IVeltoModule& m) { return m.dvcGetRecordingDevices(count); });
}

int32_t Dvc_GetVideoDevices(VeltoModule* module, int32_t* count) {
  return forward(__func__, module, [=](IVeltoModule& m) { return m.dvcGetVideoDevices(count); });
}

// name and id are separate buffers, each followed by its own length, so the pairs have to stay
// together. The recording and video variants below have the same layout.
int32_t Dvc_GetPlayoutDevice(VeltoModule* module, uint16_t index, char* name, uint32_t nameLength,
                             char* id, uint32_t idLength) {
  return forward(__func__, module, [=](IVeltoModule& m) {
    return m.dvcGetPlayoutDevice(index, name, nameLength, id, idLength);
  });
}

int32_t Dvc_GetRecordingDevice(VeltoModule* module, uint16_t index, char* name, uint32_t nameLength,
                               char* id, uint32_t idLength) {
  return forward(__func__, module, [=](IVeltoModule& m) {
    return m.dvcGetRecordingDevice(index, name, nameLength, id, idLength);
  });
}

int32_t Dvc_GetVideoDevice(VeltoModule* module, uint16_t index, char* name, uint32_t nameLength,
                           char* id, uint32_t idLength) {
  return forward(__func__, module, [=](IVeltoModule& m) {
    return m.dvcGetVideoDevice(index, name, nameLength, id, idLength);
  });
}

int32_t Dvc_SetPlayoutDevice(VeltoModule* module, uint16_t index) {
  return forward(__func__, module, [=](IVeltoModule& m) { return m.dvcSetPlayoutDevice(index); });
}

int32_t Dvc_SetRecordingDevice(VeltoModule* module, uint16_t index) {
  return forward(__func__, module, [=](IVeltoModule& m) { return m.dvcSetRecordingDevice(index); });
}

int32_t Dvc_SetVideoDevice(VeltoModule* module, uint16_t index) {
  return forward(__func__, module, [=](IVeltoModule& m) { return m.dvcSetVideoDevice(index); });
}

// A null module and a throw give false too, so false alone does not prove that the device is
// unselected.
VeltoBool Dvc_IsSelected(VeltoModule* module, const char* deviceId) {
  return guarded<bool>(__func__, module, false, false,
                       [=](IVeltoModule& m) { return m.dvcIsSelected(deviceId); });
}

// vdo is consumed like the other records. A host that sets just framerate to 30 changes nothing
// else: the 640 stored in width is a default of the record and does not count as set.
int32_t Dvc_SetVideoParams(VeltoModule* module, VdoData* vdo) {
  return forwardRecord(__func__, module, vdo,
                       [=](IVeltoModule& m) { return m.dvcSetVideoParams(vdo); });
}

// The first of the registrations; each hands one pointer unchanged to the setter of its own event.
// Nothing is tested or kept here, so the effect of a null or a second callback is decided by the
// module.
int32_t Callback_SetDevicesAudioChanged(VeltoModule* module,
                                        VeltoDevicesAudioChangedCallback callback) {
  return forward(__func__, module,
                 [=](IVeltoModule& m) { return m.callbackSetDevicesAudioChanged(callback); });
}

int32_t Callback_SetSubscriptionState(VeltoModule* module,
                                      VeltoSubscriptionStateCallback callback) {
  return forward(__func__, module,
                 [=](IVeltoModule& m) { return m.callbackSetSubscriptionState(callback); });
}

int32_t Callback_SetAccountRegState(VeltoModule* module, VeltoAccountRegStateCallback callback) {
  return forward(__func__, module,
                 [=](IVeltoModule& m) { return m.callbackSetAccountRegState(callback); });
}

int32_t Callback_SetNetworkState(VeltoModule* module, VeltoNetworkStateCallback callback) {
  return forward(__func__, module,
                 [=](IVeltoModule& m) { return m.callbackSetNetworkState(callback); });
}

int32_t Callback_SetPlayerState(VeltoModule* module, VeltoPlayerStateCallback callback) {
  return forward(__func__, module,
                 [=](IVeltoModule& m) { return m.callbackSetPlayerState(callback); });
}

int32_t Callback_SetRingerState(VeltoModule* module, VeltoRingerStateCallback callback) {
  return forward(__func__, module,
                 [=](IVeltoModule& m) { return m.callbackSetRingerState(callback); });
}

int32_t Callback_SetCallIncoming(VeltoModule* module, VeltoCallIncomingCallback callback) {
  return forward(__func__, module,
                 [=](IVeltoModule& m) { return m.callbackSetCallIncoming(callback); });
}

int32_t Callback_SetCallConnected(VeltoModule* module, VeltoCallConnectedCallback callback) {
  return forward(__func__, module,
                 [=](IVeltoModule& m) { return m.callbackSetCallConnected(callback); });
}

int32_t Callback_SetCallTerminated(VeltoModule* module, VeltoCallTerminatedCallback callback) {
  return forward(__func__, module,
                 [=](IVeltoModule& m) { return m.callbackSetCallTerminated(callback); });
}

int32_t Callback_SetCallProceeding(VeltoModule* module, VeltoCallProceedingCallback callback) {
  return forward(__func__, module,
                 [=](IVeltoModule& m) { return m.callbackSetCallProceeding(callback); });
}

int32_t Callback_SetCallDtmfReceived(VeltoModule* module, VeltoCallDtmfReceivedCallback callback) {
  return forward(__func__, module,
                 [=](IVeltoModule& m) { return m.callbackSetCallDtmfReceived(callback); });
}

int32_t Callback_SetCallTransferred(VeltoModule* module, VeltoCallTransferredCallback callback) {
  return forward(__func__, module,
                 [=](IVeltoModule& m) { return m.callbackSetCallTransferred(callback); });
}

int32_t Callback_SetCallRedirected(VeltoModule* module, VeltoCallRedirectedCallback callback) {
  return forward(__func__, module,
                 [=](IVeltoModule& m) { return m.callbackSetCallRedirected(callback); });
}

int32_t Callback_SetCallVideoUpgradeRequested(VeltoModule* module,
                                              VeltoCallVideoUpgradeRequestedCallback callback) {
  return forward(__func__, module,
                 [=](IVeltoModule& m) { return m.callbackSetCallVideoUpgradeRequested(callback); });
}

int32_t Callback_SetCallVideoUpgraded(VeltoModule* module,
                                      VeltoCallVideoUpgradedCallback callback) {
  return forward(__func__, module,
                 [=](IVeltoModule& m) { return m.callbackSetCallVideoUpgraded(callback); });
}

int32_t Callback_SetCallSwitched(VeltoModule* module, VeltoCallSwitchedCallback callback) {
  return forward(__func__, module,
                 [=](IVeltoModule& m) { return m.callbackSetCallSwitched(callback); });
}

int32_t Callback_SetCallHeld(VeltoModule* module, VeltoCallHeldCallback callback) {
  return forward(__func__, module,
                 [=](IVeltoModule& m) { return m.callbackSetCallHeld(callback); });
}

int32_t Callback_SetMessageSentState(VeltoModule* module, VeltoMessageSentStateCallback callback) {
  return forward(__func__, module,
                 [=](IVeltoModule& m) { return m.callbackSetMessageSentState(callback); });
}

int32_t Callback_SetMessageIncoming(VeltoModule* module, VeltoMessageIncomingCallback callback) {
  return forward(__func__, module,
                 [=](IVeltoModule& m) { return m.callbackSetMessageIncoming(callback); });
}

int32_t Callback_SetSipNotify(VeltoModule* module, VeltoSipNotifyCallback callback) {
  return forward(__func__, module,
                 [=](IVeltoModule& m) { return m.callbackSetSipNotify(callback); });
}

int32_t Callback_SetVuMeterLevel(VeltoModule* module, VeltoVuMeterLevelCallback callback) {
  return forward(__func__, module,
                 [=](IVeltoModule& m) { return m.callbackSetVuMeterLevel(callback); });
}

// Takes an object instead of a function pointer. It goes through forward and not forwardRecord, so
// this layer does not delete it, not even for a null module.
int32_t Callback_SetEventHandler(VeltoModule* module, IVeltoEventHandler* handler) {
  return forward(__func__, module,
                 [=](IVeltoModule& m) { return m.callbackSetEventHandler(handler); });
}

// The release goes through the module's freeString, so with a null module text is left untouched.
// The dummy true serves guarded as in Module_WriteLog.
void Callback_FreeString(VeltoModule* module, void* text) {
  guarded<bool>(__func__, module, false, false, [text](IVeltoModule& m) {
    m.freeString(text);
    return true;
  });
}

// Works without a module and so has its own try block instead of guarded. The static string keeps
// the text alive after the return, but the next call replaces it: a caller must copy the id first.
const char* Acc_GenerateInstanceId(void) {
  static std::string instanceId;
  try {
    // A version 4 UUID is random, so each call gives a new id, and a host that wants a lasting one
    // has to store it. The text is a URN in angle brackets: 10 characters up to the last colon, 36
    // of UUID and the closing bracket make 47.
    instanceId = "<urn:uuid:" + std::string(resip::Random::getVersion4Uuid().c_str()) + ">";
  } catch (const std::exception& e) {
    Velto::reportException(__func__, e.what());
    // Without this a failed call could hand out the id of an earlier one; cleared, it answers with
    // an empty text.
    instanceId.clear();
  }
  return instanceId.c_str();
}
