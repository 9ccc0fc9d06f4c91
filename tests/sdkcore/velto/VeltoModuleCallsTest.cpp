// The module's call operations and its reactions to call events, against a
// call control that writes down what it is asked: an initialised module with
// a real user agent and one account, whose call requests go to the fake.
// Call events are posted as call control posts them.

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "CallbackTestSupport.h"
#include "TempLogDir.h"
#include "stack/NameAddr.hxx"
#include "support/LoopbackPorts.h"
#include "velto/CallControl.h"
#include "velto/CallbackData.h"
#include "velto/IniData.h"
#include "velto/SettingsApi.h"
#include "velto/Velto.h"
#include "velto/VeltoModule.h"
#include "velto/vlto_rtc/typed_message_data.h"
#include "velto_module.h"

namespace Velto {
namespace {

using vlto_rtc::TypedMessageData;

// Each kind of id starts in a range of its own: placed calls at 201, players at 301, messages at
// 701, and incoming calls at 1001 in the fixture. A number in a request line thus tells what it
// belongs to.
constexpr uint32_t kFirstCallId = 201;
constexpr uint32_t kFirstPlayerId = 301;
constexpr uint32_t kFirstMessageId = 701;

// Writes every request down as one line and answers as call control would
// (ids from 201 for calls, from 301 for players; tone slots kept the way
// call control keeps them).
class FakeCallControl : public CallControl {
 public:
  uint32_t placeCall(const resip::NameAddr& target, bool withVideo, uint32_t accId,
                     HeaderList headers, const std::string& displayName) override {
    std::ostringstream line;
    line << "placeCall " << target.uri() << " video " << withVideo << " acc " << accId
         << " headers";
    // The headers are written in the order they arrive, so a test can see how the module sorted
    // them.
    for (const auto& [name, value] : headers) {
      line << ' ' << name << '=' << value;
    }
    line << " name " << displayName;
    requests.write(line.str());
    // Returns the id before raising it: the first call gets 201, the second 202.
    return nextCallId++;
  }
  void startInviteTimeout(uint32_t callId, uint32_t seconds) override {
    requests.write(words("inviteTimeout", callId, seconds));
  }
  void alertCall(uint32_t callId, bool earlyMedia) override {
    requests.write(words("alert", callId, earlyMedia));
  }
  bool canAcceptIncomingCall(uint32_t callId) override {
    requests.write(words("canAccept", callId));
    // The question itself is written down too, so a test can see whether the module asked at all
    // before it alerted or rejected.
    return acceptable;
  }
  void answerCall(uint32_t callId, bool withVideo) override {
    requests.write(words("answer", callId, withVideo));
  }
  void rejectCall(uint32_t callId, int statusCode) override {
    requests.write(words("reject", callId, statusCode));
  }
  void holdCall(uint32_t callId, bool hold) override {
    requests.write(words("hold", callId, hold));
  }
  void muteMicrophone(uint32_t callId, bool mute) override {
    requests.write(words("muteMic", callId, mute));
  }
  void recordCall(uint32_t callId, const std::string& path) override {
    requests.write(words("record", callId, path));
  }
  void stopRecording(uint32_t callId) override { requests.write(words("stopRecording", callId)); }
  void endCall(uint32_t callId) override { requests.write(words("end", callId)); }
  std::future<std::string> callStats(uint32_t callId) override {
    requests.write(words("stats", callId));
    // The future is ready by the time it is returned, either with a value or with a broken promise
    // whose get() throws. The module therefore does not block on this fake in either case.
    std::promise<std::string> answer;
    if (statsAnswered) {
      answer.set_value("{\"rtt\":12}");
    }
    return answer.get_future();  // unanswered: the promise breaks here
  }
  void renegotiateCall(uint32_t callId) override { requests.write(words("renegotiate", callId)); }
  void switchAudioTo(uint32_t callId) override { requests.write(words("switch", callId)); }
  uint32_t playTone(uint32_t callId, int tone, int durationMs) override {
    requests.write(words("playTone", callId, tone, durationMs));
    return nextPlayerId++;
  }
  uint32_t playFile(uint32_t callId, const std::string& path, bool loop) override {
    requests.write(words("playFile", callId, path, loop));
    return nextPlayerId++;
  }
  void conferenceCalls() override { requests.write("conference"); }
  void playInternalTone(InternalTone tone, uint32_t* playerSlot, bool start,
                        const std::string&) override {
    // Indexed by the tone, so the order has to follow the InternalTone values.
    static const char* const names[] = {"dial", "ring", "wait"};
    // A start counts only while the slot is 0 and a stop only while it is not, so repeated starts
    // or stops leave no line. With tone 2 the slot becomes 21 + 2 = 23 and the line reads "tone
    // start wait".
    if (start && *playerSlot == 0) {
      *playerSlot = 21 + tone;
      requests.write(words("tone start", names[tone]));
    } else if (!start && *playerSlot != 0) {
      *playerSlot = 0;
      requests.write(words("tone stop", names[tone]));
    }
  }
  void stopPlayback(uint32_t playerId) override { requests.write(words("stopPlayback", playerId)); }
  void muteCamera(uint32_t callId, bool mute) override {
    requests.write(words("muteCam", callId, mute));
  }
  void setCallRenderer(uint32_t callId, recon::IRtcRenderer* renderer, bool isWindow,
                       bool wait) override {
    // Writes "set" or "none" because the pointer's value differs from run to run. The two flags
    // after it say whether it is a window and whether the caller wants to wait until the change is
    // done.
    requests.write(words("renderer", callId, renderer != nullptr ? "set" : "none", isWindow, wait));
  }
  void upgradeCall(uint32_t callId, bool withVideo) override {
    requests.write(words("upgrade", callId, withVideo));
  }
  void answerVideoUpgrade(uint32_t callId, bool withVideo) override {
    requests.write(words("answerUpgrade", callId, withVideo));
  }
  std::future<bool> callVideoState(uint32_t callId) override {
    requests.write(words("videoState", callId));
    std::promise<bool> answer;
    if (videoStateAnswered) {
      // Answers with the flag the test has set; without an answer the caller gets the broken
      // promise instead of a false "no video".
      answer.set_value(hasVideo);
    }
    return answer.get_future();  // unanswered: the promise breaks here
  }
  void transferBlind(uint32_t callId, const resip::NameAddr& target) override {
    std::ostringstream line;
    // Writes only the URI of the target, so a display name would not show in the line.
    line << "transferBlind " << callId << ' ' << target.uri();
    requests.write(line.str());
  }
  void transferAttended(uint32_t callId, uint32_t toCallId) override {
    requests.write(words("transferAttended", callId, toCallId));
  }
  void sendDtmf(uint32_t callId, const std::string& digits, int durationMs, int gapMs,
                bool byInfo) override {
    requests.write(words("dtmf", callId, digits, durationMs, gapMs, byInfo));
  }
  std::future<std::string> callNonce(uint32_t callId) override {
    requests.write(words("nonce", callId));
    std::promise<std::string> answer;
    // Uses the same switch as the statistics, so one flag turns off both answers.
    if (statsAnswered) {
      answer.set_value("4711c0ffee0042");
    }
    return answer.get_future();
  }
  uint32_t sendMessage(const resip::NameAddr& target, uint32_t accId, const std::string& body,
                       const std::string& contentType, HeaderList headers) override {
    std::ostringstream line;
    // Body and content type stand in brackets, which makes an empty content type visible as [].
    line << "message " << target.uri() << " acc " << accId << " [" << body << "] [" << contentType
         << "] headers";
    for (const auto& [name, value] : headers) {
      line << ' ' << name << '=' << value;
    }
    requests.write(line.str());
    return nextMessageId++;
  }

  Journal requests;
  // The flags below decide what the module is told. A test changes them before the call or event
  // that asks the question.
  bool acceptable = true;
  // Whether the statistics and nonce questions are answered.
  bool statsAnswered = true;
  bool hasVideo = false;
  bool videoStateAnswered = true;

 private:
  uint32_t nextCallId = kFirstCallId;
  uint32_t nextPlayerId = kFirstPlayerId;
  uint32_t nextMessageId = kFirstMessageId;
};

// The module with the fake in place of its conversation manager's requests.
class CallsModule : public VeltoModule {
 public:
  // Keeps only a reference, so the fake has to outlive the module.
  explicit CallsModule(FakeCallControl& calls) : calls(calls) {}

 protected:
  // Analysis off: initialise calls it with the mutex held, which a subclass
  // cannot name.
  void startSipSide() override VLTO_NO_THREAD_SAFETY_ANALYSIS {
    // The base class goes first, so that the SIP side is set up before the fake takes over the
    // call requests.
    VeltoModule::startSipSide();
    useCallControl(calls);
  }

 private:
  FakeCallControl& calls;
};

class VeltoModuleCallsTest : public testing::Test {
 protected:
  // Drops lines that an earlier test left in the shared host journal.
  void SetUp() override { hostJournal().take(); }
  void TearDown() override {
    // A test whose start() failed has no initialised module, and then there is nothing to shut
    // down. Shutting down here happens while the fake and the directory still exist.
    if (Module_IsInitialized(&module)) {
      EXPECT_EQ(Module_UnInitialize(&module), VELTO_SUCCESS);
    }
  }

  // Initialises with the settings as configured and adds one account.
  void start(const std::function<void(IniData&)>& configure = nullptr,
             bool verifyIncoming = false) {
    IniData* ini = Ini_GetDefault();
    Ini_SetHomeFolder(ini, dir.path("").c_str());
    Ini_SetBrandName(ini, "CallsTest");
    // The test's own settings come after the common ones and so can override them; a null function
    // leaves the defaults.
    if (configure) {
      configure(*ini);
    }
    // A failed ASSERT leaves only this helper, not the test that called it. The tests therefore
    // wrap start() in ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(Module_Initialize(&module, ini), VELTO_SUCCESS);
    registerHostFunctions(&module);
    AccData* acc = Acc_GetDefault();
    Acc_SetSipServer(acc, "127.0.0.1:5999");
    Acc_SetSipExtension(acc, "alice");
    Acc_SetExpireTime(acc, 0);
    Acc_SetTranspBindAddr(acc, "127.0.0.1");
    // A port found free at run time keeps tests that run side by side from colliding.
    Acc_SetTranspPort(acc,
                      static_cast<uint16_t>(test_support::freePort(test_support::PortUse::Udp)));
    Acc_SetVerifyIncomingCall(acc, verifyIncoming ? 1 : 0);
    // Stores the account's id in the fixture. It is the first account of a new module and gets id
    // 1, which is the "acc 1" in the expected request lines.
    ASSERT_EQ(Account_Add(&module, acc, &accId), VELTO_SUCCESS);
  }

  // Posts an event as call control would, with a newly allocated record that the module takes
  // over. Nothing here checks that Record belongs to the id, so the caller has to pair them
  // correctly.
  template <typename Record>
  void post(uint32_t id, Record record) {
    module.postEvent(VLTO_FROM_HERE, id, new TypedMessageData<Record>(std::move(record)));
  }
  // What the host heard once every event posted before has been handled.
  std::vector<std::string> hostHeard() {
    // Posts a marker event behind the others. Events are handled in order, so once the host has
    // heard the marker it has heard everything before it, and the requests those events caused
    // have been written.
    module.postEvent(VLTO_FROM_HERE, kEventDevicesAudioChanged, new TypedMessageData<int>(1));
    EXPECT_TRUE(hostJournal().waitForLine("fn devicesAudioChanged"));
    std::vector<std::string> lines = hostJournal().takeWithoutNetwork();
    // The marker's own line is the last one and is removed, so an empty result means that the host
    // heard nothing.
    lines.pop_back();
    return lines;
  }
  // Returns the requests since the last call and forgets them. After a posted event call
  // hostHeard() first, or the module may not have handled the event yet; operations called
  // directly have written their requests when they return.
  std::vector<std::string> requested() { return calls.requests.take(); }

  // A ringing incoming call of the account, reported to the host; its id
  // is chosen here, apart from those call control gives outgoing calls.
  uint32_t ring() {
    // Calls ring as 1001, 1002 and so on. What the host heard and what was requested is thrown
    // away here, so a test has to check earlier requests before it rings another call.
    const uint32_t callId = nextIncomingId++;
    post(kEventCallIncoming, CallIncomingData{callId, accId, false, "a", "b", "INVITE"});
    hostHeard();
    requested();
    return callId;
  }
  void connect(uint32_t callId) {
    // Reports the call as answered without video. Like ring() it discards what follows; a test
    // that wants to see the reaction posts the event itself.
    post(kEventCallConnected, CallConnectedData{callId, "a", "b", "200 OK", false});
    hostHeard();
    requested();
  }
  // An outgoing call to bob; the id call control gave it.
  uint32_t dial() {
    // Only places the call: no response is posted, so the call stays in the state of an unanswered
    // outgoing one. The first gets id 201, the next 202.
    DestData* dest = Dest_GetDefault();
    Dest_SetExtension(dest, "bob");
    Dest_SetAccountId(dest, accId);
    uint32_t callId = 0;
    EXPECT_EQ(Call_Invite(&module, dest, &callId), VELTO_SUCCESS);
    requested();
    return callId;
  }
  void switchedTo(uint32_t callId) {
    // Tells the module that the audio has moved. The request alone does not count as done for
    // Mixer_SwitchToCall, which refuses a call as already switched only after this event.
    post(kEventCallSwitched, CallIdData{callId});
    hostHeard();
    requested();
  }

  // The order matters: members are destroyed from the last to the first, so the module goes before
  // the fake it refers to and before the directory it writes to.
  TempLogDir dir;
  FakeCallControl calls;
  CallsModule module{calls};
  uint32_t accId = 0;
  uint32_t nextIncomingId = 1001;
};

TEST_F(VeltoModuleCallsTest, AnInviteAsksCallControlForTheCallAndItsTimeOut) {
  // With video turned off in the settings, the request says video 0 although the destination asks
  // for video.
  ASSERT_NO_FATAL_FAILURE(start([](IniData& ini) { ini.videoCallEnabled = false; }));
  DestData* dest = Dest_GetDefault();
  Dest_SetExtension(dest, "bob");
  Dest_SetAccountId(dest, accId);
  Dest_SetVideoCall(dest, 1);
  // A time-out of 4 seconds is raised to 5, as the expected "inviteTimeout 201 5" shows; the 6
  // seconds of the second call are passed on unchanged.
  Dest_SetInviteTimeout(dest, 4);
  // Added in reverse on purpose: the request lists X-A before X-B, so the headers go out sorted by
  // name.
  Dest_AddXHeader(dest, "X-B", "2");
  Dest_AddXHeader(dest, "X-A", "1");
  Dest_SetDisplayName(dest, "Alice A");
  uint32_t callId = 0;
  ASSERT_EQ(Call_Invite(&module, dest, &callId), VELTO_SUCCESS);
  EXPECT_EQ(callId, kFirstCallId);
  // The bare extension "bob" is completed with the account's server and its transport. The audio
  // is requested for the new call because there is no other.
  EXPECT_EQ(requested(), (std::vector<std::string>{
                             "placeCall sip:bob@127.0.0.1:5999;transport=udp video 0 acc 1 "
                             "headers X-A=1 X-B=2 name Alice A",
                             "inviteTimeout 201 5",
                             "switch 201",
                         }));

  // The audio stays with the first call; a null out pointer is allowed.
  DestData* second = Dest_GetDefault();
  // A full SIP address keeps its own host and port and only gains the transport. No account is set
  // on this destination, and the call still goes out on account 1.
  Dest_SetExtension(second, "sip:carol@127.0.0.1:5999");
  Dest_SetInviteTimeout(second, 6);
  ASSERT_EQ(Call_Invite(&module, second, nullptr), VELTO_SUCCESS);
  EXPECT_EQ(requested(), (std::vector<std::string>{
                             "placeCall sip:carol@127.0.0.1:5999;transport=udp video 0 acc 1 "
                             "headers name ",
                             "inviteTimeout 202 6",
                         }));
}

TEST_F(VeltoModuleCallsTest, SingleCallModeRefusesASecondCallEitherWay) {
  ASSERT_NO_FATAL_FAILURE(start([](IniData& ini) { ini.singleCallMode = true; }));
  ring();
  DestData* dest = Dest_GetDefault();
  Dest_SetExtension(dest, "bob");
  // The limit counts a call that is only ringing, not just one that is answered.
  EXPECT_EQ(Call_Invite(&module, dest, nullptr), VELTO_ERR_SINGLE_CALL_MODE);

  // The second caller is turned away as busy with 486, and the host hears nothing of it.
  post(kEventCallIncoming, CallIncomingData{1002, accId, false, "c", "d", "INVITE"});
  EXPECT_TRUE(hostHeard().empty());
  EXPECT_EQ(requested(), std::vector<std::string>{"reject 1002 486"});
  // Its end is not reported either.
  post(kEventCallTerminated, CallTerminatedData{1002, 486, false, ""});
  // Ending and disappearing are two reports of the same call. Both are swallowed, since the host
  // was not told of the call in the first place.
  post(kEventCallTerminated, CallTerminatedData{1002, 0, true, ""});
  EXPECT_TRUE(hostHeard().empty());
}

// An incoming call rings: alerted, the audio taken to it when it is the only
// call, the waiting tone otherwise.
TEST_F(VeltoModuleCallsTest, AnIncomingCallIsAlertedAndGetsTheAudioOrTheWaitingTone) {
  // This setting is what makes the second number of "alert 1001 1" a 1; with the defaults it is 0,
  // as in the next test.
  ASSERT_NO_FATAL_FAILURE(start([](IniData& ini) { ini.alertEarlyMedia = true; }));
  post(kEventCallIncoming, CallIncomingData{1001, accId, true, "a", "b", "INVITE"});
  // The numbers are call, account and video flag, followed by the two party texts.
  EXPECT_EQ(hostHeard(), std::vector<std::string>{"fn callIncoming 1001 1 1 a b"});
  EXPECT_EQ(requested(), (std::vector<std::string>{"alert 1001 1", "switch 1001"}));
  // The first call has to hold the audio and be connected before the second one arrives; otherwise
  // this would not be the case of a call waiting.
  switchedTo(1001);
  connect(1001);

  post(kEventCallIncoming, CallIncomingData{1002, accId, false, "c", "d", "INVITE"});
  EXPECT_EQ(hostHeard(), std::vector<std::string>{"fn callIncoming 1002 1 0 c d"});
  // No switch this time: the audio stays with the connected call, and the user is told by the
  // waiting tone.
  EXPECT_EQ(requested(), (std::vector<std::string>{"alert 1002 1", "tone start wait"}));
}

TEST_F(VeltoModuleCallsTest, AnAccountThatVerifiesRejectsACallThatCannotBeAnswered) {
  ASSERT_NO_FATAL_FAILURE(start(nullptr, true));
  calls.acceptable = false;
  post(kEventCallIncoming, CallIncomingData{1001, accId, false, "a", "b", "INVITE"});
  EXPECT_TRUE(hostHeard().empty());
  // The question comes before any alert, so the caller gets 488 without the call having rung, and
  // the host is not involved.
  EXPECT_EQ(requested(), (std::vector<std::string>{"canAccept 1001", "reject 1001 488"}));

  calls.acceptable = true;
  post(kEventCallIncoming, CallIncomingData{1002, accId, false, "a", "b", "INVITE"});
  EXPECT_EQ(hostHeard(), std::vector<std::string>{"fn callIncoming 1002 1 0 a b"});
  // With a positive answer the call continues as usual: the check comes first, then the alert and
  // the audio.
  EXPECT_EQ(requested(),
            (std::vector<std::string>{"canAccept 1002", "alert 1002 0", "switch 1002"}));
}

// 400 to 699 go out as given, anything else as 486 (700 is no SIP status).
TEST_F(VeltoModuleCallsTest, ARejectionCarriesAFinalFailureStatus) {
  ASSERT_NO_FATAL_FAILURE(start());
  const struct {
    uint16_t given;
    int sent;
  } cases[] = {{0, 486},   {200, 486}, {399, 486}, {400, 400},
               {603, 603}, {699, 699}, {700, 486}, {701, 486}};
  for (const auto& c : cases) {
    // Each case gets its own call, 1001 to 1008, because a call can be rejected only while it is
    // ringing. Earlier calls are not ended, and ring() discards whatever they cause.
    const uint32_t callId = ring();
    EXPECT_EQ(Call_Reject(&module, callId, c.given), VELTO_SUCCESS) << c.given;
    EXPECT_EQ(requested(), std::vector<std::string>{words("reject", callId, c.sent)}) << c.given;
  }
}

// One operation with its expected result for four kinds of call id. The function wraps the
// operation with fixed arguments, so that operations with different parameters fit into one table.
struct StateCase {
  const char* name;
  std::function<int32_t(VeltoModule*, uint32_t)> call;
  int32_t unknownCall;
  int32_t outgoing;   // a call placed, not answered
  int32_t ringing;    // an incoming call ringing
  int32_t connected;  // an answered call
};

// What each operation answers for a call the registry lacks and for a call
// in each state, and that a refusal asks nothing of call control.
std::vector<StateCase> stateCases() {
  // Static, because the functions in the table capture nothing and run after this function has
  // returned.
  static char buffer[64];
  static uint32_t length;
  static uint32_t playerId;
  // The columns show the order of the checks. A null argument or an unknown tone name gives the
  // same error in all four, so it is found before the call is looked up. "Call_SendDtmf no key"
  // gives the DTMF error only for the connected call, so there the digits are checked last,
  // whereas null digits are refused first.
  return {
      {"Call_Reject", [](VeltoModule* m, uint32_t id) { return Call_Reject(m, id, 486); },
       VELTO_ERR_CALL_NOT_FOUND, VELTO_ERR_CALL_NOT_INCOMING, VELTO_SUCCESS,
       VELTO_ERR_CALL_NOT_INCOMING},
      {"Call_Accept", [](VeltoModule* m, uint32_t id) { return Call_Accept(m, id, 0); },
       VELTO_ERR_CALL_NOT_FOUND, VELTO_ERR_CALL_NOT_INCOMING, VELTO_SUCCESS,
       VELTO_ERR_CALL_NOT_INCOMING},
      {"Call_Hold", [](VeltoModule* m, uint32_t id) { return Call_Hold(m, id); },
       VELTO_ERR_CALL_NOT_FOUND, VELTO_ERR_CALL_NOT_CONNECTED, VELTO_ERR_CALL_NOT_CONNECTED,
       VELTO_SUCCESS},
      {"Call_MuteMic", [](VeltoModule* m, uint32_t id) { return Call_MuteMic(m, id, 1); },
       VELTO_ERR_CALL_NOT_FOUND, VELTO_ERR_CALL_NOT_CONNECTED, VELTO_ERR_CALL_NOT_CONNECTED,
       VELTO_SUCCESS},
      {"Call_MuteMic unmuted", [](VeltoModule* m, uint32_t id) { return Call_MuteMic(m, id, 0); },
       VELTO_ERR_CALL_NOT_FOUND, VELTO_ERR_CALL_NOT_CONNECTED, VELTO_ERR_CALL_NOT_CONNECTED,
       VELTO_ERR_ALREADY_MUTED},
      {"Call_RecordFile null path",
       [](VeltoModule* m, uint32_t id) { return Call_RecordFile(m, id, nullptr); },
       VELTO_ERR_ARGUMENT_NULL, VELTO_ERR_ARGUMENT_NULL, VELTO_ERR_ARGUMENT_NULL,
       VELTO_ERR_ARGUMENT_NULL},
      {"Call_StopRecordFile",
       [](VeltoModule* m, uint32_t id) { return Call_StopRecordFile(m, id); },
       VELTO_ERR_CALL_NOT_FOUND, VELTO_ERR_RECORDING_NOT_STARTED, VELTO_ERR_RECORDING_NOT_STARTED,
       VELTO_ERR_RECORDING_NOT_STARTED},
      {"Call_PlayTone",
       [](VeltoModule* m, uint32_t id) { return Call_PlayTone(m, id, "busy", 100, &playerId); },
       VELTO_ERR_CALL_NOT_FOUND, VELTO_ERR_CALL_NOT_CONNECTED, VELTO_ERR_CALL_NOT_CONNECTED,
       VELTO_SUCCESS},
      {"Call_PlayTone unknown name",
       [](VeltoModule* m, uint32_t id) { return Call_PlayTone(m, id, "Busy", 100, &playerId); },
       VELTO_ERR_BAD_TONE_NAME, VELTO_ERR_BAD_TONE_NAME, VELTO_ERR_BAD_TONE_NAME,
       VELTO_ERR_BAD_TONE_NAME},
      {"Call_PlayTone null name",
       [](VeltoModule* m, uint32_t id) { return Call_PlayTone(m, id, nullptr, 100, &playerId); },
       VELTO_ERR_ARGUMENT_NULL, VELTO_ERR_ARGUMENT_NULL, VELTO_ERR_ARGUMENT_NULL,
       VELTO_ERR_ARGUMENT_NULL},
      {"Call_Renegotiate", [](VeltoModule* m, uint32_t id) { return Call_Renegotiate(m, id); },
       VELTO_ERR_CALL_NOT_FOUND, VELTO_SUCCESS, VELTO_SUCCESS, VELTO_SUCCESS},
      {"Call_GetStats",
       [](VeltoModule* m, uint32_t id) {
         // The length goes in as the size of the buffer and comes back as the size of the text, so
         // it has to be set again before each call.
         length = sizeof buffer;
         return Call_GetStats(m, id, buffer, &length);
       },
       VELTO_ERR_CALL_NOT_FOUND, VELTO_SUCCESS, VELTO_SUCCESS, VELTO_SUCCESS},
      {"Call_GetStats null length",
       [](VeltoModule* m, uint32_t id) { return Call_GetStats(m, id, buffer, nullptr); },
       VELTO_ERR_ARGUMENT_NULL, VELTO_ERR_ARGUMENT_NULL, VELTO_ERR_ARGUMENT_NULL,
       VELTO_ERR_ARGUMENT_NULL},
      {"Call_SendDtmf",
       [](VeltoModule* m, uint32_t id) { return Call_SendDtmf(m, id, "1", 100, 100, 0); },
       VELTO_ERR_CALL_NOT_FOUND, VELTO_ERR_CALL_NOT_CONNECTED, VELTO_ERR_CALL_NOT_CONNECTED,
       VELTO_SUCCESS},
      {"Call_SendDtmf no key",
       [](VeltoModule* m, uint32_t id) { return Call_SendDtmf(m, id, "xyz", 100, 100, 0); },
       VELTO_ERR_CALL_NOT_FOUND, VELTO_ERR_CALL_NOT_CONNECTED, VELTO_ERR_CALL_NOT_CONNECTED,
       VELTO_ERR_BAD_DTMF},
      {"Call_SendDtmf null digits",
       [](VeltoModule* m, uint32_t id) { return Call_SendDtmf(m, id, nullptr, 100, 100, 0); },
       VELTO_ERR_BAD_DTMF, VELTO_ERR_BAD_DTMF, VELTO_ERR_BAD_DTMF, VELTO_ERR_BAD_DTMF},
      {"Call_TransferBlind",
       [](VeltoModule* m, uint32_t id) { return Call_TransferBlind(m, id, "carol"); },
       VELTO_ERR_CALL_NOT_FOUND, VELTO_ERR_TRANSFER_BAD_STATE, VELTO_SUCCESS, VELTO_SUCCESS},
      {"Call_TransferBlind null target",
       [](VeltoModule* m, uint32_t id) { return Call_TransferBlind(m, id, nullptr); },
       VELTO_ERR_ARGUMENT_NULL, VELTO_ERR_ARGUMENT_NULL, VELTO_ERR_ARGUMENT_NULL,
       VELTO_ERR_ARGUMENT_NULL},
      {"Call_TransferBlind other scheme",
       [](VeltoModule* m, uint32_t id) {
         // The account uses the sip scheme. The sips target is refused only after the state check,
         // which is why the outgoing call still answers with the bad state.
         return Call_TransferBlind(m, id, "sips:carol@127.0.0.1");
       },
       VELTO_ERR_CALL_NOT_FOUND, VELTO_ERR_TRANSFER_BAD_STATE, VELTO_ERR_DEST_SCHEME_MISMATCH,
       VELTO_ERR_DEST_SCHEME_MISMATCH},
      {"Call_GetNonce",
       [](VeltoModule* m, uint32_t id) {
         // Shares buffer and length with the statistics cases, so the size is restored here as
         // well.
         length = sizeof buffer;
         return Call_GetNonce(m, id, buffer, &length);
       },
       VELTO_ERR_CALL_NOT_FOUND, VELTO_SUCCESS, VELTO_SUCCESS, VELTO_SUCCESS},
      {"Call_GetNonce null length",
       [](VeltoModule* m, uint32_t id) { return Call_GetNonce(m, id, buffer, nullptr); },
       VELTO_ERR_ARGUMENT_NULL, VELTO_ERR_ARGUMENT_NULL, VELTO_ERR_ARGUMENT_NULL,
       VELTO_ERR_ARGUMENT_NULL},
      {"Mixer_SwitchToCall", [](VeltoModule* m, uint32_t id) { return Mixer_SwitchToCall(m, id); },
       VELTO_ERR_CALL_NOT_FOUND, VELTO_SUCCESS, VELTO_SUCCESS, VELTO_SUCCESS},
      {"Call_Bye", [](VeltoModule* m, uint32_t id) { return Call_Bye(m, id); },
       VELTO_ERR_CALL_NOT_FOUND, VELTO_SUCCESS, VELTO_SUCCESS, VELTO_SUCCESS},
      {"Call_MuteCam", [](VeltoModule* m, uint32_t id) { return Call_MuteCam(m, id, 1); },
       VELTO_ERR_CALL_NOT_FOUND, VELTO_ERR_CALL_NOT_CONNECTED, VELTO_ERR_CALL_NOT_CONNECTED,
       VELTO_SUCCESS},
      {"Call_MuteCam unmuted", [](VeltoModule* m, uint32_t id) { return Call_MuteCam(m, id, 0); },
       VELTO_ERR_CALL_NOT_FOUND, VELTO_ERR_CALL_NOT_CONNECTED, VELTO_ERR_CALL_NOT_CONNECTED,
       VELTO_ERR_ALREADY_MUTED},
      {"Call_UpgradeToVideo",
       [](VeltoModule* m, uint32_t id) { return Call_UpgradeToVideo(m, id); },
       VELTO_ERR_CALL_NOT_FOUND, VELTO_ERR_CALL_NOT_CONNECTED, VELTO_ERR_CALL_NOT_CONNECTED,
       VELTO_SUCCESS},
      {"Call_AcceptVideoUpgrade",
       [](VeltoModule* m, uint32_t id) { return Call_AcceptVideoUpgrade(m, id, 1); },
       VELTO_ERR_CALL_NOT_FOUND, VELTO_ERR_CALL_NOT_CONNECTED, VELTO_ERR_CALL_NOT_CONNECTED,
       VELTO_SUCCESS},
      {"Call_GetVideoState",
       [](VeltoModule* m, uint32_t id) {
         VeltoBool withVideo = 0;
         return Call_GetVideoState(m, id, &withVideo);
       },
       VELTO_ERR_CALL_NOT_FOUND, VELTO_SUCCESS, VELTO_SUCCESS, VELTO_SUCCESS},
      {"Call_GetVideoState null out",
       [](VeltoModule* m, uint32_t id) { return Call_GetVideoState(m, id, nullptr); },
       VELTO_ERR_ARGUMENT_NULL, VELTO_ERR_ARGUMENT_NULL, VELTO_ERR_ARGUMENT_NULL,
       VELTO_ERR_ARGUMENT_NULL},
      {"Call_SetVideoRenderer none",
       [](VeltoModule* m, uint32_t id) { return Call_SetVideoRenderer(m, id, nullptr); },
       VELTO_ERR_CALL_NOT_FOUND, VELTO_SUCCESS, VELTO_SUCCESS, VELTO_SUCCESS},
  };
}

TEST_F(VeltoModuleCallsTest, EachOperationChecksTheCallAndItsState) {
  ASSERT_NO_FATAL_FAILURE(start());
  for (const StateCase& c : stateCases()) {
    SCOPED_TRACE(c.name);
    // 999 lies outside the ids that dial() and ring() hand out in this test.
    EXPECT_EQ(c.call(&module, 999), c.unknownCall);
    EXPECT_TRUE(requested().empty());
    // All three calls are new for each case, since operations such as Call_Bye or Call_MuteMic
    // change the state they are tested against.
    const uint32_t outgoing = dial();
    EXPECT_EQ(c.call(&module, outgoing), c.outgoing);
    const uint32_t ringing = ring();
    EXPECT_EQ(c.call(&module, ringing), c.ringing);
    // Starts as a ringing call and is then answered. No event reports the audio as switched to it,
    // so Mixer_SwitchToCall still succeeds.
    const uint32_t connected = ring();
    connect(connected);
    EXPECT_EQ(c.call(&module, connected), c.connected);
    // Clean slate for the next case: every call ends.
    for (const uint32_t callId : {outgoing, ringing, connected}) {
      // The destroyed flag removes the calls from the registry, not only their being active.
      post(kEventCallTerminated, CallTerminatedData{callId, 0, true, ""});
    }
    // Waits until the module has handled the three endings. Without this the next case could begin
    // while the old calls still exist.
    hostHeard();
    requested();
  }
}

TEST_F(VeltoModuleCallsTest, AnswerHoldMuteRecordAndToneReachCallControl) {
  ASSERT_NO_FATAL_FAILURE(start([](IniData& ini) { ini.videoCallEnabled = false; }));
  const uint32_t callId = ring();
  EXPECT_EQ(Call_Accept(&module, callId, 1), VELTO_SUCCESS);
  // The host accepts with video, but video is turned off in the settings, so the answer goes out
  // with 0.
  EXPECT_EQ(requested(), std::vector<std::string>{"answer 1001 0"});
  connect(callId);
  switchedTo(callId);

  EXPECT_EQ(Call_Hold(&module, callId), VELTO_SUCCESS);
  // The first hold has been requested but not confirmed yet; a second one in between is refused
  // and does not turn into a resume.
  EXPECT_EQ(Call_Hold(&module, callId), VELTO_ERR_ALREADY_ON_HOLD);
  post(kEventCallHeld, CallHeldData{callId, true, false, 0});
  EXPECT_EQ(hostHeard(), std::vector<std::string>{"fn callHeld 1001 1"});
  VeltoHoldState holdState = VELTO_HOLD_NONE;
  EXPECT_EQ(Call_GetHoldState(&module, callId, &holdState), VELTO_SUCCESS);
  EXPECT_EQ(holdState, VELTO_HOLD_LOCAL);
  // The same operation resumes once the local hold has been confirmed by the event above, hence
  // the second request with 0.
  EXPECT_EQ(Call_Hold(&module, callId), VELTO_SUCCESS);  // resumes
  post(kEventCallHeld, CallHeldData{callId, false, false, 0});
  EXPECT_EQ(hostHeard(), std::vector<std::string>{"fn callHeld 1001 0"});
  // Only two lines for three calls of Call_Hold: the refused one asked for nothing.
  EXPECT_EQ(requested(), (std::vector<std::string>{"hold 1001 1", "hold 1001 0"}));

  EXPECT_EQ(Call_MuteMic(&module, callId, 1), VELTO_SUCCESS);
  EXPECT_EQ(Call_MuteMic(&module, callId, 1), VELTO_ERR_ALREADY_MUTED);
  EXPECT_EQ(Call_RecordFile(&module, callId, "/tmp/call.wav"), VELTO_SUCCESS);
  EXPECT_EQ(Call_RecordFile(&module, callId, "/tmp/call.wav"), VELTO_ERR_RECORDING_STARTED);
  EXPECT_EQ(Call_StopRecordFile(&module, callId), VELTO_SUCCESS);
  uint32_t playerId = 0;
  // Tone names become numbers and the length is bounded: "busy" for 100 ms is sent as tone 17 for
  // 250 ms, and "#" for 20000 ms as tone 14 for 10000 ms. A length of 0 is passed on as 0, as the
  // request for "A" shows.
  EXPECT_EQ(Call_PlayTone(&module, callId, "busy", 100, &playerId), VELTO_SUCCESS);
  EXPECT_EQ(playerId, kFirstPlayerId);
  // Call id 0 plays the tone into no call, and the out pointer for the player may be null.
  EXPECT_EQ(Call_PlayTone(&module, 0, "#", 20000, nullptr), VELTO_SUCCESS);
  EXPECT_EQ(Call_PlayTone(&module, 0, "A", 0, nullptr), VELTO_SUCCESS);
  EXPECT_EQ(Call_StopPlayFile(&module, playerId), VELTO_SUCCESS);
  EXPECT_EQ(Call_Renegotiate(&module, callId), VELTO_SUCCESS);
  // The refused second mute and the refused second recording have left no line here.
  EXPECT_EQ(requested(), (std::vector<std::string>{"muteMic 1001 1", "record 1001 /tmp/call.wav",
                                                   "stopRecording 1001", "playTone 1001 17 250",
                                                   "playTone 0 14 10000", "playTone 0 3 0",
                                                   "stopPlayback 301", "renegotiate 1001"}));
}

TEST_F(VeltoModuleCallsTest, StatisticsAreCopiedOutAndAnUnansweredQuestionFails) {
  ASSERT_NO_FATAL_FAILURE(start());
  const uint32_t callId = ring();
  // Two bytes too small on purpose for the ten characters of the answer.
  char buffer[8] = {};
  uint32_t length = sizeof buffer;
  EXPECT_EQ(Call_GetStats(&module, callId, buffer, &length), VELTO_SUCCESS);
  // The length reports the full ten characters although only eight fit, so a host can see that it
  // needs a larger buffer.
  EXPECT_EQ(length, std::string("{\"rtt\":12}").size());
  // The text was cut at the end of the buffer without a terminator, so the string is built with an
  // explicit size.
  EXPECT_EQ(std::string(buffer, sizeof buffer), "{\"rtt\":1");

  calls.statsAnswered = false;
  length = sizeof buffer;
  // The broken promise appears as an unknown call. The length is set to 0, so a host does not read
  // the old content of the buffer as a new answer.
  EXPECT_EQ(Call_GetStats(&module, callId, buffer, &length), VELTO_ERR_CALL_NOT_FOUND);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(requested(), (std::vector<std::string>{"stats 1001", "stats 1001"}));
}

TEST_F(VeltoModuleCallsTest, TheMixerSwitchesOnlyToAnotherCall) {
  ASSERT_NO_FATAL_FAILURE(start());
  const uint32_t first = ring();
  // Without this event the module would not know that the first call already has the audio, and
  // the next request would succeed.
  switchedTo(first);
  EXPECT_EQ(Mixer_SwitchToCall(&module, first), VELTO_ERR_MIXER_ALREADY_SWITCHED);
  const uint32_t second = ring();
  EXPECT_EQ(Mixer_SwitchToCall(&module, second), VELTO_SUCCESS);
  // The refused switch to the first call has left no request.
  EXPECT_EQ(requested(), std::vector<std::string>{"switch 1002"});
}

// Only an existing file whose path ends in ".mp3" plays (the file is tested
// first); into no call, or into a connected call, which plays one file at a
// time and stops it when it ends.
TEST_F(VeltoModuleCallsTest, AFilePlaysIntoNoCallOrOneConnectedCallAtATime) {
  ASSERT_NO_FATAL_FAILURE(start());
  const std::string mp3 = dir.path("tone.mp3");
  const std::string wav = dir.path("tone.wav");
  const std::string upperCase = dir.path("TONE.MP3");
  for (const std::string& path : {mp3, wav, upperCase}) {
    // The content does not matter for these checks, only that the file exists. The temporary
    // stream is closed at the end of the statement, so the file is complete before it is used.
    std::ofstream(path) << "ID3";
  }
  const uint32_t ringing = ring();
  const uint32_t connected = ring();
  connect(connected);
  // Each row fails at a different check. The missing file ends in ".wav" and still gives the
  // not-found error, so existence is tested before the ending; the last two rows use a proper file
  // and fail only because of the call.
  const struct {
    const char* name;
    uint32_t callId;
    std::string path;
    int32_t result;
  } refusals[] = {
      {"missing file", 0, dir.path("missing.wav"), VELTO_ERR_FILE_NOT_FOUND},
      {"not .mp3", 0, wav, VELTO_ERR_FILE_NOT_MP3},
      {"upper-case .MP3", 0, upperCase, VELTO_ERR_FILE_NOT_MP3},
      {"unknown call", 999, mp3, VELTO_ERR_CALL_NOT_FOUND},
      {"ringing call", ringing, mp3, VELTO_ERR_CALL_NOT_CONNECTED},
  };
  for (const auto& refusal : refusals) {
    // A value that no player has here; it must still be there afterwards, because a refusal leaves
    // the out parameter alone.
    uint32_t playerId = 7;
    EXPECT_EQ(Call_PlayFile(&module, refusal.callId, refusal.path.c_str(), 0, &playerId),
              refusal.result)
        << refusal.name;
    EXPECT_EQ(playerId, 7u) << refusal.name;
  }
  EXPECT_TRUE(requested().empty());

  uint32_t playerId = 0;
  EXPECT_EQ(Call_PlayFile(&module, 0, mp3.c_str(), 1, &playerId), VELTO_SUCCESS);
  EXPECT_EQ(playerId, kFirstPlayerId);
  EXPECT_EQ(Call_PlayFile(&module, connected, mp3.c_str(), 0, nullptr), VELTO_SUCCESS);
  // The connected call is still playing player 302. The module stops that one first and then
  // starts 303, which is kFirstPlayerId + 2; player 301 belongs to no call and is left running.
  EXPECT_EQ(Call_PlayFile(&module, connected, mp3.c_str(), 1, &playerId), VELTO_SUCCESS);
  EXPECT_EQ(playerId, kFirstPlayerId + 2);
  // Ending the call stops its file first, so the stop request comes before the end request.
  EXPECT_EQ(Call_Bye(&module, connected), VELTO_SUCCESS);
  EXPECT_EQ(requested(), (std::vector<std::string>{
                             words("playFile", 0, mp3, 1),
                             words("playFile", connected, mp3, 0),
                             words("stopPlayback", kFirstPlayerId + 1),
                             words("playFile", connected, mp3, 1),
                             words("stopPlayback", kFirstPlayerId + 2),
                             words("end", connected),
                         }));
}

// A conference needs two calls connected or held; while it is on, asking a
// call's microphone for the state it has is no error.
TEST_F(VeltoModuleCallsTest, AConferenceMixesTwoCallsConnectedOrHeld) {
  ASSERT_NO_FATAL_FAILURE(start());
  const uint32_t first = ring();
  connect(first);
  switchedTo(first);
  const uint32_t second = ring();
  // The second call is only ringing, so just one call counts.
  EXPECT_EQ(Mixer_MakeConference(&module), VELTO_ERR_CONFERENCE_NEEDS_TWO_CALLS);
  connect(second);
  // Puts the second call on local hold, to show that a held call counts towards the two.
  post(kEventCallHeld, CallHeldData{second, true, false, 0});
  hostHeard();
  // Outside a conference, asking for the state the microphone already has is an error. It is the
  // counterpart to the same call below, which succeeds.
  EXPECT_EQ(Call_MuteMic(&module, first, 0), VELTO_ERR_ALREADY_MUTED);
  EXPECT_TRUE(requested().empty());

  EXPECT_EQ(Mixer_MakeConference(&module), VELTO_SUCCESS);
  EXPECT_EQ(requested(), std::vector<std::string>{"conference"});
  // Succeeds without asking call control, as the microphone is already on: the list below contains
  // only the mute with 1.
  EXPECT_EQ(Call_MuteMic(&module, first, 0), VELTO_SUCCESS);
  EXPECT_EQ(Call_MuteMic(&module, first, 1), VELTO_SUCCESS);
  // The first call had the audio before the conference, yet the switch is accepted: while calls
  // are mixed, no single call counts as switched to.
  EXPECT_EQ(Mixer_SwitchToCall(&module, first), VELTO_SUCCESS);
  EXPECT_EQ(requested(),
            (std::vector<std::string>{words("muteMic", first, 1), words("switch", first)}));
}

// Ending one call of three leaves the other two mixed; once one call is left
// the audio follows it alone.
TEST_F(VeltoModuleCallsTest, AConferenceOutlivesACallWhileTwoRemain) {
  ASSERT_NO_FATAL_FAILURE(start());
  std::vector<uint32_t> callIds;
  for (int i = 0; i < 3; ++i) {
    // All three are answered, so the conference starts with calls 1001, 1002 and 1003.
    callIds.push_back(ring());
    connect(callIds.back());
  }
  switchedTo(callIds[0]);
  ASSERT_EQ(Mixer_MakeConference(&module), VELTO_SUCCESS);
  requested();

  // Reports the end of the third call twice, as call control does: first ended, then destroyed.
  for (const bool destroyed : {false, true}) {
    post(kEventCallTerminated, CallTerminatedData{callIds[2], 200, destroyed, ""});
  }
  hostHeard();
  // Two calls remain, so the mix stays as it is and no switch is requested.
  EXPECT_TRUE(requested().empty());

  post(kEventCallTerminated, CallTerminatedData{callIds[1], 200, false, ""});
  hostHeard();
  // One remaining call is no conference any more; the audio is requested for it explicitly.
  EXPECT_EQ(requested(), std::vector<std::string>{words("switch", callIds[0])});
}

// An outgoing call rings back until media arrives; a provisional response
// that comes after the host hung up does not ring back again.
TEST_F(VeltoModuleCallsTest, RingbackFollowsProvisionalResponsesAndMedia) {
  ASSERT_NO_FATAL_FAILURE(start());
  const uint32_t callId = dial();
  switchedTo(callId);
  // The two provisional responses lead to a single start of the ringback. The host hears of both,
  // because reporting and ringback are separate.
  post(kEventCallProceeding, CallProceedingData{callId, 100, "100 Trying", "SIP/2.0 100"});
  post(kEventCallProceeding, CallProceedingData{callId, 180, "180 Ringing", "SIP/2.0 180"});
  EXPECT_EQ(hostHeard(), (std::vector<std::string>{"fn callProceeding 201 100 Trying",
                                                   "fn callProceeding 201 180 Ringing"}));
  EXPECT_EQ(requested(), std::vector<std::string>{"tone start dial"});
  // Arriving media may be the remote side's own ringing or an announcement, so the local ringback
  // has to stop even though the call is not answered yet.
  post(kEventCallFirstRtpPacket, CallIdData{callId});
  hostHeard();
  EXPECT_EQ(requested(), std::vector<std::string>{"tone stop dial"});

  const uint32_t second = dial();
  switchedTo(second);
  // The host hangs up before a response has come; the 180 that follows was already on its way.
  EXPECT_EQ(Call_Bye(&module, second), VELTO_SUCCESS);
  EXPECT_EQ(requested(), std::vector<std::string>{"end 202"});
  post(kEventCallProceeding, CallProceedingData{second, 180, "180 Ringing", "SIP/2.0 180"});
  // The late response is still reported to the host, but no tone is started for a call that is
  // being ended.
  EXPECT_EQ(hostHeard(), std::vector<std::string>{"fn callProceeding 202 180 Ringing"});
  EXPECT_TRUE(requested().empty());
}

TEST_F(VeltoModuleCallsTest, TheInviteTimeOutEndsOnlyACallStillBeingSetUp) {
  ASSERT_NO_FATAL_FAILURE(start());
  const uint32_t unanswered = dial();
  const uint32_t answered = dial();
  connect(answered);
  // The time-out is reported for both calls, but only 201 is still waiting for an answer; ending
  // 202 would cut off an answered call.
  post(kEventCallInviteTimeout, CallIdData{unanswered});
  post(kEventCallInviteTimeout, CallIdData{answered});
  // The time-out itself is not passed to the host.
  EXPECT_TRUE(hostHeard().empty());
  EXPECT_EQ(requested(), std::vector<std::string>{words("end", unanswered)});
}

// Events of a call leg the host was never told of (a fork's own leg, a call
// rejected here) stay with the module; the hold state is still reported.
TEST_F(VeltoModuleCallsTest, TheHostHearsOnlyOfCallsItKnows) {
  ASSERT_NO_FATAL_FAILURE(start());
  // Call 250 was neither placed by the host nor announced as incoming, so the module has no entry
  // for it.
  post(kEventCallProceeding, CallProceedingData{250, 180, "180 Ringing", "SIP/2.0 180"});
  post(kEventCallConnected, CallConnectedData{250, "a", "b", "200 OK", false});
  post(kEventCallTerminated, CallTerminatedData{250, 487, false, ""});
  post(kEventCallHeld, CallHeldData{250, false, true, 0});
  // Remote hold alone is reported as state 2, while local hold is 1 in the answering test above.
  EXPECT_EQ(hostHeard(), std::vector<std::string>{"fn callHeld 250 2"});
}

// Reported twice by call control (ended, then gone), the end reaches the host
// once; the last SIP message stays readable for 2500 ms after the leg went.
TEST_F(VeltoModuleCallsTest, AnEndedCallIsReportedOnceAndItsMessageKeptAWhile) {
  ASSERT_NO_FATAL_FAILURE(start());
  const uint32_t callId = ring();
  switchedTo(callId);
  // Ended but not yet destroyed. The message text is what Call_GetSipHeader reads X-Why from
  // later.
  post(kEventCallTerminated, CallTerminatedData{callId, 487, false, "BYE\r\nX-Why: gone\r\n"});
  EXPECT_EQ(hostHeard(), std::vector<std::string>{"fn callTerminated 1001 487"});
  // No call is left, so the audio is switched to call 0, which means none.
  EXPECT_EQ(requested(), std::vector<std::string>{"switch 0"});
  // The ring tone began when the audio went to the ringing call. It stops only on this event, when
  // call control confirms that the audio has gone, and not on the request above.
  post(kEventCallSwitched, CallIdData{0});
  EXPECT_EQ(hostHeard(), std::vector<std::string>{"fn callSwitched 0"});
  EXPECT_EQ(requested(), std::vector<std::string>{"tone stop ring"});

  // Taken before the event is posted, so the measured time includes the whole waiting period and
  // cannot come out shorter than it was.
  const auto gone = std::chrono::steady_clock::now();
  post(kEventCallTerminated, CallTerminatedData{callId, 0, true, ""});
  EXPECT_TRUE(hostHeard().empty());
  EXPECT_TRUE(requested().empty());
  char value[8] = {};
  uint32_t length = sizeof value;
  // The header is still found although the call has been destroyed, while Call_GetHoldState below
  // no longer knows the call: the message outlives the call's entry.
  EXPECT_EQ(Call_GetSipHeader(&module, callId, "X-Why", value, &length), VELTO_SUCCESS);
  EXPECT_EQ(std::string(value, length), "gone");
  VeltoHoldState holdState;
  EXPECT_EQ(Call_GetHoldState(&module, callId, &holdState), VELTO_ERR_CALL_NOT_FOUND);

  // Bounded wait for the clean-up, which never comes early.
  int32_t result = VELTO_SUCCESS;
  // Asks every 50 ms until the message is gone. The ten seconds end the loop if it is never
  // removed, and the check after it then fails.
  while (result == VELTO_SUCCESS &&
         std::chrono::steady_clock::now() - gone < std::chrono::seconds(10)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The previous call has set the length to 4, the size of "gone", so the buffer size has to be
    // restored.
    length = sizeof value;
    result = Call_GetSipHeader(&module, callId, "X-Why", value, &length);
  }
  EXPECT_EQ(result, VELTO_ERR_CALL_NOT_FOUND);
  EXPECT_GE(std::chrono::steady_clock::now() - gone, std::chrono::milliseconds(2500));
}

// A call that is connected or resumed takes the audio unless a connected
// call has it; when a call ends, a connected call gets it.
TEST_F(VeltoModuleCallsTest, TheAudioGoesToAConnectedCall) {
  ASSERT_NO_FATAL_FAILURE(start());
  const uint32_t first = ring();
  connect(first);
  switchedTo(first);
  const uint32_t second = ring();
  // Posted directly and not through connect(), which would discard the requests this test wants to
  // see.
  post(kEventCallConnected, CallConnectedData{second, "a", "b", "200 OK", false});
  hostHeard();
  // The waiting tone stops because the second call no longer rings. There is no switch, as the
  // first call is connected and has the audio.
  EXPECT_EQ(requested(), std::vector<std::string>{"tone stop wait"});
  // Hold followed by resume: the first call keeps the audio throughout, so neither event leads to
  // a request.
  post(kEventCallHeld, CallHeldData{first, true, false, 0});
  post(kEventCallHeld, CallHeldData{first, false, false, 0});
  hostHeard();
  EXPECT_TRUE(requested().empty());

  post(kEventCallTerminated, CallTerminatedData{first, 200, false, ""});
  hostHeard();
  // The second call was connected all along and takes over when the first one ends.
  EXPECT_EQ(requested(), std::vector<std::string>{words("switch", second)});
}

// Video -------------------------------------------------------------------

class SilentRenderer : public IVeltoVideoRenderer {
 public:
  // Ignores its frames; the renderer tests only need distinct objects that can be attached.
  void OnFrame(IVideoFrame*) override {}
};

TEST_F(VeltoModuleCallsTest, CameraUpgradesAndVideoStateReachCallControl) {
  ASSERT_NO_FATAL_FAILURE(start());
  const uint32_t callId = ring();
  connect(callId);
  EXPECT_EQ(Call_MuteCam(&module, callId, 1), VELTO_SUCCESS);
  EXPECT_EQ(Call_MuteCam(&module, callId, 1), VELTO_ERR_ALREADY_MUTED);
  // The module first asks whether the call already has video, and only after a "no" requests the
  // upgrade.
  EXPECT_EQ(Call_UpgradeToVideo(&module, callId), VELTO_SUCCESS);
  calls.hasVideo = true;
  // The same question now gets a "yes", so the operation is refused without an upgrade request.
  EXPECT_EQ(Call_UpgradeToVideo(&module, callId), VELTO_ERR_ALREADY_HAS_VIDEO);
  VeltoBool withVideo = 0;
  EXPECT_EQ(Call_GetVideoState(&module, callId, &withVideo), VELTO_SUCCESS);
  EXPECT_EQ(withVideo, 1);
  EXPECT_EQ(Call_AcceptVideoUpgrade(&module, callId, 0), VELTO_SUCCESS);
  // From here the question is left unanswered; both operations that depend on it report the call
  // as not found.
  calls.videoStateAnswered = false;
  EXPECT_EQ(Call_GetVideoState(&module, callId, &withVideo), VELTO_ERR_CALL_NOT_FOUND);
  EXPECT_EQ(Call_UpgradeToVideo(&module, callId), VELTO_ERR_CALL_NOT_FOUND);
  // The five videoState lines belong to two upgrades and one state query while answers came, then
  // to one of each without an answer. The refused second mute does not appear.
  EXPECT_EQ(requested(),
            (std::vector<std::string>{"muteCam 1001 1", "videoState 1001", "upgrade 1001 1",
                                      "videoState 1001", "videoState 1001", "answerUpgrade 1001 0",
                                      "videoState 1001", "videoState 1001"}));
}

// The peer's upgrade that this side answered leaves the camera muted when
// the account says so (mode 1, the default); the answer to this side's own
// upgrade (flagged) does not touch it. The host hears both.
TEST_F(VeltoModuleCallsTest, AnAnsweredUpgradeMutesTheCameraAsTheAccountSays) {
  ASSERT_NO_FATAL_FAILURE(start());
  const uint32_t own = ring();
  connect(own);
  // The last value is the flag that marks this side's own upgrade.
  post(kEventCallVideoUpgraded, CallVideoUpgradeData{own, true, true});
  EXPECT_EQ(hostHeard(), std::vector<std::string>{"fn callVideoUpgraded 1001 1"});
  // Being told that the camera already has this state shows that it was not muted.
  EXPECT_EQ(Call_MuteCam(&module, own, 0), VELTO_ERR_ALREADY_MUTED);

  const uint32_t peers = ring();
  connect(peers);
  post(kEventCallVideoUpgradeRequested, VideoUpgradeData{peers, false});
  // Without the flag this is the peer's upgrade, and the camera counts as muted from here on.
  post(kEventCallVideoUpgraded, CallVideoUpgradeData{peers, true, false});
  EXPECT_EQ(hostHeard(), (std::vector<std::string>{"fn callVideoUpgradeRequested 1002",
                                                   "fn callVideoUpgraded 1002 1"}));
  EXPECT_EQ(Call_MuteCam(&module, peers, 1), VELTO_ERR_ALREADY_MUTED);
  EXPECT_EQ(Call_MuteCam(&module, peers, 0), VELTO_SUCCESS);
  // The only camera request is the host's own one to unmute. The upgrade changed the state the
  // module keeps, but no mute was requested from call control for it.
  EXPECT_EQ(requested(), std::vector<std::string>{"muteCam 1002 0"});
}

// A renderer is attached once; replacing or removing it detaches the old
// one first and waits for that. A window handle is no renderer here.
TEST_F(VeltoModuleCallsTest, RenderersAreHeldOnceAndDetachedBeforeTheyGo) {
  ASSERT_NO_FATAL_FAILURE(start());
  SilentRenderer first;
  SilentRenderer second;
  const uint32_t callId = ring();
  EXPECT_EQ(Call_SetVideoRenderer(&module, 999, &first), VELTO_ERR_CALL_NOT_FOUND);
  EXPECT_EQ(Call_SetVideoRenderer(&module, callId, &first), VELTO_SUCCESS);
  EXPECT_EQ(Call_SetVideoRenderer(&module, callId, &first), VELTO_ERR_RENDERER_ASSIGNED);
  // Call id 0 is the local preview. A renderer already attached to a call cannot be used for it at
  // the same time.
  EXPECT_EQ(Call_SetVideoRenderer(&module, 0, &first), VELTO_ERR_RENDERER_ASSIGNED);
  EXPECT_EQ(Call_SetVideoRenderer(&module, callId, &second), VELTO_SUCCESS);
  // Possible now, because attaching the second renderer to the call has released the first one.
  EXPECT_EQ(Call_SetVideoRenderer(&module, 0, &first), VELTO_SUCCESS);
  int window = 0;
  EXPECT_EQ(Call_SetVideoWindow(&module, callId, &window), VELTO_ERR_NOT_IMPLEMENTED);
  // A null window removes what is attached, even though setting a real window is not supported;
  // this gives the last "none" line below.
  EXPECT_EQ(Call_SetVideoWindow(&module, callId, nullptr), VELTO_SUCCESS);
  // Replacing shows as two lines, "none" with the wait flag 1 and then "set" with 0. The wait
  // matters because the old renderer could still be receiving a frame while it is being removed.
  EXPECT_EQ(requested(),
            (std::vector<std::string>{"renderer 1001 set 0 0", "renderer 1001 none 0 1",
                                      "renderer 1001 set 0 0", "renderer 0 set 0 0",
                                      "renderer 1001 none 0 1"}));

  // The last call goes: the preview's adapter goes too, detached first.
  post(kEventCallTerminated, CallTerminatedData{callId, 0, true, ""});
  hostHeard();
  // The call's own renderer was already removed above, so only the preview is left to detach.
  EXPECT_EQ(requested(), std::vector<std::string>{"renderer 0 none 0 1"});
  // The same renderer is accepted again, which shows that the preview no longer holds it.
  EXPECT_EQ(Call_SetVideoRenderer(&module, 0, &first), VELTO_SUCCESS);
}

// One row: the digits and times as the host gives them, and the complete request line expected
// from them.
struct DtmfCase {
  const char* name;
  const char* tones;
  uint16_t durationMs;
  uint16_t gapMs;
  uint8_t method;
  const char* sent;  // the request call control hears
};

// Only keys a DTMF sender plays go out; duration and gap stay within 50 to
// 5000 ms and 30 to 500 ms; method 1 sends by INFO, any other by RTP.
TEST_F(VeltoModuleCallsTest, DtmfKeepsOnlyKeysAndBoundsItsTimes) {
  ASSERT_NO_FATAL_FAILURE(start());
  const uint32_t callId = ring();
  connect(callId);
  // In the request the times follow the digits, and the last number is 1 for INFO. So 10 and 10
  // become "50 30", 6000 and 900 become "5000 500", and values exactly on a limit stay as they
  // are.
  const DtmfCase cases[] = {
      {"as given", "12#", 100, 70, 0, "dtmf 1001 12# 100 70 0"},
      {"other characters dropped", "12x#", 100, 70, 0, "dtmf 1001 12# 100 70 0"},
      {"every key and the pause", ",0123456789*#ABCDabcd", 100, 70, 0,
       "dtmf 1001 ,0123456789*#ABCDabcd 100 70 0"},
      {"short times raised", "5", 10, 10, 0, "dtmf 1001 5 50 30 0"},
      {"the shortest kept", "5", 50, 30, 0, "dtmf 1001 5 50 30 0"},
      {"the longest kept", "5", 5000, 500, 0, "dtmf 1001 5 5000 500 0"},
      {"long times lowered", "5", 6000, 900, 0, "dtmf 1001 5 5000 500 0"},
      {"by INFO", "5", 100, 70, 1, "dtmf 1001 5 100 70 1"},
      {"any other method by RTP", "5", 100, 70, 2, "dtmf 1001 5 100 70 0"},
  };
  for (const DtmfCase& c : cases) {
    EXPECT_EQ(Call_SendDtmf(&module, callId, c.tones, c.durationMs, c.gapMs, c.method),
              VELTO_SUCCESS)
        << c.name;
    EXPECT_EQ(requested(), std::vector<std::string>{c.sent}) << c.name;
  }
}

// A failed transfer leaves the call up and free for another; a transfer that
// succeeded ends it.
TEST_F(VeltoModuleCallsTest, ABlindTransferEndsTheCallOnlyWhenItSucceeds) {
  ASSERT_NO_FATAL_FAILURE(start());
  const uint32_t callId = ring();
  connect(callId);
  EXPECT_EQ(Call_TransferBlind(&module, callId, "carol"), VELTO_SUCCESS);
  // The first transfer has no outcome yet, so the call is not free for another one, whatever the
  // target.
  EXPECT_EQ(Call_TransferBlind(&module, callId, "dave"), VELTO_ERR_REFER_PENDING);
  // A bare extension is completed with the account's server. Unlike the target of a placed call,
  // it gets no transport parameter.
  EXPECT_EQ(requested(), std::vector<std::string>{"transferBlind 1001 sip:carol@127.0.0.1:5999"});

  // Status 486 is a failure: the host is told, and the call is neither ended nor left blocked, so
  // the next transfer is accepted.
  post(kEventCallTransferred, CallTrasferredData{callId, 486, ""});
  EXPECT_EQ(hostHeard(), std::vector<std::string>{"fn callTransferred 1001 486"});
  EXPECT_TRUE(requested().empty());
  EXPECT_EQ(Call_TransferBlind(&module, callId, "sip:dave@127.0.0.1:5998"), VELTO_SUCCESS);
  // Status 0 stands for success. The module then ends the call itself; the host does not have to
  // hang up.
  post(kEventCallTransferred, CallTrasferredData{callId, 0, ""});
  EXPECT_EQ(hostHeard(), std::vector<std::string>{"fn callTransferred 1001 0"});
  EXPECT_EQ(requested(),
            (std::vector<std::string>{"transferBlind 1001 sip:dave@127.0.0.1:5998", "end 1001"}));
}

// Call control reports the outcome for the transferred call only; both
// calls are free again once it came, or once the other call is gone (then
// no outcome comes at all).
TEST_F(VeltoModuleCallsTest, AnAttendedTransferHoldsBothCallsUntilItEnds) {
  ASSERT_NO_FATAL_FAILURE(start());
  const uint32_t transferred = ring();
  connect(transferred);
  const uint32_t consultation = dial();
  connect(consultation);
  // The same call twice, then an unknown call in either position: each is refused without a
  // request.
  EXPECT_EQ(Call_TransferAttended(&module, transferred, transferred), VELTO_ERR_TRANSFER_SAME_CALL);
  EXPECT_EQ(Call_TransferAttended(&module, 999, consultation), VELTO_ERR_CALL_NOT_FOUND);
  EXPECT_EQ(Call_TransferAttended(&module, transferred, 999), VELTO_ERR_CALL_NOT_FOUND);
  EXPECT_TRUE(requested().empty());

  ASSERT_EQ(Call_TransferAttended(&module, transferred, consultation), VELTO_SUCCESS);
  // Both calls are marked as busy with the transfer, so neither the reverse transfer nor a blind
  // one of the consultation call is possible.
  EXPECT_EQ(Call_TransferAttended(&module, consultation, transferred), VELTO_ERR_REFER_PENDING);
  EXPECT_EQ(Call_TransferBlind(&module, consultation, "carol"), VELTO_ERR_REFER_PENDING);
  // The failure names only the transferred call, but it has to free the consultation call as well;
  // the transfer in the other direction below depends on that.
  post(kEventCallTransferred, CallTrasferredData{transferred, 603, ""});
  hostHeard();
  EXPECT_EQ(requested(),
            std::vector<std::string>{words("transferAttended", transferred, consultation)});

  ASSERT_EQ(Call_TransferAttended(&module, consultation, transferred), VELTO_SUCCESS);
  // The other call disappears while the transfer is still open. No outcome will be posted, so this
  // end has to release the consultation call.
  post(kEventCallTerminated, CallTerminatedData{transferred, 0, true, ""});
  hostHeard();
  requested();
  // Would give the pending error if the consultation call were still waiting for its outcome.
  EXPECT_EQ(Call_TransferBlind(&module, consultation, "carol"), VELTO_SUCCESS);
}

// The call a peer's REFER made takes the old call's account and place, but
// none of what the old call reported, recorded or awaited; once connected
// it ends the old call.
TEST_F(VeltoModuleCallsTest, TheNewCallOfATransferStartsFresh) {
  ASSERT_NO_FATAL_FAILURE(start());
  const uint32_t old = ring();
  connect(old);
  switchedTo(old);
  // The recording, the open transfer and the reported end give the old call three things that the
  // new one must not inherit.
  ASSERT_EQ(Call_RecordFile(&module, old, "/tmp/call.wav"), VELTO_SUCCESS);
  ASSERT_EQ(Call_TransferBlind(&module, old, "carol"), VELTO_SUCCESS);
  // Ended but not destroyed, so the module still has the old call when the redirect refers to it.
  post(kEventCallTerminated, CallTerminatedData{old, 200, false, ""});
  EXPECT_EQ(hostHeard(), std::vector<std::string>{"fn callTerminated 1001 200"});
  requested();

  constexpr uint32_t kNewCall = 250;
  post(kEventCallRedirected, CallRedirectData{old, kNewCall, "sip:carol@127.0.0.1", "REFER"});
  EXPECT_EQ(hostHeard(),
            std::vector<std::string>{"fn callRedirected 1001 250 sip:carol@127.0.0.1"});
  // The old call's recording was not carried over.
  EXPECT_EQ(Call_StopRecordFile(&module, kNewCall), VELTO_ERR_RECORDING_NOT_STARTED);
  post(kEventCallConnected, CallConnectedData{kNewCall, "a", "carol", "200 OK", false});
  hostHeard();
  // The audio follows the new call once the old one is on its way out.
  EXPECT_EQ(requested(), (std::vector<std::string>{"end 1001", "switch 250"}));
  // Accepted, so the transfer still open on the old call does not block the new one.
  EXPECT_EQ(Call_TransferBlind(&module, kNewCall, "dave"), VELTO_SUCCESS);
  post(kEventCallTerminated, CallTerminatedData{kNewCall, 200, false, ""});
  // The end of the new call is reported although that of the old one already was, so that mark was
  // not copied either.
  EXPECT_EQ(hostHeard(), std::vector<std::string>{"fn callTerminated 250 200"});
}

TEST_F(VeltoModuleCallsTest, TheNonceIsCopiedOutAndAnUnansweredQuestionFails) {
  ASSERT_NO_FATAL_FAILURE(start());
  const uint32_t callId = dial();
  char buffer[8] = {};
  uint32_t length = sizeof buffer;
  EXPECT_EQ(Call_GetNonce(&module, callId, buffer, &length), VELTO_SUCCESS);
  // The full size of the nonce, while the buffer holds only its first eight characters.
  EXPECT_EQ(length, 14u);
  EXPECT_EQ(std::string(buffer, sizeof buffer), "4711c0ff");
  length = 0;
  // A null buffer with length 0 is allowed and returns just the size, so a host can ask first and
  // then provide enough room.
  EXPECT_EQ(Call_GetNonce(&module, callId, nullptr, &length), VELTO_SUCCESS);
  EXPECT_EQ(length, 14u);

  calls.statsAnswered = false;
  length = sizeof buffer;
  // Without an answer the result is the same as for the statistics: call not found and a length of
  // 0.
  EXPECT_EQ(Call_GetNonce(&module, callId, buffer, &length), VELTO_ERR_CALL_NOT_FOUND);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(requested(), (std::vector<std::string>{"nonce 201", "nonce 201", "nonce 201"}));
}

// Builds the data of a message. Account 1 is the one that start() adds. With a null content type
// the setter is not called, and the request then shows an empty one.
MsgData* message(const char* extension, const char* body, const char* contentType = nullptr,
                 uint32_t accId = 1) {
  MsgData* msg = Msg_GetDefault();
  Msg_SetExtension(msg, extension);
  Msg_SetAccountId(msg, accId);
  Msg_SetBody(msg, body);
  if (contentType != nullptr) {
    Msg_SetContentType(msg, contentType);
  }
  return msg;
}

// The destination is checked before the body; the id comes from call
// control, the outcome later as the message-sent event.
TEST_F(VeltoModuleCallsTest, AMessageIsCheckedThenHandedToCallControl) {
  ASSERT_NO_FATAL_FAILURE(start());
  uint32_t msgId = 0;
  // The checks that follow must not reach call control; the empty list after them covers them all.
  EXPECT_EQ(Message_Send(&module, nullptr, &msgId), VELTO_ERR_ARGUMENT_NULL);
  EXPECT_EQ(Message_Send(&module, message("bob", "hello"), nullptr), VELTO_ERR_ARGUMENT_NULL);
  // Destination and body are both empty, and the destination's error wins.
  EXPECT_EQ(Message_Send(&module, message("", ""), &msgId), VELTO_ERR_DEST_EMPTY);
  EXPECT_EQ(Message_Send(&module, message("bob", ""), &msgId), VELTO_ERR_MESSAGE_BODY_EMPTY);
  // Account 0 is not replaced by a default one; like the unknown account 7 it is reported as not
  // found.
  EXPECT_EQ(Message_Send(&module, message("bob", "hello", nullptr, 0), &msgId),
            VELTO_ERR_ACCOUNT_NOT_FOUND);
  EXPECT_EQ(Message_Send(&module, message("bob", "hello", nullptr, 7), &msgId),
            VELTO_ERR_ACCOUNT_NOT_FOUND);
  EXPECT_TRUE(requested().empty());

  // The extension is completed with the server and transport of the account, and the content type
  // goes out as given.
  ASSERT_EQ(Message_Send(&module, message("bob", "{\"a\":1}", "application/json"), &msgId),
            VELTO_SUCCESS);
  EXPECT_EQ(msgId, kFirstMessageId);
  ASSERT_EQ(Message_Send(&module, message("sip:carol@127.0.0.1:5999", "hi"), &msgId),
            VELTO_SUCCESS);
  EXPECT_EQ(msgId, kFirstMessageId + 1);
  // The full address of the second message also gains the transport. Its empty brackets are the
  // content type that was not set.
  EXPECT_EQ(requested(),
            (std::vector<std::string>{
                "message sip:bob@127.0.0.1:5999;transport=udp acc 1 [{\"a\":1}] "
                "[application/json] headers",
                "message sip:carol@127.0.0.1:5999;transport=udp acc 1 [hi] [] headers"}));
}

}  // namespace
}  // namespace Velto
