/*
 * Turns messages posted to the callback thread into calls on the module and on the host. OnMessage
 * takes the payload, tries it as a registration, which fills a callback slot or sets the handler
 * object, and then as an event. An event passes through four dispatch groups to one handler, which
 * usually tells the module first and then hands the result to deliver with both the stored
 * function and the matching interface method. Slots and handler pointers are used on the callback
 * thread. Texts for the host are either borrowed from the record or copied, as copyStrings says.
 */
#include "velto/CallbackMsgHandler.h"

#include <cstring>
#include <exception>
#include <memory>
#include <utility>

#include "velto/LogLine.h"
#include "velto/ModuleReactions.h"
#include "velto/vlto_rtc/message.h"
#include "velto/vlto_rtc/typed_message_data.h"

namespace Velto {
namespace {

// The value a payload carries, or null when the payload is missing or of
// another type (a producer's mistake must not become a wild cast).
template <typename T>
T* payload(vlto_rtc::MessageData* data) {
  // The result points into the message's own data, so it is valid only while OnMessage holds that
  // data.
  auto* typed = dynamic_cast<vlto_rtc::TypedMessageData<T>*>(data);
  return typed != nullptr ? &typed->data() : nullptr;
}

// Widens a state for the log: a stream prints a uint8_t as a character, so state 1 would come out
// as a control character instead of "1".
int asNumber(uint8_t value) {
  return value;
}

}  // namespace

// Runs handle on the record when the payload has type T. The result says only that the payload
// fitted, not what handle did with it; false travels up through the dispatchers and ends as the
// unhandled warning in OnMessage.
template <typename T, typename Handle>
bool CallbackMsgHandler::withRecord(vlto_rtc::MessageData* data, Handle&& handle) {
  T* record = payload<T>(data);
  if (record == nullptr) {
    return false;
  }
  handle(*record);
  return true;
}

CallbackMsgHandler::CallbackMsgHandler(ModuleReactions& module, bool copyStrings)
    : module(module), copyStrings(copyStrings) {}

// Entry point for every message of this handler, on the callback thread only. It owns the payload
// from the first lines on, and the record lives until this method returns, which is what makes
// borrowed text pointers valid during a host call.
void CallbackMsgHandler::OnMessage(vlto_rtc::Message* message) {
  VLTO_DCHECK_RUN_ON(&callbackThread);
  // Ownership is taken before the shutdown test, so a message that is dropped there still frees
  // its payload. Clearing message->data keeps the message from pointing at memory that is deleted
  // here.
  std::unique_ptr<vlto_rtc::MessageData> data(message->data);
  message->data = nullptr;
  const uint32_t id = message->id;
  // Once the host asked to uninitialise it hears nothing more; it may still
  // take its event-handler object back.
  if (module.isShuttingDown() && id != kSetEventHandler) {
    return;
  }
  // The callback thread must survive whatever a reaction or a host object
  // throws.
  try {
    // Registration ids and event ids do not overlap, so at most one of the two takes the message.
    // A registration with a payload of the wrong type also goes on to dispatchEvent, matches no
    // case there and is logged as unhandled.
    if (!applyRegistration(id, data.get()) && !dispatchEvent(id, data.get())) {
      // Reached for an unknown id and equally for a known id whose payload is missing or of
      // another type.
      VELTO_LOG_WARNING(<< "!!! Unhandled callback: " << id);
    }
  } catch (const std::exception& e) {
    VELTO_LOG_ERROR(<< "Callback:" << id << " failed: " << e.what());
  } catch (...) {
    VELTO_LOG_ERROR(<< "Callback:" << id << " failed: unknown exception");
  }
}

// Releases a text that hostText copied. The array form of delete has to match the new char[]
// there, so no other pointer may be passed, except null, which does nothing.
void CallbackMsgHandler::freeCopy(void* text) {
  delete[] static_cast<char*>(text);
}

// Puts the function carried by the payload into its slot. The payload must hold exactly the slot's
// type. A payload holding a null function is still a valid one and empties the slot, whereas a
// missing payload leaves the slot as it was and returns false.
template <typename Callback>
bool CallbackMsgHandler::store(Callback& slot, vlto_rtc::MessageData* data) {
  Callback* callback = payload<Callback>(data);
  if (callback == nullptr) {
    return false;
  }
  slot = *callback;
  return true;
}

// Maps each registration id to its slot. This runs on the same thread as the event handlers, so a
// slot cannot change in the middle of an event's handling by way of another registration message.
bool CallbackMsgHandler::applyRegistration(uint32_t id, vlto_rtc::MessageData* data) {
  switch (id) {
    case kSetDevicesAudioChanged:
      return store(callbacks.devicesAudioChanged, data);
    case kSetAccountRegState:
      return store(callbacks.accountRegState, data);
    case kSetSubscriptionState:
      return store(callbacks.subscriptionState, data);
    case kSetNetworkState:
      return store(callbacks.networkState, data);
    case kSetPlayerState:
      return store(callbacks.playerState, data);
    case kSetRingerState:
      return store(callbacks.ringerState, data);
    case kSetCallProceeding:
      return store(callbacks.callProceeding, data);
    case kSetCallTerminated:
      return store(callbacks.callTerminated, data);
    case kSetCallConnected:
      return store(callbacks.callConnected, data);
    case kSetCallIncoming:
      return store(callbacks.callIncoming, data);
    case kSetCallDtmfReceived:
      return store(callbacks.callDtmfReceived, data);
    case kSetCallTransferred:
      return store(callbacks.callTransferred, data);
    case kSetCallRedirected:
      return store(callbacks.callRedirected, data);
    case kSetCallSwitched:
      return store(callbacks.callSwitched, data);
    case kSetCallHeld:
      return store(callbacks.callHeld, data);
    case kSetEventHandler:
      // The record type is the base pointer. A producer that posts a pointer to a derived class as
      // its own type would fail the cast in payload, and the handler would not be set.
      return withRecord<IVeltoEventHandler*>(
          data, [this](IVeltoEventHandler* handler)
                    VLTO_RUN_ON(callbackThread) { setEventHandler(handler); });
    case kSetMessageSentState:
      return store(callbacks.messageSentState, data);
    case kSetMessageIncoming:
      return store(callbacks.messageIncoming, data);
    case kSetSipNotify:
      return store(callbacks.sipNotify, data);
    case kSetVuMeterLevel:
      return store(callbacks.vuMeterLevel, data);
    case kSetCallVideoUpgraded:
      return store(callbacks.callVideoUpgraded, data);
    case kSetCallVideoUpgradeRequested:
      return store(callbacks.callVideoUpgradeRequested, data);
    default:
      return false;
  }
}

// A replaced extended object gets no DetachThread; only removing the object
// (null) detaches it.
void CallbackMsgHandler::setEventHandler(IVeltoEventHandler* handler) {
  if (handler == nullptr) {
    // The old extended object is detached while its pointer is still held; both pointers are
    // cleared afterwards, so no later event can reach the removed object.
    if (extendedHandler != nullptr) {
      extendedHandler->DetachThread();
    }
    eventHandler = nullptr;
    extendedHandler = nullptr;
    return;
  }
  eventHandler = handler;
  // Gives null for an object that implements only the basic interface, which also drops the
  // extended pointer of the object it replaces. The two pointers therefore refer to the same
  // object or the extended one is null.
  extendedHandler = dynamic_cast<IVeltoEventHandlerAndroid*>(handler);
  if (extendedHandler != nullptr) {
    // Called on the callback thread itself, the thread on which the object will then get its
    // events. Setting the same object again attaches it again.
    extendedHandler->AttachThread();
  }
}

// Asks the groups in turn and stops at the first that took the event. No id appears in two groups,
// so their order does not affect the outcome; an event refused for its payload finds no match in
// the later groups and the result is false.
bool CallbackMsgHandler::dispatchEvent(uint32_t id, vlto_rtc::MessageData* data) {
  return dispatchAccountEvent(id, data) || dispatchCallEvent(id, data) ||
         dispatchCallMediaEvent(id, data) || dispatchOtherEvent(id, data);
}

// Events of registrations, networks, subscriptions and transports. Each case names the record type
// that its producer must post; changing one side alone makes the cast fail at run time, not at
// compile time.
bool CallbackMsgHandler::dispatchAccountEvent(uint32_t id, vlto_rtc::MessageData* data) {
  switch (id) {
    case kEventAccRegState:
      return withRecord<RegStateData>(
          data, [this](auto& event) VLTO_RUN_ON(callbackThread) { onAccRegState(event); });
    case kEventNetworkState:
      return withRecord<NetworkChangeData>(
          data, [this](auto& event) VLTO_RUN_ON(callbackThread) { onNetworkState(event); });
    case kEventNetworkNotice:
      return withRecord<NetMonitorData>(
          data, [this](auto& event) VLTO_RUN_ON(callbackThread) { onNetworkNotice(event); });
    case kEventSubscriptionState:
      return withRecord<SubscriptionStateData>(
          data, [this](auto& event) VLTO_RUN_ON(callbackThread) { onSubscriptionState(event); });
    case kEventTransportCreated:
      // Unpacked right here, since there is nothing to log or pass to the host.
      return withRecord<TransportData>(data, [this](auto& event) VLTO_RUN_ON(callbackThread) {
        module.onTransportCreated(event.transportId, event.actualPort);
      });
    default:
      return false;
  }
}

// Events that follow a call from its first ring or progress to its cleanup. Tones, media and video
// upgrades are handled in dispatchCallMediaEvent.
bool CallbackMsgHandler::dispatchCallEvent(uint32_t id, vlto_rtc::MessageData* data) {
  switch (id) {
    case kEventCallIncoming:
      return withRecord<CallIncomingData>(
          data, [this](auto& event) VLTO_RUN_ON(callbackThread) { onCallIncoming(event); });
    case kEventCallConnected:
      return withRecord<CallConnectedData>(
          data, [this](auto& event) VLTO_RUN_ON(callbackThread) { onCallConnected(event); });
    case kEventCallTerminated:
      return withRecord<CallTerminatedData>(
          data, [this](auto& event) VLTO_RUN_ON(callbackThread) { onCallTerminated(event); });
    case kEventCallProceeding:
      return withRecord<CallProceedingData>(
          data, [this](auto& event) VLTO_RUN_ON(callbackThread) { onCallProceeding(event); });
    case kEventCallTransferred:
      return withRecord<CallTrasferredData>(
          data, [this](auto& event) VLTO_RUN_ON(callbackThread) { onCallTransferred(event); });
    case kEventCallSwitched:
      return withRecord<CallIdData>(
          data, [this](auto& event) VLTO_RUN_ON(callbackThread) { onCallSwitched(event); });
    case kEventCallHeld:
      return withRecord<CallHeldData>(
          data, [this](auto& event) VLTO_RUN_ON(callbackThread) { onCallHeld(event); });
    case kEventCallInviteTimeout:
      return withRecord<CallIdData>(data, [this](auto& event) VLTO_RUN_ON(callbackThread) {
        module.onCallInviteTimeout(event.callId);
      });
    case kEventCallRedirected:
      return withRecord<CallRedirectData>(
          data, [this](auto& event) VLTO_RUN_ON(callbackThread) { onCallRedirected(event); });
    case kEventCallCleanup:
      return withRecord<CallIdData>(
          data, [this](auto& event) VLTO_RUN_ON(callbackThread) { onCallCleanup(event); });
    default:
      return false;
  }
}

// Events of players, the ringer, received tones, media and video upgrades. As in the other groups,
// false means either a foreign id or a payload that did not fit.
bool CallbackMsgHandler::dispatchCallMediaEvent(uint32_t id, vlto_rtc::MessageData* data) {
  switch (id) {
    case kEventPlayerState:
      return withRecord<PlayerStateData>(
          data, [this](auto& event) VLTO_RUN_ON(callbackThread) { onPlayerState(event); });
    case kEventRingerState:
      return withRecord<RingerStateData>(
          data, [this](auto& event) VLTO_RUN_ON(callbackThread) { onRingerState(event); });
    case kEventCallDtmfReceived:
      return withRecord<CallDtmfReceivedData>(
          data, [this](auto& event) VLTO_RUN_ON(callbackThread) { onCallDtmfReceived(event); });
    case kEventCallFirstRtpPacket:
      return withRecord<CallIdData>(data, [this](auto& event) VLTO_RUN_ON(callbackThread) {
        module.onCallFirstRtpPacket(event.callId);
      });
    case kEventCallVideoUpgraded:
      return withRecord<CallVideoUpgradeData>(
          data, [this](auto& event) VLTO_RUN_ON(callbackThread) { onCallVideoUpgraded(event); });
    case kEventCallVideoUpgradeRequested:
      return withRecord<VideoUpgradeData>(data, [this](auto& event) VLTO_RUN_ON(callbackThread) {
        onCallVideoUpgradeRequested(event);
      });
    case kEventVuMeter:
      return withRecord<VuMeterData>(
          data, [this](auto& event) VLTO_RUN_ON(callbackThread) { onVuMeter(event); });
    default:
      return false;
  }
}

// The last group asked: what it refuses is reported as unhandled.
bool CallbackMsgHandler::dispatchOtherEvent(uint32_t id, vlto_rtc::MessageData* data) {
  switch (id) {
    case kEventReserved35:
    case kEventReserved36:
    case kEventReserved37:
      // These ids carry no record, so the payload is not looked at and the message counts as
      // handled whatever came with it.
      logReserved(id);
      return true;
    case kEventDevicesAudioChanged:
      // The number itself is ignored, yet the payload must still be an int for the event to get
      // through.
      return withRecord<int>(data,
                             [this](int) VLTO_RUN_ON(callbackThread) { onDevicesAudioChanged(); });
    case kEventMessageSent:
      return withRecord<MessageSentData>(
          data, [this](auto& event) VLTO_RUN_ON(callbackThread) { onMessageSent(event); });
    case kEventMessageReceived:
      return withRecord<MessageReceivedData>(
          data, [this](auto& event) VLTO_RUN_ON(callbackThread) { onMessageReceived(event); });
    case kEventSipNotify:
      return withRecord<SipNotifyData>(
          data, [this](auto& event) VLTO_RUN_ON(callbackThread) { onSipNotify(event); });
    default:
      return false;
  }
}

// Logs all three reserved ids, but only 35 and 37 reach the module; 36 ends with the log line.
void CallbackMsgHandler::logReserved(uint32_t id) {
  VELTO_LOG_WARNING(<< "Callback:" << id);
  if (id == kEventReserved35) {
    module.onInternalEvent35();
  } else if (id == kEventReserved37) {
    module.onInternalEvent37();
  }
}

// Gives the text in the form the host gets it. Without copyStrings this is a pointer into the
// record, gone once OnMessage returns. With it, the result is a new array that nothing here frees:
// whoever receives it must release it through freeCopy. Callers therefore ask hostListens first,
// as a copy made for nobody would leak.
const char* CallbackMsgHandler::hostText(const std::string& text) const {
  if (!copyStrings) {
    return text.c_str();
  }
  // One more than the length, for the closing zero: "abc" takes four bytes. An empty text still
  // gets an array of one byte, so the result is not null.
  char* copy = new char[text.size() + 1];
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

void CallbackMsgHandler::onAccRegState(RegStateData& event) {
  VELTO_LOG_WARNING(<< "Callback:" << kEventAccRegState << " accId:" << event.accId
                    << " s:" << asNumber(event.state));
  // The module takes in the new state before any host code runs, and does so whether or not the
  // host listens.
  module.onAccRegState(event.accId, event.state);
  // The test must stay outside the deliver call: arguments are evaluated before the call, so
  // hostText would already have made its copy.
  if (hostListens(callbacks.accountRegState)) {
    deliver(callbacks.accountRegState, &IVeltoEventHandler::OnAccountRegState, event.accId,
            event.state, hostText(event.response));
  }
}

// Goes to the host alone. The module is not told, in contrast to the raw notice in
// onNetworkNotice.
void CallbackMsgHandler::onNetworkState(NetworkChangeData& event) {
  VELTO_LOG_WARNING(<< "Callback:" << kEventNetworkState << " network:" << event.name
                    << " state:" << asNumber(event.state));
  if (hostListens(callbacks.networkState)) {
    deliver(callbacks.networkState, &IVeltoEventHandler::OnNetworkState, hostText(event.name),
            event.state);
  }
}

// The raw notice goes to the module alone, and the host hears nothing from here.
void CallbackMsgHandler::onNetworkNotice(const NetMonitorData& event) {
  VELTO_LOG_WARNING(<< "Callback:" << kEventNetworkNotice);
  module.onInternalNetworkState(event);
}

void CallbackMsgHandler::onPlayerState(const PlayerStateData& event) {
  VELTO_LOG_WARNING(<< "Callback:" << kEventPlayerState << " playerId:" << event.playerId
                    << " state:" << asNumber(event.state));
  // The module learns only that some player changed, not which one or how; the host gets both.
  module.onPlayerState();
  // No hostListens test is needed where no text is passed, since nothing is allocated for the
  // call.
  deliver(callbacks.playerState, &IVeltoEventHandler::OnPlayerState, event.playerId, event.state);
}

void CallbackMsgHandler::onRingerState(const RingerStateData& event) {
  VELTO_LOG_WARNING(<< "Callback:" << kEventRingerState << " started:" << event.started);
  deliver(callbacks.ringerState, &IVeltoEventHandler::OnRingerState, event.started);
}

void CallbackMsgHandler::onSubscriptionState(SubscriptionStateData& event) {
  VELTO_LOG_WARNING(<< "Callback:" << kEventSubscriptionState << " subscrId:" << event.subscrId
                    << " s:" << asNumber(event.state));
  // The module has to stand on the left: it must see every event, and && would skip it when nobody
  // listens. Its answer then decides whether the host hears of the change.
  if (module.onSubscriptionState(event.subscrId, event.state) &&
      hostListens(callbacks.subscriptionState)) {
    deliver(callbacks.subscriptionState, &IVeltoEventHandler::OnSubscriptionState, event.subscrId,
            event.state, hostText(event.response));
  }
}

void CallbackMsgHandler::onCallIncoming(CallIncomingData& event) {
  // Asked before the log line, which prints the answer. The INVITE text is moved out, so
  // event.sipMessage must not be read below; from and to are untouched and still serve the host
  // call.
  const bool sendToApp =
      module.onCallIncoming(event.callId, event.accId, std::move(event.sipMessage));
  VELTO_LOG_WARNING(<< "Callback:" << kEventCallIncoming << " callId:" << event.callId
                    << " sendToApp: " << sendToApp);
  if (sendToApp && hostListens(callbacks.callIncoming)) {
    deliver(callbacks.callIncoming, &IVeltoEventHandler::OnCallIncoming, event.callId, event.accId,
            event.withVideo, hostText(event.from), hostText(event.to));
  }
}

void CallbackMsgHandler::onCallConnected(CallConnectedData& event) {
  VELTO_LOG_WARNING(<< "Callback:" << kEventCallConnected << " callId:" << event.callId);
  // As with subscriptions, the module comes first so that it hears of the connection even without
  // a listener. It takes the SIP message; the host gets only the addresses and the video flag.
  if (module.onCallConnected(event.callId, std::move(event.sipMessage)) &&
      hostListens(callbacks.callConnected)) {
    deliver(callbacks.callConnected, &IVeltoEventHandler::OnCallConnected, event.callId,
            hostText(event.from), hostText(event.to), event.withVideo);
  }
}

void CallbackMsgHandler::onCallTerminated(CallTerminatedData& event) {
  // Called for both postings of a call. The module sees the destroyed flag and decides for each
  // posting whether the host hears it; the flag itself is not passed on, so a forwarded second
  // posting would show the host status code 0.
  const bool sendToApp =
      module.onCallTerminated(event.callId, event.destroyed, std::move(event.sipMessage));
  VELTO_LOG_WARNING(<< "Callback:" << kEventCallTerminated << " callId:" << event.callId
                    << " statusCode:" << event.statusCode << " sendToApp:" << sendToApp);
  if (sendToApp) {
    deliver(callbacks.callTerminated, &IVeltoEventHandler::OnCallTerminated, event.callId,
            event.statusCode);
  }
}

void CallbackMsgHandler::onCallProceeding(CallProceedingData& event) {
  VELTO_LOG_WARNING(<< "Callback:" << kEventCallProceeding << " callId:" << event.callId);
  // The status code and the SIP message go to the module, while the host gets only the response
  // text, and only if the module agrees.
  if (module.onCallProceeding(event.callId, event.statusCode, std::move(event.sipMessage)) &&
      hostListens(callbacks.callProceeding)) {
    deliver(callbacks.callProceeding, &IVeltoEventHandler::OnCallProceeding, event.callId,
            hostText(event.response));
  }
}

// Passes the tone straight to the host; the module takes no part.
void CallbackMsgHandler::onCallDtmfReceived(const CallDtmfReceivedData& event) {
  VELTO_LOG_WARNING(<< "Callback:" << kEventCallDtmfReceived << " callId:" << event.callId);
  deliver(callbacks.callDtmfReceived, &IVeltoEventHandler::OnCallDtmfReceived, event.callId,
          event.tone);
}

void CallbackMsgHandler::onCallTransferred(const CallTrasferredData& event) {
  VELTO_LOG_WARNING(<< "Callback:" << kEventCallTransferred << " callId:" << event.callId);
  // The module gives no verdict here, so the host is told of every outcome, success and failure
  // alike.
  module.onCallTransferred(event.callId, event.statusCode);
  deliver(callbacks.callTransferred, &IVeltoEventHandler::OnCallTransferred, event.callId,
          event.statusCode);
}

void CallbackMsgHandler::onCallSwitched(const CallIdData& event) {
  VELTO_LOG_WARNING(<< "Callback:" << kEventCallSwitched << " callId:" << event.callId);
  // The module notes the switch before the host hears of it, so host code that reacts to the event
  // finds it already handled.
  module.onCallSwitched(event.callId);
  deliver(callbacks.callSwitched, &IVeltoEventHandler::OnCallSwitched, event.callId);
}

void CallbackMsgHandler::onCallHeld(const CallHeldData& event) {
  // The module turns the two hold flags into the one state that the host receives, so it has to
  // run before both the log line and deliver. The result field of the record is not used.
  const HoldState holdState = module.onCallHeld(event.callId, event.localHold, event.remoteHold);
  VELTO_LOG_WARNING(<< "Callback:" << kEventCallHeld << " callId:" << event.callId
                    << " holdState:" << asNumber(holdState));
  deliver(callbacks.callHeld, &IVeltoEventHandler::OnCallHeld, event.callId, holdState);
}

void CallbackMsgHandler::onCallRedirected(CallRedirectData& event) {
  VELTO_LOG_WARNING(<< "Callback:" << kEventCallRedirected << " origCallId:" << event.origCallId
                    << " relatedCallId:" << event.relatedCallId);
  // Runs whether or not anyone listens. Only the SIP message is moved away; referTo stays in the
  // record for the host text below.
  module.onCallRedirected(event.origCallId, event.relatedCallId, std::move(event.sipMessage));
  if (hostListens(callbacks.callRedirected)) {
    deliver(callbacks.callRedirected, &IVeltoEventHandler::OnCallRedirected, event.origCallId,
            event.relatedCallId, hostText(event.referTo));
  }
}

// A flagged upgrade answered this side's own re-offer: the module's camera
// rule does not apply to it, but the host still hears of it.
void CallbackMsgHandler::onCallVideoUpgraded(const CallVideoUpgradeData& event) {
  if (!event.flag) {
    module.onCallVideoUpgraded(event.callId);
  }
  deliver(callbacks.callVideoUpgraded, &IVeltoEventHandler::OnCallVideoUpgraded, event.callId,
          event.withVideo);
}

// A flagged request reaches only an extended object, never a function.
void CallbackMsgHandler::onCallVideoUpgradeRequested(const VideoUpgradeData& event) {
  // Neither branch logs or tells the module. A flagged request without an extended object is
  // dropped silently, and the dispatcher still counts it as handled.
  if (!event.flag) {
    deliver(callbacks.callVideoUpgradeRequested, &IVeltoEventHandler::OnCallVideoUpgradeRequested,
            event.callId);
  } else if (eventHandler != nullptr && extendedHandler != nullptr) {
    extendedHandler->OnCallVideoUpgradeRequestedEx(event.callId);
  }
}

// The host is not told: it hears of a call's end through onCallTerminated.
void CallbackMsgHandler::onCallCleanup(const CallIdData& event) {
  VELTO_LOG_WARNING(<< "Callback:" << kEventCallCleanup << " callId:" << event.callId);
  module.onCallCleanup(event.callId);
}

void CallbackMsgHandler::onDevicesAudioChanged() {
  VELTO_LOG_WARNING(<< "Callback:" << kEventDevicesAudioChanged);
  deliver(callbacks.devicesAudioChanged, &IVeltoEventHandler::OnDevicesAudioChanged);
}

// The texts of the message and NOTIFY events are never copied.
void CallbackMsgHandler::onMessageSent(MessageSentData& event) {
  VELTO_LOG_WARNING(<< "Callback:" << kEventMessageSent << " msgId:" << event.msgId
                    << " success:" << event.success);
  // The pointer is borrowed even when copyStrings is set. The host must copy the text if it needs
  // it after the call and must not hand it to freeCopy.
  deliver(callbacks.messageSentState, &IVeltoEventHandler::OnMessageSentState, event.msgId,
          event.success, event.response.c_str());
}

void CallbackMsgHandler::onMessageReceived(MessageReceivedData& event) {
  VELTO_LOG_WARNING(<< "Callback:" << kEventMessageReceived << " accId:" << event.accId
                    << " msgId:" << event.msgId);
  // Both texts are borrowed from the record, so no listener test is needed to avoid a leak.
  deliver(callbacks.messageIncoming, &IVeltoEventHandler::OnMessageIncoming, event.msgId,
          event.accId, event.from.c_str(), event.body.c_str());
}

void CallbackMsgHandler::onSipNotify(SipNotifyData& event) {
  VELTO_LOG_WARNING(<< "Callback:" << kEventSipNotify << " accId:" << event.accId);
  // The event name and the body follow the same rule: valid during this call only.
  deliver(callbacks.sipNotify, &IVeltoEventHandler::OnSipNotify, event.accId, event.event.c_str(),
          event.body.c_str());
}

// Frequent: no log line.
void CallbackMsgHandler::onVuMeter(const VuMeterData& event) {
  // Both levels pass through unchanged, without scaling or a range check.
  deliver(callbacks.vuMeterLevel, &IVeltoEventHandler::OnVuMeterLevel, event.level1, event.level2);
}

}  // namespace Velto
