#ifndef VELTO_CALLBACKMSGHANDLER_H
#define VELTO_CALLBACKMSGHANDLER_H

// The one receiver of the module's callback thread: applies the host's
// registrations and dispatches every event, first to the module's reaction,
// then to the host's event-handler object or, without one, to the host's
// function for that event.
//
// Thread: made and deleted by initialise on a host thread while no callback
// thread runs; OnMessage runs only on the callback thread, so the
// registrations need no lock. freeCopy may run on any thread.

#include <cstdint>
#include <string>

#include "velto/CallbackData.h"
#include "velto/vlto_rtc/message_handler.h"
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
  bool applyRegistration(uint32_t id, vlto_rtc::MessageData* data);
  template <typename Callback>
  bool store(Callback& slot, vlto_rtc::MessageData* data);
  void setEventHandler(IVeltoEventHandler* handler);

  // False when the id is no event or its payload is not the event's record.
  bool dispatchEvent(uint32_t id, vlto_rtc::MessageData* data);
  bool dispatchAccountEvent(uint32_t id, vlto_rtc::MessageData* data);
  bool dispatchCallEvent(uint32_t id, vlto_rtc::MessageData* data);
  bool dispatchCallMediaEvent(uint32_t id, vlto_rtc::MessageData* data);
  bool dispatchOtherEvent(uint32_t id, vlto_rtc::MessageData* data);
  void logReserved(uint32_t id);

  void onAccRegState(RegStateData& event);
  void onNetworkState(NetworkChangeData& event);
  void onNetworkNotice(const NetMonitorData& event);
  void onPlayerState(const PlayerStateData& event);
  void onRingerState(const RingerStateData& event);
  void onSubscriptionState(SubscriptionStateData& event);
  void onCallIncoming(CallIncomingData& event);
  void onCallConnected(CallConnectedData& event);
  void onCallTerminated(CallTerminatedData& event);
  void onCallProceeding(CallProceedingData& event);
  void onCallDtmfReceived(const CallDtmfReceivedData& event);
  void onCallTransferred(const CallTrasferredData& event);
  void onCallSwitched(const CallIdData& event);
  void onCallHeld(const CallHeldData& event);
  void onCallRedirected(CallRedirectData& event);
  void onCallVideoUpgraded(const CallVideoUpgradeData& event);
  void onCallVideoUpgradeRequested(const VideoUpgradeData& event);
  void onCallCleanup(const CallIdData& event);
  void onDevicesAudioChanged();
  void onMessageSent(MessageSentData& event);
  void onMessageReceived(MessageReceivedData& event);
  void onSipNotify(SipNotifyData& event);
  void onVuMeter(const VuMeterData& event);

  // Whether the host hears an event at all: an object, or the function.
  template <typename Callback>
  bool hostListens(Callback callback) const {
    return eventHandler != nullptr || callback != nullptr;
  }
  // Calls the object's operation when an object is installed, else the
  // function when one is registered.
  template <typename Callback, typename Operation, typename... Args>
  void deliver(Callback callback, Operation operation, Args... args) {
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
  HostCallbacks callbacks;
  IVeltoEventHandler* eventHandler = nullptr;            // the host's; not owned
  IVeltoEventHandlerAndroid* extendedHandler = nullptr;  // eventHandler when it is one
};

}  // namespace Velto

#endif
