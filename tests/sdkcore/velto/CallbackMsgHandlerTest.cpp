/*
 * Posts messages to a callback handler on its own thread and compares the resulting journal with
 * the expected lines. For an event the handler first calls the module's reaction, then tells the
 * host, either through a registered function or through an installed object that takes precedence.
 * Registrations are messages in the same queue, so they take effect in order with the events
 * around them. Fakes on both sides write to one shared journal, which makes the order of the calls
 * visible. The tests read it only after draining the thread, as the work happens there and not in
 * the test.
 */
#include "velto/CallbackMsgHandler.h"

#include <atomic>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "CallbackTestSupport.h"
#include "velto/CallbackData.h"
#include "velto/ModuleReactions.h"
#include "velto/vlto_rtc/thread.h"
#include "velto/vlto_rtc/typed_message_data.h"

namespace Velto {
namespace {

using vlto_rtc::MessageData;
using vlto_rtc::TypedMessageData;

// Returns a raw pointer that the tests hand straight to Post and do not delete themselves. The
// record's type is part of the payload's type, so event(1) makes a payload of int, which serves as
// a mismatch for events that expect a record.
template <typename Record>
MessageData* event(Record record) {
  return new TypedMessageData<Record>(std::move(record));
}

// Records every reaction; its answers are the test's to choose.
class FakeReactions : public ModuleReactions {
 public:
  bool isShuttingDown() const override { return shuttingDown; }
  void onAccRegState(uint32_t accId, RegState state) override {
    write(words("onAccRegState", accId, state));
  }
  bool onInternalNetworkState(NetMonitorData notice) override {
    write(words("onInternalNetworkState", notice.name, notice.added, notice.ipv4, notice.ipv6));
    return true;
  }
  void onPlayerState() override { write("onPlayerState"); }
  // Like the reactions to calls coming in, connecting, ending and proceeding, this one answers
  // whether the host is to hear of the event. The line is written in either case.
  bool onSubscriptionState(uint32_t subscrId, SubscriptionState state) override {
    write(words("onSubscriptionState", subscrId, state));
    return tellHost;
  }
  bool onCallIncoming(uint32_t callId, uint32_t accId, std::string&& sipMessage) override {
    write(words("onCallIncoming", callId, accId, sipMessage));
    return tellHost;
  }
  bool onCallConnected(uint32_t callId, std::string&& sipMessage) override {
    write(words("onCallConnected", callId, sipMessage));
    return tellHost;
  }
  bool onCallTerminated(uint32_t callId, bool destroyed, std::string&& sipMessage) override {
    write(words("onCallTerminated", callId, destroyed, sipMessage));
    return tellHost;
  }
  bool onCallProceeding(uint32_t callId, int32_t statusCode, std::string&& sipMessage) override {
    write(words("onCallProceeding", callId, statusCode, sipMessage));
    return tellHost;
  }
  void onCallTransferred(uint32_t callId, uint32_t statusCode) override {
    write(words("onCallTransferred", callId, statusCode));
  }
  void onCallFirstRtpPacket(uint32_t callId) override {
    write(words("onCallFirstRtpPacket", callId));
  }
  void onCallSwitched(uint32_t callId) override { write(words("onCallSwitched", callId)); }
  HoldState onCallHeld(uint32_t callId, bool localHold, bool remoteHold) override {
    write(words("onCallHeld", callId, localHold, remoteHold));
    // The answer ignores both arguments on purpose: the host must hear this state and not one
    // worked out from the record.
    return VELTO_HOLD_BOTH;
  }
  void onCallInviteTimeout(uint32_t callId) override {
    write(words("onCallInviteTimeout", callId));
  }
  void onCallRedirected(uint32_t origCallId, uint32_t relatedCallId,
                        std::string&& sipMessage) override {
    write(words("onCallRedirected", origCallId, relatedCallId, sipMessage));
  }
  void onCallVideoUpgraded(uint32_t callId) override {
    write(words("onCallVideoUpgraded", callId));
  }
  void onCallCleanup(uint32_t callId) override { write(words("onCallCleanup", callId)); }
  void onTransportCreated(int32_t transportId, int32_t actualPort) override {
    write(words("onTransportCreated", transportId, actualPort));
  }
  void onInternalEvent35() override { write("onInternalEvent35"); }
  void onInternalEvent37() override { write("onInternalEvent37"); }

  // Both switches are atomic because the test sets them while the handler's thread may be reading
  // them.
  std::atomic<bool> shuttingDown{false};
  std::atomic<bool> tellHost{true};

 private:
  // Reactions share the host's journal so that their order shows.
  static void write(const std::string& line) { hostJournal().write("module " + line); }
};

// The payload comes from a function because every post needs a new one; the same case can then be
// used in several tests.
struct EventCase {
  uint32_t id;
  std::function<MessageData*()> make;
  std::vector<std::string> reaction;  // the module's lines, before the host's
  std::string host;                   // the host call without its "fn"/"obj" prefix
};

// One case per event that the host hears of, in id order.
std::vector<EventCase> hostEvents() {
  return {
      {30,
       [] {
         return event(RegStateData{7, VELTO_REG_STATE_FAILED, "403 Forbidden"});
       },
       {"module onAccRegState 7 1"},
       "accountRegState 7 1 403 Forbidden"},
      {31,
       [] {
         return event(NetworkChangeData{"wlan0", VELTO_NETWORK_CHANGED});
       },
       {},
       "networkState wlan0 2"},
      {33,
       [] {
         return event(PlayerStateData{205, VELTO_PLAYER_STOPPED});
       },
       {"module onPlayerState"},
       "playerState 205 1"},
      {34, [] { return event(RingerStateData{true}); }, {}, "ringerState 1"},
      {38,
       [] {
         return event(SubscriptionStateData{101, VELTO_SUBSCRIPTION_UPDATED, "OK"});
       },
       {"module onSubscriptionState 101 1"},
       "subscriptionState 101 1 OK"},
      {40,
       [] {
         // The host gets the account, the flag and both parties; the text INVITE goes to the
         // module alone.
         return event(CallIncomingData{201, 1, true, "alice", "bob", "INVITE"});
       },
       {"module onCallIncoming 201 1 INVITE"},
       "callIncoming 201 1 1 alice bob"},
      {41,
       [] {
         return event(CallConnectedData{201, "alice", "bob", "200", true});
       },
       {"module onCallConnected 201 200"},
       "callConnected 201 alice bob 1"},
      {42,
       [] {
         // The fields are split: the module gets the flag and the message, the host only the code
         // 486.
         return event(CallTerminatedData{201, 486, false, "BYE"});
       },
       {"module onCallTerminated 201 0 BYE"},
       "callTerminated 201 486"},
      {43,
       [] {
         // The two texts differ so that they can be told apart: the module receives the last one,
         // and the host line ends with the longer one.
         return event(CallProceedingData{201, 180, "180 Ringing", "180"});
       },
       {"module onCallProceeding 201 180 180"},
       "callProceeding 201 180 Ringing"},
      {44,
       [] {
         return event(CallDtmfReceivedData{201, 11});
       },
       {},
       "callDtmfReceived 201 11"},
      {45,
       [] {
         return event(CallTrasferredData{201, 603, ""});
       },
       {"module onCallTransferred 201 603"},
       "callTransferred 201 603"},
      {47,
       [] { return event(CallIdData{202}); },
       {"module onCallSwitched 202"},
       "callSwitched 202"},
      {48,
       [] {
         // The record says held locally but not remotely, yet the host must hear 3, the value the
         // module's reaction answers with.
         return event(CallHeldData{201, true, false, 0});
       },
       {"module onCallHeld 201 1 0"},
       "callHeld 201 3"},
      {50,
       [] {
         // The two sides get different texts: the host is given the target, the module the
         // message.
         return event(CallRedirectData{201, 203, "sip:carol@x", "REFER"});
       },
       {"module onCallRedirected 201 203 REFER"},
       "callRedirected 201 203 sip:carol@x"},
      {51,
       [] {
         // The last field is off here, so the module reacts; a later test turns it on.
         return event(CallVideoUpgradeData{201, true, false});
       },
       {"module onCallVideoUpgraded 201"},
       "callVideoUpgraded 201 1"},
      {52,
       [] {
         // Without the flag this request goes out through the ordinary host interface; the flagged
         // form has a test of its own.
         return event(VideoUpgradeData{201, false});
       },
       {},
       "callVideoUpgradeRequested 201"},
      {70, [] { return event(1); }, {}, "devicesAudioChanged"},
      {100,
       [] {
         return event(MessageSentData{701, true, "200 OK"});
       },
       {},
       "messageSentState 701 1 200 OK"},
      {101,
       [] {
         return event(MessageReceivedData{702, 1, "alice", "hi"});
       },
       {},
       "messageIncoming 702 1 alice hi"},
      {102,
       [] {
         return event(SipNotifyData{1, "dialog", "<xml/>"});
       },
       {},
       "sipNotify 1 dialog <xml/>"},
      {103,
       [] {
         return event(VuMeterData{-3, 42});
       },
       {},
       "vuMeterLevel -3 42"},
  };
}

class CallbackMsgHandlerTest : public testing::Test {
 protected:
  void SetUp() override {
    // The journal is shared by all tests, so lines left by an earlier one are thrown away first.
    hostJournal().take();
    ASSERT_TRUE(thread.Start());
  }
  // Host objects installed by a test are its locals and already gone here. That works because
  // those tests end with handled(), so no posted event is left to reach them.
  void TearDown() override { thread.Stop(); }

  // Only queues the message. The handler runs later on the other thread, in the order of posting;
  // some events carry no payload at all.
  void post(uint32_t id, MessageData* data = nullptr) {
    thread.Post(VLTO_FROM_HERE, &handler, id, data);
  }
  // Installs a function for every host event, each by its own message, so events posted before
  // this call still find none.
  void registerFunctions() {
    for (const auto& registration : hostFunctionRegistrations()) {
      post(registration.id, registration.makePayload());
    }
  }
  void setEventHandler(IVeltoEventHandler* object) {
    // The payload is only the pointer. The object stays the test's own and has to live until the
    // events meant for it are handled; null removes the current one.
    post(kSetEventHandler, event<IVeltoEventHandler*>(object));
  }
  std::vector<std::string> handled() {
    // Waits until everything posted so far is done, then empties the journal, so each call returns
    // just the lines since the one before.
    EXPECT_TRUE(drain(thread));
    return hostJournal().take();
  }
  // What every host event produces, with the host's lines prefixed.
  static std::vector<std::string> expectedFor(const std::vector<EventCase>& cases,
                                              const std::string& prefix) {
    std::vector<std::string> lines;
    // The reaction's lines come before the host's. Event 47, for example, gives "module
    // onCallSwitched 202" and then "fn callSwitched 202" when the prefix is "fn ".
    for (const auto& c : cases) {
      lines.insert(lines.end(), c.reaction.begin(), c.reaction.end());
      lines.push_back(prefix + c.host);
    }
    return lines;
  }

  // Declared before the handler, which is built with a reference to it. The false selects texts
  // that are not copied for the host; the copying fixture passes true.
  FakeReactions reactions;
  CallbackMsgHandler handler{reactions, false};
  vlto_rtc::Thread thread;  // stopped before the handler goes
};

TEST_F(CallbackMsgHandlerTest, EveryEventReachesItsRegisteredFunctionAfterTheReaction) {
  registerFunctions();
  const auto cases = hostEvents();
  for (const auto& c : cases) {
    post(c.id, c.make());
  }
  // One comparison of the whole journal covers the arguments, the order within an event and the
  // order between events.
  EXPECT_EQ(handled(), expectedFor(cases, "fn "));
}

TEST_F(CallbackMsgHandlerTest, AnInstalledObjectTakesEveryEventInsteadOfTheFunctions) {
  registerFunctions();
  // This kind of object also reports the meter level, which a plain RecordingHandler does not; the
  // table's last event needs it.
  MeteringHandler object;
  setEventHandler(&object);
  const auto cases = hostEvents();
  for (const auto& c : cases) {
    post(c.id, c.make());
  }
  EXPECT_EQ(handled(), expectedFor(cases, "obj "));

  // Taking the object away brings the functions back without registering them again, so they were
  // only set aside.
  setEventHandler(nullptr);
  post(44, event(CallDtmfReceivedData{201, 3}));
  EXPECT_EQ(handled(), std::vector<std::string>{"fn callDtmfReceived 201 3"});
}

TEST_F(CallbackMsgHandlerTest, WithoutRegistrationsOnlyTheModuleReacts) {
  const auto cases = hostEvents();
  for (const auto& c : cases) {
    post(c.id, c.make());
  }
  // The expected journal is the table without its host lines: the module has to react even if
  // nobody listens.
  std::vector<std::string> reactionsOnly;
  for (const auto& c : cases) {
    reactionsOnly.insert(reactionsOnly.end(), c.reaction.begin(), c.reaction.end());
  }
  EXPECT_EQ(handled(), reactionsOnly);
}

TEST_F(CallbackMsgHandlerTest, InternalAndReservedIdsReachOnlyTheModule) {
  registerFunctions();
  // All host functions are registered, so the lack of host lines is down to the ids. Eight
  // messages give seven lines, because 36 causes nothing at all.
  post(32, event(NetMonitorData{"eth0", true, true, false}));
  post(35);
  post(36);
  post(37);
  post(46, event(CallIdData{201}));
  post(49, event(CallIdData{201}));
  post(53, event(CallIdData{201}));
  post(71, event(TransportData{51, 5062}));
  EXPECT_EQ(handled(), (std::vector<std::string>{
                           "module onInternalNetworkState eth0 1 1 0",
                           "module onInternalEvent35",
                           "module onInternalEvent37",
                           "module onCallFirstRtpPacket 201",
                           "module onCallInviteTimeout 201",
                           "module onCallCleanup 201",
                           "module onTransportCreated 51 5062",
                       }));
}

TEST_F(CallbackMsgHandlerTest, UnknownIdsAndMismatchedPayloadsAreDroppedQuietly) {
  registerFunctions();
  post(16, event(1));
  post(99, event(1));
  post(30, event(1));  // a registration-state event without its record
  // A registration with the wrong payload must leave the earlier function in place; the last event
  // of this test still reaches it.
  post(kSetAccountRegState, event(1));
  // An event that needs a record but comes with no payload is dropped as well.
  post(30);
  // The one valid event comes last and shows that the handler still works after all the bad ones.
  post(30, event(RegStateData{2, VELTO_REG_STATE_REGISTERED, "200 OK"}));
  EXPECT_EQ(handled(), (std::vector<std::string>{"module onAccRegState 2 0",
                                                 "fn accountRegState 2 0 200 OK"}));
}

TEST_F(CallbackMsgHandlerTest, ARegistrationAppliesFromTheNextQueuedEventOn) {
  const auto regState = [] { return event(RegStateData{3, VELTO_REG_STATE_REMOVED, "x"}); };
  // The same event is posted three times: before the registration, after it, and after its
  // removal. The module reacts each time, but the host hears only the middle one.
  post(30, regState());
  registerFunctions();
  post(30, regState());
  // The type is spelled out because a bare nullptr would give a payload of another type. A null
  // function ends the registration.
  post(kSetAccountRegState, event<VeltoAccountRegStateCallback>(nullptr));
  post(30, regState());
  EXPECT_EQ(handled(), (std::vector<std::string>{
                           "module onAccRegState 3 2",
                           "module onAccRegState 3 2",
                           "fn accountRegState 3 2 x",
                           "module onAccRegState 3 2",
                       }));
}

TEST_F(CallbackMsgHandlerTest, ReactionsThatDeclineKeepTheHostUninformed) {
  registerFunctions();
  // Set before the events are posted, so each of the five sees it. These are the events whose
  // reaction decides about the host; the reaction itself still runs.
  reactions.tellHost = false;
  post(38, event(SubscriptionStateData{101, VELTO_SUBSCRIPTION_TERMINATED, ""}));
  post(40, event(CallIncomingData{201, 1, false, "a", "b", "INVITE"}));
  post(41, event(CallConnectedData{202, "a", "b", "200", false}));
  post(42, event(CallTerminatedData{201, 0, true, "BYE"}));
  post(43, event(CallProceedingData{202, 180, "180 Ringing", "180"}));
  EXPECT_EQ(handled(), (std::vector<std::string>{
                           "module onSubscriptionState 101 2",
                           "module onCallIncoming 201 1 INVITE",
                           "module onCallConnected 202 200",
                           "module onCallTerminated 201 1 BYE",
                           "module onCallProceeding 202 180 180",
                       }));
}

TEST_F(CallbackMsgHandlerTest, UninitialisingDropsEverythingButTheEventHandlerRegistration) {
  registerFunctions();
  ExtendedHandler object("first");
  setEventHandler(&object);
  // Besides checking the attach, this drains the queue, so the registrations are in place before
  // the shutdown flag goes up.
  ASSERT_EQ(handled(), std::vector<std::string>{"ext attach first"});

  reactions.shuttingDown = true;
  for (const auto& c : hostEvents()) {
    post(c.id, c.make());
  }
  // Has no host line and is therefore not in the table; it must be dropped during shutdown like
  // the rest.
  post(32, event(NetMonitorData{}));
  registerFunctions();
  // Must still work during shutdown, so that the host can withdraw its object before destroying
  // it. The detach is the only line the whole batch leaves.
  setEventHandler(nullptr);
  EXPECT_EQ(handled(), std::vector<std::string>{"ext detach first"});

  // The registrations posted meanwhile were dropped too.
  reactions.shuttingDown = false;
  // The line starts with fn and not with obj: the object is gone, while the functions registered
  // before the shutdown still serve.
  post(44, event(CallDtmfReceivedData{201, 1}));
  EXPECT_EQ(handled(), std::vector<std::string>{"fn callDtmfReceived 201 1"});
}

TEST_F(CallbackMsgHandlerTest, OnlyTheExtendedInterfaceIsAttachedAndDetached) {
  ExtendedHandler first("first");
  ExtendedHandler second("second");
  RecordingHandler plain;
  // Step by step: first and second are attached in turn, plain causes no line, second is attached
  // again, and null detaches it. The final plain and null leave nothing, which makes four lines in
  // all.
  setEventHandler(&first);
  setEventHandler(&second);  // a replaced object is not detached
  setEventHandler(&plain);
  setEventHandler(&second);
  setEventHandler(nullptr);
  setEventHandler(&plain);
  setEventHandler(nullptr);
  EXPECT_EQ(handled(), (std::vector<std::string>{"ext attach first", "ext attach second",
                                                 "ext attach second", "ext detach second"}));
}

TEST_F(CallbackMsgHandlerTest, AFlaggedUpgradeRequestReachesOnlyTheExtendedInterface) {
  registerFunctions();
  const auto flaggedRequest = [] { return event(VideoUpgradeData{201, true}); };
  // Posted three times, with functions only, with a plain object and with an extended one; only
  // the third leaves a line. The request is dropped in the first two cases and not passed on in
  // its ordinary form.
  post(52, flaggedRequest());
  RecordingHandler plain;
  setEventHandler(&plain);
  post(52, flaggedRequest());
  ExtendedHandler extended("x");
  setEventHandler(&extended);
  post(52, flaggedRequest());
  // The same extended object gets an unflagged request through the ordinary method, so it is the
  // flag that decides and not the kind of object.
  post(52, event(VideoUpgradeData{201, false}));
  EXPECT_EQ(handled(),
            (std::vector<std::string>{"ext attach x", "ext callVideoUpgradeRequestedEx 201",
                                      "obj callVideoUpgradeRequested 201"}));
}

TEST_F(CallbackMsgHandlerTest, AFlaggedVideoUpgradeSkipsTheReactionButNotTheHost) {
  registerFunctions();
  // The third field is the flag, and the second one is what the host sees as 0. The same event
  // without the flag gives a module line in the table above.
  post(51, event(CallVideoUpgradeData{201, false, true}));
  EXPECT_EQ(handled(), std::vector<std::string>{"fn callVideoUpgraded 201 0"});
}

TEST_F(CallbackMsgHandlerTest, AnObjectKeepingTheVuMeterDefaultSilencesTheMeter) {
  registerFunctions();
  // A meter function is registered too, but an installed object takes the event even if it does
  // nothing with it; there is no falling back to the function.
  RecordingHandler object;
  setEventHandler(&object);
  post(103, event(VuMeterData{1, 2}));
  EXPECT_TRUE(handled().empty());
}

// Texts handed to the host while copying: each its own heap copy, released
// through freeCopy (the sanitizer build checks the release).
class CopyingCallbackMsgHandlerTest : public testing::Test {
 protected:
  void TearDown() override { thread.Stop(); }

  FakeReactions reactions;
  // The true turns on copying of texts for the host. Unlike the fixture above, this one does not
  // start the thread; the test does so itself.
  CallbackMsgHandler handler{reactions, true};
  vlto_rtc::Thread thread;
};

// The pointers are kept to compare and release them, the values to check the contents.
struct CopiedTexts {
  std::vector<const char*> pointers;
  std::vector<std::string> values;
};
// The callback is a plain function with no argument to carry context, so it finds its target
// through this pointer. It has to be set before the event is posted.
CopiedTexts* copiedTexts = nullptr;

// Runs on the handler's thread. It keeps the pointers after returning, which is allowed only
// because these texts are copies handed over to the host.
void keepIncomingTexts(uint32_t, uint32_t, VeltoBool, const char* from, const char* to) {
  copiedTexts->pointers = {from, to};
  copiedTexts->values = {from, to};
}

TEST_F(CopyingCallbackMsgHandlerTest, IncomingCallTextsAreSeparateCopiesTheHostFrees) {
  CopiedTexts texts;
  copiedTexts = &texts;
  ASSERT_TRUE(thread.Start());
  thread.Post(VLTO_FROM_HERE, &handler, kSetCallIncoming,
              event<VeltoCallIncomingCallback>(keepIncomingTexts));
  // Both parties have the same text, so a buffer shared between them would show as equal pointers.
  thread.Post(VLTO_FROM_HERE, &handler, kEventCallIncoming,
              event(CallIncomingData{201, 1, false, "same", "same", ""}));
  // Once the queue is drained, the callback has finished and the test can read what it stored.
  ASSERT_TRUE(drain(thread));
  // Drops the line of the module's reaction, which does not matter here.
  hostJournal().take();

  // Stops the test if the callback did not run, because the next lines index into the pointers.
  ASSERT_EQ(texts.values, (std::vector<std::string>{"same", "same"}));
  EXPECT_NE(texts.pointers[0], texts.pointers[1]);
  for (const char* text : texts.pointers) {
    // The callback receives const pointers while the release takes a plain one, hence the cast.
    // Each copy is released once, which relies on their being separate.
    CallbackMsgHandler::freeCopy(const_cast<char*>(text));
  }
  // The target is a local of this test, so the global must not keep pointing to it.
  copiedTexts = nullptr;
}

}  // namespace
}  // namespace Velto
