/*
 * Turns host callbacks into journal lines and offers two ways of registering the functions that do
 * so. Each callback in the unnamed namespace formats its arguments with words() and passes the
 * text to write(), which appends it to the one journal behind hostJournal().
 * registerHostFunctions() hands the callbacks to a module through its setters, while
 * hostFunctionRegistrations() pairs them with ids and payload makers for posting by hand. Both
 * lists cover the same callbacks, so one added here needs an entry in each.
 */
#include "CallbackTestSupport.h"

#include "velto/CallbackData.h"
#include "velto/vlto_rtc/typed_message_data.h"

namespace Velto {
namespace {

// The prefix separates these lines from the "obj" and "ext" lines that handler objects write into
// the same journal, so a test can tell which route delivered an event.
void write(const std::string& line) {
  hostJournal().write("fn " + line);
}

void devicesAudioChanged() {
  write(words("devicesAudioChanged"));
}
// An enum state goes through the numeric appendWord() and shows as its integer value. The text is
// streamed as it stands, so it must point to a terminated string.
void accountRegState(uint32_t accId, VeltoRegState state, const char* response) {
  write(words("accountRegState", accId, state, response));
}
void subscriptionState(uint32_t subscrId, VeltoSubscriptionState state, const char* response) {
  write(words("subscriptionState", subscrId, state, response));
}
// Journal::takeWithoutNetwork() finds these lines by searching for this event word, so a changed
// spelling here would let them through its filter.
void networkState(const char* name, VeltoNetworkState state) {
  write(words("networkState", name, state));
}
void playerState(uint32_t playerId, VeltoPlayerState state) {
  write(words("playerState", playerId, state));
}
void ringerState(VeltoBool started) {
  write(words("ringerState", started));
}
void callProceeding(uint32_t callId, const char* response) {
  write(words("callProceeding", callId, response));
}
// Call 7 with status 486 is written as "fn callTerminated 7 486".
void callTerminated(uint32_t callId, uint32_t statusCode) {
  write(words("callTerminated", callId, statusCode));
}
void callConnected(uint32_t callId, const char* from, const char* to, VeltoBool withVideo) {
  write(words("callConnected", callId, from, to, withVideo));
}
// The flag comes before the two texts, unlike in callConnected(), and the line keeps parameter
// order: call 5 on account 2 with flag 1, from a to b, gives "fn callIncoming 5 2 1 a b".
void callIncoming(uint32_t callId, uint32_t accId, VeltoBool withVideo, const char* from,
                  const char* to) {
  write(words("callIncoming", callId, accId, withVideo, from, to));
}
void callDtmfReceived(uint32_t callId, uint16_t tone) {
  write(words("callDtmfReceived", callId, tone));
}
void callTransferred(uint32_t callId, uint32_t statusCode) {
  write(words("callTransferred", callId, statusCode));
}
void callRedirected(uint32_t origCallId, uint32_t relatedCallId, const char* referTo) {
  write(words("callRedirected", origCallId, relatedCallId, referTo));
}
void callSwitched(uint32_t callId) {
  write(words("callSwitched", callId));
}
void callHeld(uint32_t callId, VeltoHoldState state) {
  write(words("callHeld", callId, state));
}
void messageSentState(uint32_t msgId, VeltoBool success, const char* response) {
  write(words("messageSentState", msgId, success, response));
}
void messageIncoming(uint32_t msgId, uint32_t accId, const char* from, const char* body) {
  write(words("messageIncoming", msgId, accId, from, body));
}
void sipNotify(uint32_t accId, const char* event, const char* body) {
  write(words("sipNotify", accId, event, body));
}
// Levels keep their sign: -3 and 4 give "fn vuMeterLevel -3 4".
void vuMeterLevel(int32_t level1, int32_t level2) {
  write(words("vuMeterLevel", level1, level2));
}
void callVideoUpgraded(uint32_t callId, VeltoBool withVideo) {
  write(words("callVideoUpgraded", callId, withVideo));
}
void callVideoUpgradeRequested(uint32_t callId) {
  write(words("callVideoUpgradeRequested", callId));
}

// Taking the callback as a template argument makes each instantiation a plain function without
// parameters, which is what the makePayload pointer can hold. The payload type follows from the
// callback's own signature through decltype.
template <auto Function>
vlto_rtc::MessageData* registrationOf() {
  // Every call allocates a fresh payload, and whoever receives the pointer owns it.
  return new vlto_rtc::TypedMessageData<decltype(Function)>(Function);
}

}  // namespace

// Defined outside the unnamed namespace because the handler classes in the header write into the
// same journal.
Journal& hostJournal() {
  // Built on the first call, and the language makes that safe even when several threads arrive at
  // once. Lines left by one test stay for the next in the same process until they are taken.
  static Journal journal;
  return journal;
}

// A braced list is evaluated from left to right, so the setters run in the order written and
// result 0 belongs to the first of them.
std::vector<int32_t> registerHostFunctions(VeltoModule* module) {
  return {
      Callback_SetDevicesAudioChanged(module, devicesAudioChanged),
      Callback_SetSubscriptionState(module, subscriptionState),
      Callback_SetAccountRegState(module, accountRegState),
      Callback_SetNetworkState(module, networkState),
      Callback_SetPlayerState(module, playerState),
      Callback_SetRingerState(module, ringerState),
      Callback_SetCallIncoming(module, callIncoming),
      Callback_SetCallConnected(module, callConnected),
      Callback_SetCallTerminated(module, callTerminated),
      Callback_SetCallProceeding(module, callProceeding),
      Callback_SetCallDtmfReceived(module, callDtmfReceived),
      Callback_SetCallTransferred(module, callTransferred),
      Callback_SetCallRedirected(module, callRedirected),
      Callback_SetCallVideoUpgradeRequested(module, callVideoUpgradeRequested),
      Callback_SetCallVideoUpgraded(module, callVideoUpgraded),
      Callback_SetCallSwitched(module, callSwitched),
      Callback_SetCallHeld(module, callHeld),
      Callback_SetMessageSentState(module, messageSentState),
      Callback_SetMessageIncoming(module, messageIncoming),
      Callback_SetSipNotify(module, sipNotify),
      Callback_SetVuMeterLevel(module, vuMeterLevel),
  };
}

// Holds makers rather than payloads, so nothing is allocated until a caller invokes one. The order
// differs from registerHostFunctions(): index 1 is the account state here and the subscription
// state there, so match entries by id and not by position.
std::vector<HostFunctionRegistration> hostFunctionRegistrations() {
  return {
      {kSetDevicesAudioChanged, registrationOf<devicesAudioChanged>},
      {kSetAccountRegState, registrationOf<accountRegState>},
      {kSetSubscriptionState, registrationOf<subscriptionState>},
      {kSetNetworkState, registrationOf<networkState>},
      {kSetPlayerState, registrationOf<playerState>},
      {kSetRingerState, registrationOf<ringerState>},
      {kSetCallProceeding, registrationOf<callProceeding>},
      {kSetCallTerminated, registrationOf<callTerminated>},
      {kSetCallConnected, registrationOf<callConnected>},
      {kSetCallIncoming, registrationOf<callIncoming>},
      {kSetCallDtmfReceived, registrationOf<callDtmfReceived>},
      {kSetCallTransferred, registrationOf<callTransferred>},
      {kSetCallRedirected, registrationOf<callRedirected>},
      {kSetCallSwitched, registrationOf<callSwitched>},
      {kSetCallHeld, registrationOf<callHeld>},
      {kSetMessageSentState, registrationOf<messageSentState>},
      {kSetMessageIncoming, registrationOf<messageIncoming>},
      {kSetSipNotify, registrationOf<sipNotify>},
      {kSetVuMeterLevel, registrationOf<vuMeterLevel>},
      {kSetCallVideoUpgraded, registrationOf<callVideoUpgraded>},
      {kSetCallVideoUpgradeRequested, registrationOf<callVideoUpgradeRequested>},
  };
}

}  // namespace Velto
