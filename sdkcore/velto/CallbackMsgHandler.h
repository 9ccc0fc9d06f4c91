#ifndef VELTO_CALLBACKMSGHANDLER_H
#define VELTO_CALLBACKMSGHANDLER_H

// The one receiver of the module's callback thread: applies the host's
// registrations and dispatches every event, first to the module's reaction,
// then to the host's event-handler object or, without one, to the host's
// function for that event.
//
// Thread: made and deleted by initialise on a host thread while no callback
// thread runs; OnMessage runs only on the callback thread, which owns the
// registrations (checked), so they need no lock. freeCopy may run on any
// thread.

#include <cstdint>
#include <string>

#include "velto/CallbackData.h"
#include "velto/vlto_rtc/message_handler.h"
#include "velto/vlto_rtc/thread_checker.h"
#include "velto_callbacks.h"
#include "velto_event_handler.h"

namespace vlto_rtc {
class MessageData;
}

namespace Velto {

class ModuleReactions;

class CallbackMsgHandler : public vlto_rtc::MessageHandler {
 public:
  // `module` outlives the handler. With copyStrings the texts of the events
  // 30, 31, 38, 40, 41, 43 and 50 reach the host as fresh copies it frees
  // with freeString.
  CallbackMsgHandler(ModuleReactions& module, bool copyStrings);

  void OnMessage(vlto_rtc::Message* message) override;

  // Releases a text this class copied for the host (copyStrings on); any
  // thread, and null is ignored.
  static void freeCopy(void* text);

 private:
  // Host functions, each null until registered (callback thread only).
  struct HostCallbacks {
    VeltoDevicesAudioChangedCallback devicesAudioChanged = nullptr;
    VeltoSubscriptionStateCallback subscriptionState = nullptr;
    VeltoAccountRegStateCallback accountRegState = nullptr;
    VeltoNetworkStateCallback networkState = nullptr;
    VeltoPlayerStateCallback playerState = nullptr;
    VeltoRingerStateCallback ringerState = nullptr;
    VeltoCallIncomingCallback callIncoming = nullptr;
    VeltoCallConnectedCallback callConnected = nullptr;
    VeltoCallTerminatedCallback callTerminated = nullptr;
    VeltoCallProceedingCallback callProceeding = nullptr;
    VeltoCallTransferredCallback callTransferred = nullptr;
    VeltoCallRedirectedCallback callRedirected = nullptr;
    VeltoCallDtmfReceivedCallback callDtmfReceived = nullptr;
    VeltoCallSwitchedCallback callSwitched = nullptr;
    VeltoCallHeldCallback callHeld = nullptr;
    VeltoCallVideoUpgradedCallback callVideoUpgraded = nullptr;
    VeltoCallVideoUpgradeRequestedCallback callVideoUpgradeRequested = nullptr;
    VeltoMessageSentStateCallback messageSentState = nullptr;
    VeltoMessageIncomingCallback messageIncoming = nullptr;
    VeltoSipNotifyCallback sipNotify = nullptr;
    VeltoVuMeterLevelCallback vuMeterLevel = nullptr;
  };

  // False when the id is not a registration or its payload is not the
  // registration's type.
  bool applyRegistration(uint32_t id, vlto_rtc::MessageData* data) VLTO_RUN_ON(callbackThread);
  // Runs handle on the payload's record; false when it carries none.
  template <typename T, typename Handle>
  bool withRecord(vlto_rtc::MessageData* data, Handle&& handle) VLTO_RUN_ON(callbackThread);
  template <typename Callback>
  bool store(Callback& slot, vlto_rtc::MessageData* data) VLTO_RUN_ON(callbackThread);
  void setEventHandler(IVeltoEventHandler* handler) VLTO_RUN_ON(callbackThread);

  // False when the id is no event or its payload is not the event's record.
  bool dispatchEvent(uint32_t id, vlto_rtc::MessageData* data) VLTO_RUN_ON(callbackThread);
  bool dispatchAccountEvent(uint32_t id, vlto_rtc::MessageData* data) VLTO_RUN_ON(callbackThread);
  bool dispatchCallEvent(uint32_t id, vlto_rtc::MessageData* data) VLTO_RUN_ON(callbackThread);
  bool dispatchCallMediaEvent(uint32_t id, vlto_rtc::MessageData* data) VLTO_RUN_ON(callbackThread);
  bool dispatchOtherEvent(uint32_t id, vlto_rtc::MessageData* data) VLTO_RUN_ON(callbackThread);
  void logReserved(uint32_t id) VLTO_RUN_ON(callbackThread);

  void onAccRegState(RegStateData& event) VLTO_RUN_ON(callbackThread);
  void onNetworkState(NetworkChangeData& event) VLTO_RUN_ON(callbackThread);
  void onNetworkNotice(const NetMonitorData& event) VLTO_RUN_ON(callbackThread);
  void onPlayerState(const PlayerStateData& event) VLTO_RUN_ON(callbackThread);
  void onRingerState(const RingerStateData& event) VLTO_RUN_ON(callbackThread);
  void onSubscriptionState(SubscriptionStateData& event) VLTO_RUN_ON(callbackThread);
  void onCallIncoming(CallIncomingData& event) VLTO_RUN_ON(callbackThread);
  void onCallConnected(CallConnectedData& event) VLTO_RUN_ON(callbackThread);
  void onCallTerminated(CallTerminatedData& event) VLTO_RUN_ON(callbackThread);
  void onCallProceeding(CallProceedingData& event) VLTO_RUN_ON(callbackThread);
  void onCallDtmfReceived(const CallDtmfReceivedData& event) VLTO_RUN_ON(callbackThread);
  void onCallTransferred(const CallTrasferredData& event) VLTO_RUN_ON(callbackThread);
  void onCallSwitched(const CallIdData& event) VLTO_RUN_ON(callbackThread);
  void onCallHeld(const CallHeldData& event) VLTO_RUN_ON(callbackThread);
  void onCallRedirected(CallRedirectData& event) VLTO_RUN_ON(callbackThread);
  void onCallVideoUpgraded(const CallVideoUpgradeData& event) VLTO_RUN_ON(callbackThread);
  void onCallVideoUpgradeRequested(const VideoUpgradeData& event) VLTO_RUN_ON(callbackThread);
  void onCallCleanup(const CallIdData& event) VLTO_RUN_ON(callbackThread);
  void onDevicesAudioChanged() VLTO_RUN_ON(callbackThread);
  void onMessageSent(MessageSentData& event) VLTO_RUN_ON(callbackThread);
  void onMessageReceived(MessageReceivedData& event) VLTO_RUN_ON(callbackThread);
  void onSipNotify(SipNotifyData& event) VLTO_RUN_ON(callbackThread);
  void onVuMeter(const VuMeterData& event) VLTO_RUN_ON(callbackThread);

  // Whether the host hears an event at all: an object, or the function.
  template <typename Callback>
  bool hostListens(Callback callback) const VLTO_RUN_ON(callbackThread) {
    return eventHandler != nullptr || callback != nullptr;
  }
  // Calls the object's operation when an object is installed, else the
  // function when one is registered.
  template <typename Callback, typename Operation, typename... Args>
  void deliver(Callback callback, Operation operation, Args... args) VLTO_RUN_ON(callbackThread) {
    if (eventHandler != nullptr) {
      (eventHandler->*operation)(args...);
    } else if (callback != nullptr) {
      callback(args...);
    }
  }
  // The payload's own text, or a fresh copy for the host with copyStrings.
  const char* hostText(const std::string& text) const;

  ModuleReactions& module;
  const bool copyStrings;
  vlto_rtc::ThreadChecker callbackThread;
  HostCallbacks callbacks VLTO_GUARDED_BY(callbackThread);
  // The host's; not owned.
  IVeltoEventHandler* eventHandler VLTO_GUARDED_BY(callbackThread) = nullptr;
  // eventHandler when it is one.
  IVeltoEventHandlerAndroid* extendedHandler VLTO_GUARDED_BY(callbackThread) = nullptr;
};

}  // namespace Velto

#endif
