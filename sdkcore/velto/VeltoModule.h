#ifndef VELTO_VELTOMODULE_H
#define VELTO_VELTOMODULE_H

// The one module object: lifecycle, the operations behind the exported
// functions and the module's reactions to events.
//
// Threads: host threads call the IVeltoModule operations; the callback thread
// calls the ModuleReactions operations; the SIP processing thread runs
// dumProcessingThread. Every member below is guarded by `mutex` unless its
// comment says otherwise. Initialise makes the registry, the network monitor,
// the master profile, the conversation manager, the user agent with its
// stack thread, the SIP processing thread, the callback handler and the
// callback thread; uninitialise ends them in the reverse order of their use.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "velto/CallbackMsgHandler.h"
#include "velto/EventPoster.h"
#include "velto/IVeltoModule.h"
#include "velto/IniData.h"
#include "velto/ModuleReactions.h"
#include "velto/NetMonitor.h"
#include "velto/Validator.h"
#include "velto/vlto_rtc/mutex.h"
#include "velto/vlto_rtc/thread.h"
#include "velto/vlto_rtc/thread_annotations.h"

namespace vlto_rtc {
class Location;
class MessageData;
}  // namespace vlto_rtc

namespace recon {
class ConversationProfile;
class UserAgentMasterProfile;
}  // namespace recon

namespace Velto {

class AppRendererAdapter;
class CallControl;
class VeltoConvMgr;
class VeltoUserAgent;

class VeltoModule : public IVeltoModule, public ModuleReactions, public EventPoster {
 public:
  // Everything empty; Module_Create makes the process's one object.
  VeltoModule();
  // Uninitialises (when initialised) and releases what is left.
  ~VeltoModule() override;

  VeltoModule(const VeltoModule&) = delete;
  VeltoModule& operator=(const VeltoModule&) = delete;

  // IVeltoModule
  ErrorCode initialize(IniData* settings) override;
  ErrorCode unInitialize() override;
  bool isInitialized() override;
  const char* homeFolder() override;
  const char* version() override;
  int versionCode() override;
  bool zipLogFile() override;
  void onInternalEvent37() override;
  int reservedOperation() override;
  void writeLog(const char* text) override;
  void reservedHookA() override;
  void reservedHookB() override;
  ErrorCode accAdd(AccData* acc, uint32_t* accId) override;
  ErrorCode accUpdate(AccData* acc, uint32_t accId) override;
  ErrorCode accGetRegState(uint32_t accId, RegState* state) override;
  ErrorCode accRegister(uint32_t accId, int32_t expireTime) override;
  ErrorCode accUnRegister(uint32_t accId) override;
  ErrorCode accDelete(uint32_t accId) override;
  ErrorCode invite(DestData* dest, uint32_t* callId) override;
  ErrorCode reject(uint32_t callId, uint16_t statusCode) override;
  ErrorCode accept(uint32_t callId, bool withVideo) override;
  ErrorCode hold(uint32_t callId) override;
  ErrorCode getHoldState(uint32_t callId, HoldState* state) override;
  ErrorCode getVideoState(uint32_t callId, bool* withVideo) override;
  ErrorCode muteMic(uint32_t callId, bool mute) override;
  ErrorCode muteCam(uint32_t callId, bool mute) override;
  ErrorCode sendDtmf(uint32_t callId, const char* tones, uint16_t durationMs,
                     uint16_t intertoneGapMs, uint8_t method) override;
  ErrorCode playFile(uint32_t callId, const char* path, bool loop, uint32_t* playerId) override;
  ErrorCode stopPlayFile(uint32_t playerId) override;
  ErrorCode recordFile(uint32_t callId, const char* path) override;
  ErrorCode stopRecordFile(uint32_t callId) override;
  ErrorCode transferBlind(uint32_t callId, const char* toExt) override;
  ErrorCode transferAttended(uint32_t fromCallId, uint32_t toCallId) override;
  ErrorCode setVideoRenderer(uint32_t callId, void* renderer, bool isWindow) override;
  ErrorCode acceptVideoUpgrade(uint32_t callId, bool withVideo) override;
  ErrorCode upgrade(uint32_t callId, bool withVideo) override;
  ErrorCode canUpgradeToVideo(uint32_t callId) override;
  ErrorCode renegotiate(uint32_t callId) override;
  ErrorCode callBye(uint32_t callId) override;
  ErrorCode getSipHeader(uint32_t callId, const char* header, char* buffer,
                         uint32_t* length) override;
  ErrorCode getNonce(uint32_t callId, char* buffer, uint32_t* length) override;
  ErrorCode getStats(uint32_t callId, char* buffer, uint32_t* length) override;
  ErrorCode playTone(uint32_t callId, const char* toneName, uint16_t durationMs,
                     uint32_t* playerId) override;
  ErrorCode stopRingtone() override;
  ErrorCode switchToCall(uint32_t callId) override;
  ErrorCode makeConference() override;
  ErrorCode subscrCreate(SubscrData* subscr, uint32_t* subscrId) override;
  ErrorCode subscrDestroy(uint32_t subscrId) override;
  ErrorCode msgSend(MsgData* msg, uint32_t* msgId) override;
  ErrorCode dvcGetPlayoutDevices(int32_t* count) override;
  ErrorCode dvcGetRecordingDevices(int32_t* count) override;
  ErrorCode dvcGetVideoDevices(int32_t* count) override;
  ErrorCode dvcGetPlayoutDevice(uint16_t index, char* name, uint32_t nameLength, char* id,
                                uint32_t idLength) override;
  ErrorCode dvcGetRecordingDevice(uint16_t index, char* name, uint32_t nameLength, char* id,
                                  uint32_t idLength) override;
  ErrorCode dvcGetVideoDevice(uint16_t index, char* name, uint32_t nameLength, char* id,
                              uint32_t idLength) override;
  ErrorCode dvcSetPlayoutDevice(uint16_t index) override;
  ErrorCode dvcSetRecordingDevice(uint16_t index) override;
  bool dvcIsSelected(const char* deviceId) override;
  ErrorCode dvcSetVideoDevice(uint16_t index) override;
  ErrorCode dvcSetVideoParams(VdoData* vdo) override;
  ErrorCode callbackSetDevicesAudioChanged(VeltoDevicesAudioChangedCallback callback) override;
  ErrorCode callbackSetSubscriptionState(VeltoSubscriptionStateCallback callback) override;
  ErrorCode callbackSetAccountRegState(VeltoAccountRegStateCallback callback) override;
  ErrorCode callbackSetNetworkState(VeltoNetworkStateCallback callback) override;
  ErrorCode callbackSetPlayerState(VeltoPlayerStateCallback callback) override;
  ErrorCode callbackSetRingerState(VeltoRingerStateCallback callback) override;
  ErrorCode callbackSetCallIncoming(VeltoCallIncomingCallback callback) override;
  ErrorCode callbackSetCallConnected(VeltoCallConnectedCallback callback) override;
  ErrorCode callbackSetCallTerminated(VeltoCallTerminatedCallback callback) override;
  ErrorCode callbackSetCallProceeding(VeltoCallProceedingCallback callback) override;
  ErrorCode callbackSetCallDtmfReceived(VeltoCallDtmfReceivedCallback callback) override;
  ErrorCode callbackSetCallTransferred(VeltoCallTransferredCallback callback) override;
  ErrorCode callbackSetCallRedirected(VeltoCallRedirectedCallback callback) override;
  ErrorCode callbackSetCallVideoUpgradeRequested(
      VeltoCallVideoUpgradeRequestedCallback callback) override;
  ErrorCode callbackSetCallVideoUpgraded(VeltoCallVideoUpgradedCallback callback) override;
  ErrorCode callbackSetCallSwitched(VeltoCallSwitchedCallback callback) override;
  ErrorCode callbackSetCallHeld(VeltoCallHeldCallback callback) override;
  ErrorCode callbackSetMessageSentState(VeltoMessageSentStateCallback callback) override;
  ErrorCode callbackSetMessageIncoming(VeltoMessageIncomingCallback callback) override;
  ErrorCode callbackSetSipNotify(VeltoSipNotifyCallback callback) override;
  ErrorCode callbackSetVuMeterLevel(VeltoVuMeterLevelCallback callback) override;
  ErrorCode callbackSetEventHandler(IVeltoEventHandler* handler) override;
  void freeString(void* text) override;

  // ModuleReactions
  bool isShuttingDown() const override;
  void onAccRegState(uint32_t accId, RegState state) override;
  bool onInternalNetworkState(NetMonitorData notice) override;
  void onPlayerState() override;
  bool onSubscriptionState(uint32_t subscrId, SubscriptionState state) override;
  bool onCallIncoming(uint32_t callId, uint32_t accId, std::string&& sipMessage) override;
  bool onCallConnected(uint32_t callId, std::string&& sipMessage) override;
  bool onCallTerminated(uint32_t callId, bool destroyed, std::string&& sipMessage) override;
  bool onCallProceeding(uint32_t callId, int32_t statusCode, std::string&& sipMessage) override;
  void onCallTransferred(uint32_t callId, uint32_t statusCode) override;
  void onCallFirstRtpPacket(uint32_t callId) override;
  void onCallSwitched(uint32_t callId) override;
  HoldState onCallHeld(uint32_t callId, bool localHold, bool remoteHold) override;
  void onCallInviteTimeout(uint32_t callId) override;
  void onCallRedirected(uint32_t origCallId, uint32_t relatedCallId,
                        std::string&& sipMessage) override;
  void onCallVideoUpgraded(uint32_t callId) override;
  void onCallCleanup(uint32_t callId) override;
  void onTransportCreated(int32_t transportId, int32_t actualPort) override;
  void onInternalEvent35() override;

  // EventPoster: to the callback thread for the callback handler; deletes the
  // record when the module is not initialised. Any thread of a producer that
  // the module stops before its callback thread.
  void postEvent(const vlto_rtc::Location& postedFrom, uint32_t id,
                 vlto_rtc::MessageData* data) override;

 protected:
  // The master profile, the conversation manager, the user agent, the stack
  // thread and the SIP processing thread. Throws on failure. Virtual only so
  // that a test can make a start fail where a real one may, or put its own
  // call control in place.
  virtual void startSipSide() VLTO_REQUIRES(mutex);
  // From now until uninitialise, the call operations and reactions ask
  // `control` (not owned, outlives the run) instead of the conversation
  // manager.
  void useCallControl(CallControl& control) VLTO_REQUIRES(mutex);

 private:
  // Holds the mutex for a module operation. On the callback thread (a host
  // callback calling the module) it stops waiting once uninitialise has
  // begun: uninitialise holds the mutex while it waits for that thread. The
  // lock then does not own the mutex, and the operation answers as for a
  // module that is not initialised without touching what the mutex guards.
  // The analysis counts the mutex as held for the lock's scope; ownsLock()
  // is the run-time half of that promise.
  class VLTO_SCOPED_CAPABILITY OperationLock {
   public:
    explicit OperationLock(VeltoModule& module) VLTO_ACQUIRE(module.mutex);
    ~OperationLock() VLTO_RELEASE();
    OperationLock(const OperationLock&) = delete;
    OperationLock& operator=(const OperationLock&) = delete;

    bool ownsLock() const { return owned; }

   private:
    vlto_rtc::Mutex& mutex;
    bool owned = false;
  };

  // How often a module operation on the callback thread tries the mutex again
  // and looks whether uninitialise has begun meanwhile.
  static constexpr std::chrono::milliseconds kCallbackThreadLockPoll{1};

  bool onCallbackThread() const;
  ErrorCode markRingingCall(uint32_t callId, CallState state) VLTO_REQUIRES(mutex);
  // The shared frame of most operations: the mutex for the whole run, -1001
  // unless initialised, then the work.
  // work is annotated VLTO_REQUIRES(mutex) where it touches guarded state.
  template <typename Work>
  ErrorCode whenInitialized(Work&& work) {
    OperationLock lock(*this);
    if (!lock.ownsLock() || callbackThread == nullptr) {
      return VELTO_ERR_NOT_INITIALIZED;
    }
    return work();
  }
  // The frame of the device operations: the mutex for the whole run, -1001
  // without a conversation manager, then the work on it.
  template <typename Work>
  ErrorCode withConvMgr(Work&& work) {
    OperationLock lock(*this);
    if (!lock.ownsLock() || convMgr == nullptr) {
      return VELTO_ERR_NOT_INITIALIZED;
    }
    return work(*convMgr);
  }
  // The frame of the reactions to call control's events on one call: the
  // mutex for the whole run, then the work on the call's record. False,
  // without the work, while the call side is down or the call is unknown.
  template <typename Work>
  bool withCallRecord(uint32_t callId, Work&& work) {
    OperationLock lock(*this);
    if (!lock.ownsLock() || !callSideReady()) {
      return false;
    }
    CallRecord* call = registry->findCall(callId);
    if (call == nullptr) {
      return false;
    }
    work(*call);
    return true;
  }
  // Posts a registration to the callback thread (the callbackSet pattern).
  template <typename Registered>
  ErrorCode postRegistration(uint32_t id, Registered registered);
  // The version text, built on first use; the caller holds the mutex.
  const std::string& versionLocked() VLTO_REQUIRES(mutex);
  // Makes everything of a fresh run, in start-up order; mutex held. A
  // failure takes down what was made, in reverse order, and answers -1002.
  ErrorCode startUp(std::unique_ptr<IniData> record) VLTO_REQUIRES(mutex);
  void startLog() VLTO_REQUIRES(mutex);
  void startCallbackThread() VLTO_REQUIRES(mutex);
  // Ends the SIP processing thread and the stack thread (bounded: the user
  // agent forces its shutdown after 1.5 s).
  void stopSipThreads() VLTO_REQUIRES(mutex);
  // What startUp made, in reverse order.
  void tearDown() VLTO_REQUIRES(mutex);
  // Body of the SIP processing thread: drives the user agent until its
  // dialog usage manager may be deleted. The agent outlives the thread.
  static void dumProcessingThread(VeltoUserAgent& agent);
  // Account operations' steps; mutex held.
  ErrorCode addAccount(AccData& acc, uint32_t& accId) VLTO_REQUIRES(mutex);
  std::shared_ptr<recon::ConversationProfile> makeAccountProfile(AccData& acc) VLTO_REQUIRES(mutex);
  ErrorCode setupAccTransport(AccData& acc, uint32_t& transportId) VLTO_REQUIRES(mutex);
  // Call operations' steps; mutex held.
  ErrorCode placeCall(DestData& dest, uint32_t& callId) VLTO_REQUIRES(mutex);
  // Ends the call whatever its state; -1040 for an unknown one.
  ErrorCode bye(uint32_t callId) VLTO_REQUIRES(mutex);
  // A question about a call that call control answers with a text.
  using CallQuestion = std::future<std::string> (CallControl::*)(uint32_t callId);
  // Asks call control about a known call, waits for the answer and copies
  // it out (the out-text rule); -1040 for an unknown call or an unanswered
  // question. Takes the mutex.
  ErrorCode copyOutCallAnswer(const char* question, CallQuestion ask, uint32_t callId, char* buffer,
                              uint32_t* length);
  // Takes the audio to a call that was just connected or resumed, unless a
  // conference runs or another connected call has it.
  void switchToConnectedCall(uint32_t callId) VLTO_REQUIRES(mutex);
  // Whether an incoming call may ring: false once it was rejected (single
  // call mode, or its offer cannot be answered).
  bool admitIncomingCall(uint32_t callId, uint32_t accId) VLTO_REQUIRES(mutex);
  // Whether the reactions can act: the registry and call control exist.
  bool callSideReady() const VLTO_REQUIRES(mutex);
  // Video steps; mutex held. Whether the known, connected call can change to
  // withVideo: -1040, -1043, or -1060 when it has that video state already
  // (a wait).
  ErrorCode checkVideoChange(uint32_t callId, bool withVideo) VLTO_REQUIRES(mutex);
  // Waits for call control's answer whether the call has video; none when
  // the question went unanswered.
  std::optional<bool> queryCallVideoState(uint32_t callId) VLTO_REQUIRES(mutex);
  // Detaches the adapter from the media side (a wait), then from the host's
  // renderer.
  void detachRendererAdapter(uint32_t callId, AppRendererAdapter& adapter) VLTO_REQUIRES(mutex);
  // Deletes the adapters that go with the call's record, each detached
  // first.
  void dropRendererAdapters(uint32_t callId) VLTO_REQUIRES(mutex);

  // A fresh set per initialise; each stays until uninitialise ends it.
  std::shared_ptr<recon::UserAgentMasterProfile> masterProfile VLTO_GUARDED_BY(mutex);
  std::unique_ptr<VeltoConvMgr> convMgr VLTO_GUARDED_BY(mutex);
  // What the call operations and reactions ask: convMgr, or a test's own.
  CallControl* callControl VLTO_GUARDED_BY(mutex) = nullptr;
  std::unique_ptr<VeltoUserAgent> userAgent VLTO_GUARDED_BY(mutex);
  std::unique_ptr<Validator> registry VLTO_GUARDED_BY(mutex);
  std::unique_ptr<NetMonitor> netMonitor VLTO_GUARDED_BY(mutex);
  std::unique_ptr<std::thread> sipThread VLTO_GUARDED_BY(mutex);
  // Replaced by each initialise, kept after uninitialise.
  std::unique_ptr<CallbackMsgHandler> callbackHandler VLTO_GUARDED_BY(mutex);
  // Non-null exactly while initialised.
  std::unique_ptr<vlto_rtc::Thread> callbackThread VLTO_GUARDED_BY(mutex);
  // callbackThread while it runs, for the producers and the thread test
  // without the mutex: set once the thread runs, cleared after every
  // producer has stopped.
  std::atomic<vlto_rtc::Thread*> runningCallbackThread{nullptr};
  // Whether the last run's events handed the host copies to free; set by
  // each initialise, read by freeString on any thread.
  std::atomic<bool> hostTextsCopied{false};
  // The module's own copy of the settings; replaced by each initialise.
  std::unique_ptr<IniData> settings VLTO_GUARDED_BY(mutex);
  vlto_rtc::Mutex mutex;
  // Written on host threads by initialise and uninitialise, read without the
  // mutex by the callback thread.
  std::atomic<bool> shuttingDown{false};

  // Built once, under the mutex; read without it once versionReady is set.
  std::string versionText;
  std::once_flag versionOnce;
  std::atomic<bool> versionReady{false};
};

}  // namespace Velto

#endif
