/*
 * Drives a VeltoModule through its C-style functions and checks the result codes, the lifecycle
 * around initialise and uninitialise, the log file and the events handed to the host. A table of
 * operations is replayed on a null, an uninitialised and an initialised module, so one row fixes
 * the answers of an operation. The event tests post records, wait until the journal line of the
 * last one appears and then compare the journal as a whole. The host journal, the default settings
 * record and the intoModule pointer outlive a single test, so the tests empty or set them before
 * use.
 */
#include "velto/VeltoModule.h"

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "CallbackTestSupport.h"
#include "TempLogDir.h"
#include "support/ThreadCount.h"
#include "velto/CallbackData.h"
#include "velto/SettingsApi.h"
#include "velto/Velto.h"
#include "velto/vlto_rtc/typed_message_data.h"
#include "velto_module.h"

namespace Velto {
namespace {

using vlto_rtc::TypedMessageData;

// Writes into the record that Ini_GetDefault returns, and the callers never release it. The brand
// name also decides the name of the log file: the default leads to ModuleTest.log in the test's
// folder.
IniData* settingsIn(const TempLogDir& dir, const char* brandName = "ModuleTest") {
  IniData* ini = Ini_GetDefault();
  Ini_SetHomeFolder(ini, dir.path("").c_str());
  Ini_SetBrandName(ini, brandName);
  return ini;
}

// One row of the table. The module is a parameter of call rather than a captured value, so the
// same row can run on a null module as well as on a real one in either state.
struct OperationCase {
  const char* name;
  std::function<int32_t(VeltoModule*)> call;
  int32_t beforeInit;  // also after uninitialise
  // Holds only for a run without accounts, calls or subscriptions. A row that created one would
  // change the answers of the rows after it, since they share the module.
  int32_t afterInit;
};

constexpr int32_t kNotInit = VELTO_ERR_NOT_INITIALIZED;
constexpr int32_t kArgNull = VELTO_ERR_ARGUMENT_NULL;
constexpr int32_t kNoCall = VELTO_ERR_CALL_NOT_FOUND;
constexpr int32_t kBadDevice = VELTO_ERR_BAD_DEVICE_INDEX;
constexpr int32_t kNoAccount = VELTO_ERR_ACCOUNT_NOT_FOUND;
// The test machine has no camera.
constexpr int32_t kNoCamera = VELTO_ERR_BAD_DEVICE_INDEX;

// Runs an out-text query with a buffer of 8 bytes; a length left other than
// 0 turns the result into 1 (a refused null module does not touch it).
int32_t outText(const std::function<int32_t(char*, uint32_t*)>& query, bool withBuffer = true) {
  char buffer[8] = {};
  // Starts at 8 and not at 0, so that a query which forgets to write the length can be told from
  // one that sets it to 0.
  uint32_t length = sizeof buffer;
  const int32_t result = query(withBuffer ? buffer : nullptr, &length);
  // With a code of call not found and a length of 0 the code is passed on; with the same code and
  // the length still 8 the result is 1, and the comparison with the row's expected code shows the
  // mistake.
  return length == 0 || result == VELTO_ERR_OBJECT_NULL ? result : 1;
}

// Every operation that takes the module, with the arguments checked before
// the state where the module does so. An initialised module knows no account,
// call or subscription yet; operations whose call control is still to come
// answer -1001 wherever a call would work.
std::vector<OperationCase> operations() {
  // The out parameters are static because the lambdas below capture nothing and run after this
  // function has returned. The rows share them, and the tests look only at the result codes, not
  // at what is written here.
  static uint32_t outId;
  static VeltoRegState regState;
  static VeltoHoldState holdState;
  static VeltoBool flag;
  static int32_t count;
  static char name[64];
  static char deviceId[64];
  // The last two values of a row also show the order of the checks. Account_Add with a null record
  // expects kArgNull twice, so the argument is checked before the state. Call_Invite with a null
  // record expects kNotInit and then kArgNull, so there the state comes first.
  return {
      {"Account_Add", [](VeltoModule* m) { return Account_Add(m, Acc_GetDefault(), &outId); },
       kNotInit, VELTO_ERR_SIP_SERVER_EMPTY},
      {"Account_Add null record", [](VeltoModule* m) { return Account_Add(m, nullptr, &outId); },
       kArgNull, kArgNull},
      {"Account_Add null out",
       [](VeltoModule* m) { return Account_Add(m, Acc_GetDefault(), nullptr); }, kArgNull,
       kArgNull},
      {"Account_Update", [](VeltoModule* m) { return Account_Update(m, Acc_GetDefault(), 1); },
       kNotInit, kNoAccount},
      {"Account_Update accId 0",
       [](VeltoModule* m) { return Account_Update(m, Acc_GetDefault(), 0); }, kArgNull, kArgNull},
      {"Account_Update null record", [](VeltoModule* m) { return Account_Update(m, nullptr, 1); },
       kArgNull, kArgNull},
      {"Account_GetRegState", [](VeltoModule* m) { return Account_GetRegState(m, 1, &regState); },
       kNotInit, VELTO_ERR_ACCOUNT_NOT_FOUND},
      {"Account_GetRegState null out",
       [](VeltoModule* m) { return Account_GetRegState(m, 1, nullptr); }, kArgNull, kArgNull},
      {"Account_Register", [](VeltoModule* m) { return Account_Register(m, 1, 300); }, kNotInit,
       kNoAccount},
      {"Account_Unregister", [](VeltoModule* m) { return Account_Unregister(m, 1); }, kNotInit,
       kNoAccount},
      {"Account_Delete", [](VeltoModule* m) { return Account_Delete(m, 1); }, kNotInit, kNoAccount},
      {"Call_Invite", [](VeltoModule* m) { return Call_Invite(m, Dest_GetDefault(), &outId); },
       kNotInit, VELTO_ERR_DEST_EMPTY},
      {"Call_Invite null record", [](VeltoModule* m) { return Call_Invite(m, nullptr, &outId); },
       kNotInit, kArgNull},
      {"Call_Invite null out",
       [](VeltoModule* m) { return Call_Invite(m, Dest_GetDefault(), nullptr); }, kNotInit,
       VELTO_ERR_DEST_EMPTY},
      {"Call_Reject", [](VeltoModule* m) { return Call_Reject(m, 201, 486); }, kNotInit, kNoCall},
      {"Call_Accept", [](VeltoModule* m) { return Call_Accept(m, 201, 1); }, kNotInit, kNoCall},
      {"Call_Hold", [](VeltoModule* m) { return Call_Hold(m, 201); }, kNotInit, kNoCall},
      {"Call_MuteMic", [](VeltoModule* m) { return Call_MuteMic(m, 201, 1); }, kNotInit, kNoCall},
      {"Call_MuteCam", [](VeltoModule* m) { return Call_MuteCam(m, 201, 1); }, kNotInit, kNoCall},
      {"Call_GetHoldState", [](VeltoModule* m) { return Call_GetHoldState(m, 201, &holdState); },
       kNotInit, kNoCall},
      {"Call_GetHoldState null out",
       [](VeltoModule* m) { return Call_GetHoldState(m, 201, nullptr); }, kArgNull, kArgNull},
      {"Call_GetVideoState", [](VeltoModule* m) { return Call_GetVideoState(m, 201, &flag); },
       kNotInit, kNoCall},
      {"Call_GetVideoState null out",
       [](VeltoModule* m) { return Call_GetVideoState(m, 201, nullptr); }, kArgNull, kArgNull},
      {"Call_GetSipHeader",
       [](VeltoModule* m) {
         // Unlike Call_Hold, this query answers call not found even before initialise, and outText
         // demands a length of 0 along with it.
         return outText(
             [m](char* b, uint32_t* l) { return Call_GetSipHeader(m, 201, "To", b, l); });
       },
       kNoCall, kNoCall},
      {"Call_GetSipHeader null length",
       [](VeltoModule* m) { return Call_GetSipHeader(m, 201, "To", name, nullptr); }, kArgNull,
       kArgNull},
      {"Call_GetNonce",
       [](VeltoModule* m) {
         // Follows the same rule as the header query: no call, no text, and the same code in both
         // states.
         return outText([m](char* b, uint32_t* l) { return Call_GetNonce(m, 201, b, l); });
       },
       kNoCall, kNoCall},
      {"Call_GetNonce null length",
       [](VeltoModule* m) { return Call_GetNonce(m, 201, name, nullptr); }, kArgNull, kArgNull},
      {"Call_GetStats",
       [](VeltoModule* m) {
         return outText([m](char* b, uint32_t* l) { return Call_GetStats(m, 201, b, l); });
       },
       kNoCall, kNoCall},
      {"Call_GetStats length only",
       [](VeltoModule* m) {
         // A null buffer with a valid length pointer counts as a proper argument: the answer is
         // the missing call, whereas the null length in the next row gives kArgNull.
         return outText([m](char* b, uint32_t* l) { return Call_GetStats(m, 201, b, l); }, false);
       },
       kNoCall, kNoCall},
      {"Call_GetStats null length",
       [](VeltoModule* m) { return Call_GetStats(m, 201, name, nullptr); }, kArgNull, kArgNull},
      {"Call_SendDtmf", [](VeltoModule* m) { return Call_SendDtmf(m, 201, "12#", 100, 50, 0); },
       kNotInit, kNoCall},
      {"Call_SendDtmf null digits",
       [](VeltoModule* m) { return Call_SendDtmf(m, 201, nullptr, 100, 50, 0); }, kNotInit,
       VELTO_ERR_BAD_DTMF},
      {"Call_PlayFile", [](VeltoModule* m) { return Call_PlayFile(m, 201, "a.mp3", 0, &outId); },
       kNotInit, VELTO_ERR_FILE_NOT_FOUND},
      {"Call_PlayFile null path",
       [](VeltoModule* m) { return Call_PlayFile(m, 201, nullptr, 0, &outId); }, kNotInit,
       kArgNull},
      {"Call_StopPlayFile", [](VeltoModule* m) { return Call_StopPlayFile(m, 205); }, kNotInit,
       VELTO_SUCCESS},
      {"Call_PlayTone", [](VeltoModule* m) { return Call_PlayTone(m, 201, "busy", 100, &outId); },
       kNotInit, kNoCall},
      {"Call_PlayTone unknown tone",
       [](VeltoModule* m) { return Call_PlayTone(m, 201, "dial", 100, &outId); }, kNotInit,
       VELTO_ERR_BAD_TONE_NAME},
      {"Call_PlayTone null name",
       [](VeltoModule* m) { return Call_PlayTone(m, 201, nullptr, 100, &outId); }, kNotInit,
       kArgNull},
      {"Call_RecordFile", [](VeltoModule* m) { return Call_RecordFile(m, 201, "r.wav"); }, kNotInit,
       kNoCall},
      {"Call_RecordFile null path", [](VeltoModule* m) { return Call_RecordFile(m, 201, nullptr); },
       kNotInit, kArgNull},
      {"Call_StopRecordFile", [](VeltoModule* m) { return Call_StopRecordFile(m, 201); }, kNotInit,
       kNoCall},
      {"Call_TransferBlind", [](VeltoModule* m) { return Call_TransferBlind(m, 201, "1002"); },
       kNotInit, kNoCall},
      {"Call_TransferBlind null target",
       [](VeltoModule* m) { return Call_TransferBlind(m, 201, nullptr); }, kArgNull, kArgNull},
      {"Call_TransferAttended", [](VeltoModule* m) { return Call_TransferAttended(m, 201, 202); },
       kNotInit, kNoCall},
      {"Call_TransferAttended same call",
       [](VeltoModule* m) { return Call_TransferAttended(m, 201, 201); },
       VELTO_ERR_TRANSFER_SAME_CALL, VELTO_ERR_TRANSFER_SAME_CALL},
      {"Call_Bye", [](VeltoModule* m) { return Call_Bye(m, 201); }, kNotInit, kNoCall},
      {"Call_SetVideoWindow", [](VeltoModule* m) { return Call_SetVideoWindow(m, 0, nullptr); },
       kNotInit, VELTO_SUCCESS},
      {"Call_SetVideoRenderer",
       [](VeltoModule* m) { return Call_SetVideoRenderer(m, 201, nullptr); }, kNotInit, kNoCall},
      {"Call_UpgradeToVideo", [](VeltoModule* m) { return Call_UpgradeToVideo(m, 201); }, kNotInit,
       kNoCall},
      {"Call_AcceptVideoUpgrade", [](VeltoModule* m) { return Call_AcceptVideoUpgrade(m, 201, 1); },
       kNotInit, kNoCall},
      {"Call_Renegotiate", [](VeltoModule* m) { return Call_Renegotiate(m, 201); }, kNotInit,
       kNoCall},
      {"Call_StopRingtone", [](VeltoModule* m) { return Call_StopRingtone(m); }, VELTO_SUCCESS,
       VELTO_SUCCESS},
      {"Mixer_SwitchToCall", [](VeltoModule* m) { return Mixer_SwitchToCall(m, 201); }, kNotInit,
       kNoCall},
      {"Mixer_MakeConference", [](VeltoModule* m) { return Mixer_MakeConference(m); }, kNotInit,
       VELTO_ERR_CONFERENCE_NEEDS_TWO_CALLS},
      {"Subscription_Create",
       [](VeltoModule* m) { return Subscription_Create(m, Subscr_GetBLF(), &outId); }, kNotInit,
       VELTO_ERR_DEST_EMPTY},
      {"Subscription_Create null record",
       [](VeltoModule* m) { return Subscription_Create(m, nullptr, &outId); }, kNotInit, kArgNull},
      {"Subscription_Create null out",
       [](VeltoModule* m) { return Subscription_Create(m, Subscr_GetBLF(), nullptr); }, kNotInit,
       kArgNull},
      {"Subscription_Destroy", [](VeltoModule* m) { return Subscription_Destroy(m, 101); },
       kNotInit, VELTO_SUCCESS},
      {"Message_Send", [](VeltoModule* m) { return Message_Send(m, Msg_GetDefault(), &outId); },
       kNotInit, VELTO_ERR_DEST_EMPTY},
      {"Message_Send null record", [](VeltoModule* m) { return Message_Send(m, nullptr, &outId); },
       kNotInit, kArgNull},
      {"Message_Send null out",
       [](VeltoModule* m) { return Message_Send(m, Msg_GetDefault(), nullptr); }, kNotInit,
       kArgNull},
      {"Dvc_GetPlayoutDevices", [](VeltoModule* m) { return Dvc_GetPlayoutDevices(m, &count); },
       kNotInit, VELTO_SUCCESS},
      {"Dvc_GetPlayoutDevices null count",
       [](VeltoModule* m) { return Dvc_GetPlayoutDevices(m, nullptr); }, kNotInit, kArgNull},
      {"Dvc_GetRecordingDevices", [](VeltoModule* m) { return Dvc_GetRecordingDevices(m, &count); },
       kNotInit, VELTO_SUCCESS},
      {"Dvc_GetVideoDevices", [](VeltoModule* m) { return Dvc_GetVideoDevices(m, &count); },
       kNotInit, VELTO_SUCCESS},
      {"Dvc_GetPlayoutDevice",
       [](VeltoModule* m) { return Dvc_GetPlayoutDevice(m, 999, name, 64, deviceId, 64); },
       kNotInit, kBadDevice},
      {"Dvc_GetPlayoutDevice short name",
       [](VeltoModule* m) { return Dvc_GetPlayoutDevice(m, 0, name, 1, deviceId, 64); }, kNotInit,
       kArgNull},
      {"Dvc_GetRecordingDevice",
       [](VeltoModule* m) { return Dvc_GetRecordingDevice(m, 999, name, 64, deviceId, 64); },
       kNotInit, kBadDevice},
      {"Dvc_GetRecordingDevice null id",
       [](VeltoModule* m) { return Dvc_GetRecordingDevice(m, 0, name, 64, nullptr, 64); }, kNotInit,
       kArgNull},
      {"Dvc_GetVideoDevice",
       [](VeltoModule* m) { return Dvc_GetVideoDevice(m, 0, name, 64, deviceId, 64); }, kNotInit,
       kNoCamera},
      {"Dvc_SetPlayoutDevice", [](VeltoModule* m) { return Dvc_SetPlayoutDevice(m, 999); },
       kNotInit, kBadDevice},
      {"Dvc_SetPlayoutDevice default",
       [](VeltoModule* m) { return Dvc_SetPlayoutDevice(m, 0xFFFF); }, kNotInit, VELTO_SUCCESS},
      {"Dvc_SetRecordingDevice", [](VeltoModule* m) { return Dvc_SetRecordingDevice(m, 999); },
       kNotInit, kBadDevice},
      {"Dvc_SetRecordingDevice default",
       [](VeltoModule* m) { return Dvc_SetRecordingDevice(m, 0xFFFF); }, kNotInit, VELTO_SUCCESS},
      {"Dvc_SetVideoDevice", [](VeltoModule* m) { return Dvc_SetVideoDevice(m, 0); }, kNotInit,
       kNoCamera},
      {"Dvc_SetVideoParams", [](VeltoModule* m) { return Dvc_SetVideoParams(m, Vdo_GetDefault()); },
       kNotInit, VELTO_SUCCESS},
      {"Dvc_SetVideoParams null record",
       [](VeltoModule* m) { return Dvc_SetVideoParams(m, nullptr); }, kArgNull, kArgNull},
      {"Callback_SetEventHandler",
       [](VeltoModule* m) { return Callback_SetEventHandler(m, nullptr); }, kNotInit,
       VELTO_SUCCESS},
      {"Module_VersionCode", [](VeltoModule* m) { return Module_VersionCode(m); }, 4, 4},
      {"Module_ReservedOperation", [](VeltoModule* m) { return Module_ReservedOperation(m); },
       VELTO_SUCCESS, VELTO_SUCCESS},
  };
}

// Runs the whole table on one module and then the functions that do not fit into it. When
// initialised is true, it leaves the host functions registered in that run.
void expectResults(VeltoModule* module, bool initialised) {
  for (const auto& operation : operations()) {
    EXPECT_EQ(operation.call(module), initialised ? operation.afterInit : operation.beforeInit)
        << operation.name << (initialised ? " after" : " before") << " initialise";
  }
  // Registering comes after the table because its results are a list, one code for each setter,
  // and not a single code.
  const std::vector<int32_t> setters = registerHostFunctions(module);
  // The expected list takes its size from the actual one, so this checks that the setters agree on
  // one code but not how many there are. The null module test pins the number.
  EXPECT_EQ(setters, std::vector<int32_t>(setters.size(), initialised ? VELTO_SUCCESS : kNotInit))
      << (initialised ? "after" : "before") << " initialise";
  // The answer is a truth value instead of a result code, and it is false in both states, for a
  // name as well as for null.
  EXPECT_FALSE(Dvc_IsSelected(module, "default"));
  EXPECT_FALSE(Dvc_IsSelected(module, nullptr));
}

// One object goes through all three phases. The last pass shows that a module which has been
// uninitialised answers exactly like one that was never initialised.
TEST(VeltoModuleTest, EveryOperationAnswersBeforeDuringAndAfterARun) {
  // Declared before the module, so that it is destroyed after it: the folder still exists when a
  // failed assertion leaves the test with the module initialised.
  TempLogDir dir;
  VeltoModule module;
  expectResults(&module, false);
  // Asserted rather than expected, because the next pass would report a mismatch for nearly the
  // whole table if the module had not started.
  ASSERT_EQ(Module_Initialize(&module, settingsIn(dir)), VELTO_SUCCESS);
  expectResults(&module, true);
  ASSERT_EQ(Module_UnInitialize(&module), VELTO_SUCCESS);
  expectResults(&module, false);
}

TEST(VeltoModuleTest, ANullModuleIsRefusedByEveryFunction) {
  for (const auto& operation : operations()) {
    // Holds for the rows with null arguments too: Account_Add with a null record gives kArgNull on
    // a real module but the null object code here, so the module pointer is checked before the
    // arguments.
    EXPECT_EQ(operation.call(nullptr), VELTO_ERR_OBJECT_NULL) << operation.name;
  }
  EXPECT_EQ(Module_Initialize(nullptr, Ini_GetDefault()), VELTO_ERR_OBJECT_NULL);
  EXPECT_EQ(Module_UnInitialize(nullptr), VELTO_ERR_OBJECT_NULL);
  // The fixed length of 21 also catches a setter that was added to or dropped from
  // registerHostFunctions. Whoever changes that list has to change this number.
  EXPECT_EQ(registerHostFunctions(nullptr), std::vector<int32_t>(21, VELTO_ERR_OBJECT_NULL));
  EXPECT_FALSE(Module_IsInitialized(nullptr));
  EXPECT_STREQ(Module_HomeFolder(nullptr), "");
  EXPECT_STREQ(Module_Version(nullptr), "");
  EXPECT_FALSE(Dvc_IsSelected(nullptr, "default"));
  // These two return nothing to compare. The test passes if they come back from a null module at
  // all.
  Module_WriteLog(nullptr, "text");
  Callback_FreeString(nullptr, nullptr);
}

TEST(VeltoModuleTest, InitialiseOnceUninitialiseOnce) {
  TempLogDir dir;
  VeltoModule module;
  // Refused settings must not leave the module half started, which the next two checks confirm:
  // uninitialise is refused and the module does not count as initialised.
  EXPECT_EQ(Module_Initialize(&module, nullptr), VELTO_ERR_ARGUMENT_NULL);
  EXPECT_EQ(Module_UnInitialize(&module), VELTO_ERR_NOT_INITIALIZED);
  EXPECT_FALSE(Module_IsInitialized(&module));
  ASSERT_EQ(Module_Initialize(&module, settingsIn(dir)), VELTO_SUCCESS);
  EXPECT_TRUE(Module_IsInitialized(&module));
  // The second initialise is refused without harming the run in progress: the module still counts
  // as initialised and can be uninitialised normally afterwards.
  EXPECT_EQ(Module_Initialize(&module, settingsIn(dir)), VELTO_ERR_ALREADY_INITIALIZED);
  EXPECT_TRUE(Module_IsInitialized(&module));
  EXPECT_EQ(Module_UnInitialize(&module), VELTO_SUCCESS);
  EXPECT_FALSE(Module_IsInitialized(&module));
  // The second uninitialise gets the same answer as one on a module that was never started.
  EXPECT_EQ(Module_UnInitialize(&module), VELTO_ERR_NOT_INITIALIZED);
}

TEST(VeltoModuleTest, HomeFolderIsEmptyUntilTheFirstRunAndKeptAfterIt) {
  TempLogDir dir;
  VeltoModule module;
  EXPECT_STREQ(Module_HomeFolder(&module), "");
  ASSERT_EQ(Module_Initialize(&module, settingsIn(dir)), VELTO_SUCCESS);
  const std::string folder = dir.path("");
  // The module returns the folder with a closing slash, added only where it is lacking: both
  // /tmp/x and /tmp/x/ give /tmp/x/.
  EXPECT_EQ(Module_HomeFolder(&module), folder.back() == '/' ? folder : folder + "/");
  ASSERT_EQ(Module_UnInitialize(&module), VELTO_SUCCESS);
  // Uninitialise does not clear the folder, so the empty text appears only before the first run.
  EXPECT_EQ(Module_HomeFolder(&module), folder.back() == '/' ? folder : folder + "/");
}

// The text is composed at the first query from the brand name known at that time and then kept by
// the object. Two modules with the same settings can therefore report different names, depending
// on when they were first asked.
TEST(VeltoModuleTest, TheVersionIsFixedByItsFirstQuery) {
  TempLogDir dir;
  VeltoModule early;
  // No settings have been passed in yet, so the text uses velto as the name.
  EXPECT_STREQ(Module_Version(&early), "velto 1.0.41 from 20260725_1601");
  ASSERT_EQ(Module_Initialize(&early, settingsIn(dir, "MyPhone")), VELTO_SUCCESS);
  // The run has the brand name MyPhone, but the text was already fixed by the query above.
  EXPECT_STREQ(Module_Version(&early), "velto 1.0.41 from 20260725_1601");
  ASSERT_EQ(Module_UnInitialize(&early), VELTO_SUCCESS);

  VeltoModule late;
  ASSERT_EQ(Module_Initialize(&late, settingsIn(dir, "MyPhone")), VELTO_SUCCESS);
  // This is the first query on this object and it comes after initialise, so the brand name is
  // used. It also remains after uninitialise, as the later check shows.
  EXPECT_STREQ(Module_Version(&late), "MyPhone 1.0.41 from 20260725_1601");
  ASSERT_EQ(Module_UnInitialize(&late), VELTO_SUCCESS);
  EXPECT_STREQ(Module_Version(&late), "MyPhone 1.0.41 from 20260725_1601");
  EXPECT_EQ(Module_VersionCode(&late), 4);
}

TEST(VeltoModuleTest, TheLogStartsWithTheFolderAndTheVersionAndTakesHostLines) {
  TempLogDir dir;
  VeltoModule module;
  // The brand name contains a space and a colon on purpose. Both are dropped, so the file is
  // MyApp1.log and the version line names MyApp1.
  ASSERT_EQ(Module_Initialize(&module, settingsIn(dir, "My App:1")), VELTO_SUCCESS);
  Module_WriteLog(&module, "host line");
  // A null text has to be accepted. Nothing below depends on whether it leaves a line in the log.
  Module_WriteLog(&module, nullptr);
  // Reading starts only after uninitialise, as the closing line looked for below is part of what
  // the test checks.
  ASSERT_EQ(Module_UnInitialize(&module), VELTO_SUCCESS);

  const std::vector<std::string> lines = dir.readLines("MyApp1.log");
  // Has to stop the test on failure, because the next lines index the first three entries.
  ASSERT_GE(lines.size(), 3u);
  EXPECT_NE(lines[0].find(" === Init: "), std::string::npos);
  EXPECT_NE(lines[1].find("homeFolder: " + dir.path("")), std::string::npos);
  EXPECT_NE(lines[2].find("version: MyApp1 1.0.41 from 20260725_1601"), std::string::npos);
  // Then, among the lines of the run, the host's line before the end.
  const auto hostLine = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find("): host line") != std::string::npos;
  });
  const auto end = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find("Uninitializing...") != std::string::npos;
  });
  // Also proves that the host line exists: a search without a match returns lines.end(), which is
  // never less than the other iterator.
  EXPECT_LT(hostLine, end);
  // Needed in addition to the comparison above. If the closing line were missing, end would be
  // lines.end() and any host line found would pass as coming before it.
  EXPECT_NE(end, lines.end());
}

TEST(VeltoModuleTest, ModuleCreateHandsOutOneObject) {
  VeltoModule* fromOtherThread = nullptr;
  // Both threads may ask at the same time, so the test covers a creation that races with another
  // as well as repeated calls.
  std::thread other([&] { fromOtherThread = Module_Create(); });
  VeltoModule* here = Module_Create();
  // The other thread writes fromOtherThread without a lock, so the value may be read only after
  // the join.
  other.join();
  EXPECT_NE(here, nullptr);
  EXPECT_EQ(here, fromOtherThread);
  EXPECT_EQ(here, Module_Create());
}

// Events posted by a producer reach the functions registered in this run
// only; a fresh initialise starts without registrations.
TEST(VeltoModuleTest, EventsReachTheHostThroughTheCallbackThreadOfTheRun) {
  TempLogDir dir;
  VeltoModule module;
  // Throws away what earlier tests left in the journal, as the comparisons below expect exact
  // contents.
  hostJournal().take();
  // The records are created with new and never deleted here: postEvent takes them over, also when
  // the module is not running.
  const auto postEvents = [&module] {
    module.postEvent(
        VLTO_FROM_HERE, kEventAccRegState,
        new TypedMessageData<RegStateData>(RegStateData{1, VELTO_REG_STATE_REGISTERED, "200 OK"}));
    module.postEvent(
        VLTO_FROM_HERE, kEventCallTerminated,
        new TypedMessageData<CallTerminatedData>(CallTerminatedData{201, 487, false, "BYE"}));
    // Posted last as a marker. Once its line is in the journal, the two events before it have been
    // dealt with, so a missing line means not reported rather than not yet reported.
    module.postEvent(VLTO_FROM_HERE, kEventDevicesAudioChanged, new TypedMessageData<int>(1));
  };

  ASSERT_EQ(Module_Initialize(&module, settingsIn(dir)), VELTO_SUCCESS);
  registerHostFunctions(&module);
  postEvents();
  ASSERT_TRUE(hostJournal().waitForLine("fn devicesAudioChanged"));
  // A call the module does not know ends unreported.
  EXPECT_EQ(hostJournal().takeWithoutNetwork(),
            (std::vector<std::string>{"fn accountRegState 1 0 200 OK", "fn devicesAudioChanged"}));
  ASSERT_EQ(Module_UnInitialize(&module), VELTO_SUCCESS);

  ASSERT_EQ(Module_Initialize(&module, settingsIn(dir)), VELTO_SUCCESS);
  // Runs before a handler is set and without registering functions again. If the functions of the
  // first run were still in place, their lines would show up in the final comparison.
  postEvents();
  // Lives until the end of the test and so beyond the uninitialise below, which ends the run that
  // was given its address.
  ExtendedHandler object("run2");
  ASSERT_EQ(Callback_SetEventHandler(&module, &object), VELTO_SUCCESS);
  ASSERT_TRUE(hostJournal().waitForLine("ext attach run2"));
  ASSERT_EQ(Module_UnInitialize(&module), VELTO_SUCCESS);
  // Only the attach line is expected, so the events posted before the handler was set are not
  // delivered to it later.
  EXPECT_EQ(hostJournal().takeWithoutNetwork(), std::vector<std::string>{"ext attach run2"});

  // Once uninitialised, posting only releases the record.
  postEvents();
}

TEST(VeltoModuleTest, TheRegistryOfARunStartsEmptyAndGoesWithIt) {
  TempLogDir dir;
  VeltoModule module;
  ASSERT_EQ(Module_Initialize(&module, settingsIn(dir)), VELTO_SUCCESS);
  // Starts with a value other than the expected one, so the check below shows that the query wrote
  // VELTO_REG_STATE_NONE although it returned an error.
  VeltoRegState state = VELTO_REG_STATE_REGISTERED;
  EXPECT_EQ(Account_GetRegState(&module, 1, &state), VELTO_ERR_ACCOUNT_NOT_FOUND);
  EXPECT_EQ(state, VELTO_REG_STATE_NONE);
  ASSERT_EQ(Module_UnInitialize(&module), VELTO_SUCCESS);
  // The same query now fails on the state of the module and no longer on the account, so it does
  // not get as far as a registry.
  EXPECT_EQ(Account_GetRegState(&module, 1, &state), VELTO_ERR_NOT_INITIALIZED);
}

// The registry decides for the subscription events: the end of one it never
// knew is not reported; other states are.
TEST(VeltoModuleTest, TheEndOfAnUnknownSubscriptionIsNotReported) {
  TempLogDir dir;
  VeltoModule module;
  hostJournal().take();
  ASSERT_EQ(Module_Initialize(&module, settingsIn(dir)), VELTO_SUCCESS);
  registerHostFunctions(&module);
  const auto subscription = [&module](VeltoSubscriptionState state) {
    module.postEvent(
        VLTO_FROM_HERE, kEventSubscriptionState,
        new TypedMessageData<SubscriptionStateData>(SubscriptionStateData{101, state, "200 OK"}));
  };
  // Both events carry id 101. The first is reported and the second is not, so a reported state
  // alone does not make the registry know the subscription.
  subscription(VELTO_SUBSCRIPTION_CREATED);
  subscription(VELTO_SUBSCRIPTION_TERMINATED);
  // This event and the call cleanup after it are expected to leave no line in the journal,
  // although the host functions are registered.
  module.postEvent(VLTO_FROM_HERE, kEventTransportCreated,
                   new TypedMessageData<TransportData>(TransportData{51, 5062}));
  module.postEvent(VLTO_FROM_HERE, kEventCallCleanup, new TypedMessageData<CallIdData>({201}));
  module.postEvent(VLTO_FROM_HERE, kEventDevicesAudioChanged, new TypedMessageData<int>(1));
  ASSERT_TRUE(hostJournal().waitForLine("fn devicesAudioChanged"));
  ASSERT_EQ(Module_UnInitialize(&module), VELTO_SUCCESS);
  EXPECT_EQ(
      hostJournal().takeWithoutNetwork(),
      (std::vector<std::string>{"fn subscriptionState 101 0 200 OK", "fn devicesAudioChanged"}));
}

TEST(VeltoModuleTest, InstanceIdsAreFreshUrnUuids) {
  const std::string first = Acc_GenerateInstanceId();
  const std::string second = Acc_GenerateInstanceId();
  for (const std::string& id : {first, second}) {
    // The prefix <urn:uuid: has 10 characters, a UUID in text form has 36 and the closing bracket
    // is 1, which makes 47.
    EXPECT_EQ(id.size(), 47u) << id;
    // Searching backwards from position 0 can only match at the very start, so a result of 0 means
    // that the id begins with the prefix.
    EXPECT_EQ(id.rfind("<urn:uuid:", 0), 0u) << id;
    EXPECT_EQ(id.back(), '>') << id;
  }
  EXPECT_NE(first, second);
}

// A raw notice of the monitor while the host's network stays as it was.
TEST(VeltoModuleTest, ANetworkNoticeWithoutChangeIsNotReported) {
  TempLogDir dir;
  VeltoModule module;
  hostJournal().take();
  ASSERT_EQ(Module_Initialize(&module, settingsIn(dir)), VELTO_SUCCESS);
  registerHostFunctions(&module);
  module.postEvent(VLTO_FROM_HERE, kEventNetworkNotice,
                   new TypedMessageData<NetMonitorData>(NetMonitorData{"", false, true, false}));
  // Serves as the marker again: its line shows that the notice posted before it has been handled.
  module.postEvent(VLTO_FROM_HERE, kEventDevicesAudioChanged, new TypedMessageData<int>(1));
  ASSERT_TRUE(hostJournal().waitForLine("fn devicesAudioChanged"));
  ASSERT_EQ(Module_UnInitialize(&module), VELTO_SUCCESS);
  // Uses take and not takeWithoutNetwork, so that a line about the network would make the
  // comparison fail.
  EXPECT_EQ(hostJournal().take(), std::vector<std::string>{"fn devicesAudioChanged"});

  const std::vector<std::string> lines = dir.readLines("ModuleTest.log");
  // The log proves that the notice was examined and found to bring no change. The journal alone
  // would look the same if the notice had been lost.
  EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                         [](const std::string& line) {
                           return line.find("Network interfaces not changed") != std::string::npos;
                         }),
            lines.end());
}

// A host callback that calls the module while another thread uninitialises
// gets an answer instead of waiting for a mutex that uninitialise holds while
// it waits for the callback thread.
struct CallbackIntoModule {
  VeltoModule* module = nullptr;
  // Guards entered and done, which one thread sets while another may be waiting for them.
  std::mutex mutex;
  std::condition_variable changed;
  bool entered = false;
  // Written by the callback without the mutex. The test reads it only after uninitialise has
  // returned, and uninitialise waits for the callback thread.
  int32_t holdResult = 0;
  // Written before done is set under the mutex, so a thread that has seen done under the same
  // mutex also sees this result.
  int32_t unInitializeResult = 0;
  bool done = false;
};
// The callback is a plain function without parameters, so it can reach the state of the test only
// through this pointer. It must be set before the event is raised and stay valid while the
// callback runs.
CallbackIntoModule* intoModule = nullptr;

void callModuleWhileUninitialising() {
  CallbackIntoModule& state = *intoModule;
  {
    // The lock ends with this block. Kept through the loop below, it would stop the test thread
    // from waking up and starting the uninitialise that the loop waits for.
    std::lock_guard<std::mutex> lock(state.mutex);
    state.entered = true;
  }
  state.changed.notify_all();
  // Holds the callback until uninitialise has begun on the other thread. Without it Call_Hold
  // could run too early and answer call not found instead of not initialised.
  while (!state.module->isShuttingDown()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  state.holdResult = Call_Hold(state.module, 201);
  // Sets done without a notification because no thread waits for it in this case. The test looks
  // at it after uninitialise has returned.
  std::lock_guard<std::mutex> lock(state.mutex);
  state.done = true;
}

void uninitialiseFromCallback() {
  // Runs on the callback thread, the very thread that uninitialise waits for. The call has to be
  // refused, as otherwise the thread would wait for itself.
  intoModule->unInitializeResult = Module_UnInitialize(intoModule->module);
  std::lock_guard<std::mutex> lock(intoModule->mutex);
  intoModule->done = true;
  intoModule->changed.notify_all();
}

// Initialises module, makes callback its audio-device callback, raises that
// event and waits until the callback has set the flag until.
void raiseCallbackIntoModule(VeltoModule& module, CallbackIntoModule& state, const TempLogDir& dir,
                             void (*callback)(), bool CallbackIntoModule::*until) {
  // The pointer and the module are in place before the event is posted, so the callback never
  // finds them unset.
  state.module = &module;
  intoModule = &state;
  // A failed ASSERT leaves only this helper, not the test that called it. The callers therefore
  // wrap the call in ASSERT_NO_FATAL_FAILURE.
  ASSERT_EQ(Module_Initialize(&module, settingsIn(dir)), VELTO_SUCCESS);
  ASSERT_EQ(Callback_SetDevicesAudioChanged(&module, callback), VELTO_SUCCESS);
  module.postEvent(VLTO_FROM_HERE, kEventDevicesAudioChanged, new TypedMessageData<int>(1));
  std::unique_lock<std::mutex> lock(state.mutex);
  // The predicate is checked before waiting, so a callback that was faster than this thread is not
  // missed. The member pointer selects the flag, entered or done, and the limit of 10 seconds
  // turns a hang into a failure.
  ASSERT_TRUE(state.changed.wait_for(lock, std::chrono::seconds(10), [&] { return state.*until; }));
}

TEST(VeltoModuleTest, ACallbackCallingTheModuleDuringUninitialiseIsAnswered) {
  TempLogDir dir;
  VeltoModule module;
  CallbackIntoModule state;
  // Waits for entered and not for done: the callback is then still in its loop, which ends only
  // through the uninitialise below.
  ASSERT_NO_FATAL_FAILURE(raiseCallbackIntoModule(module, state, dir, callModuleWhileUninitialising,
                                                  &CallbackIntoModule::entered));
  EXPECT_EQ(Module_UnInitialize(&module), VELTO_SUCCESS);
  // Read without the mutex, which works because uninitialise returns only after the callback has
  // finished. A false value here would mean that it did not wait.
  EXPECT_TRUE(state.done);
  EXPECT_EQ(state.holdResult, VELTO_ERR_NOT_INITIALIZED);
  intoModule = nullptr;
}

TEST(VeltoModuleTest, UninitialiseFromACallbackIsRefused) {
  TempLogDir dir;
  VeltoModule module;
  CallbackIntoModule state;
  // Waits for done, so the callback already has its answer when the checks begin.
  ASSERT_NO_FATAL_FAILURE(raiseCallbackIntoModule(module, state, dir, uninitialiseFromCallback,
                                                  &CallbackIntoModule::done));
  EXPECT_EQ(state.unInitializeResult, VELTO_ERR_INITIALIZE_FAILURE);
  // The refused call must leave the run as it was, including the shutdown flag. A flag left set
  // would make the module look as if it were still shutting down.
  EXPECT_TRUE(Module_IsInitialized(&module));
  EXPECT_FALSE(module.isShuttingDown());
  // The same call succeeds from the test thread, so the refusal depended on the calling thread and
  // not on the state of the module.
  EXPECT_EQ(Module_UnInitialize(&module), VELTO_SUCCESS);
  intoModule = nullptr;
}

// Fails the start of the SIP side, before it made anything or once its
// threads run, for as long as failing is set.
class FailingStartModule : public VeltoModule {
 public:
  explicit FailingStartModule(bool afterThreads) : afterThreads(afterThreads) {}
  // Public so that the test can clear it and initialise the same object again.
  bool failing = true;

 protected:
  // Analysis off: initialise calls it with the mutex held, which a subclass
  // cannot name.
  void startSipSide() override VLTO_NO_THREAD_SAFETY_ANALYSIS {
    if (!failing) {
      VeltoModule::startSipSide();
      return;
    }
    // Decides how much there is to roll back. With true the real start has run and its threads
    // exist when the exception is thrown; with false nothing has been made.
    if (afterThreads) {
      VeltoModule::startSipSide();
    }
    // The text is looked for in the log, where it follows "Initialize failure: ", so the two must
    // be changed together.
    throw std::runtime_error("no room for the user agent");
  }

 private:
  const bool afterThreads;
};

TEST(VeltoModuleTest, AFailedStartIsRolledBackAndTheNextInitialiseWorks) {
  TempLogDir dir;
  {
    // What lives for the process is started by the first run.
    VeltoModule first;
    ASSERT_EQ(Module_Initialize(&first, settingsIn(dir)), VELTO_SUCCESS);
    ASSERT_EQ(Module_UnInitialize(&first), VELTO_SUCCESS);
  }
  // Taken after a complete run, so that threads which stay for the whole process are part of the
  // count and are not mistaken for leftovers of a failed start.
  const int threads = test_support::threadCount();
  for (const bool afterThreads : {false, true}) {
    SCOPED_TRACE(afterThreads ? "failed with its threads running" : "failed at once");
    FailingStartModule module(afterThreads);
    // The exception must not leave Module_Initialize. The caller sees only the result code, and
    // the reason goes to the log.
    EXPECT_EQ(Module_Initialize(&module, settingsIn(dir)), VELTO_ERR_INITIALIZE_FAILURE);
    EXPECT_FALSE(Module_IsInitialized(&module));
    // Matters most for the second pass: the threads started before the exception have to be gone
    // again, or the count stays above the starting value.
    EXPECT_EQ(test_support::threadCountSettledAt(threads), threads);
    const std::vector<std::string> lines = dir.readLines("ModuleTest.log");
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
      return line.find("Initialize failure: no room for the user agent") != std::string::npos;
    }));

    // Retries with the object that failed and not with a new one, so anything left over from the
    // failed start would get in the way here.
    module.failing = false;
    ASSERT_EQ(Module_Initialize(&module, settingsIn(dir)), VELTO_SUCCESS);
    EXPECT_TRUE(Module_IsInitialized(&module));
    ASSERT_EQ(Module_UnInitialize(&module), VELTO_SUCCESS);
    // A successful run after the failure also has to return to the same count, which shows that no
    // threads of the failed start were merely covered up.
    EXPECT_EQ(test_support::threadCountSettledAt(threads), threads);
  }
}

// A data folder that could not be resolved still holds the log file: the
// path gets its separator, whatever the host wrote.
TEST(VeltoModuleTest, TheLogGoesIntoAnUnresolvedDataFolder) {
  TempLogDir dir;
  const char* home = getenv("HOME");
  // Copies the text because setenv may invalidate the pointer from getenv. Later on, home serves
  // only to tell whether the variable was set.
  const std::string savedHome = home != nullptr ? home : "";
  // No shared data directory there: the folder stays as given.
  setenv("HOME", dir.path("").c_str(), 1);
  IniData* ini = settingsIn(dir);
  // Replaces the folder chosen by settingsIn with one that the test does not create and that has
  // no slash at the end.
  Ini_SetHomeFolder(ini, dir.path("not/made").c_str());
  VeltoModule module;
  // The result is kept and asserted only after HOME has been restored. An assertion here would
  // leave the test early and pass the changed variable on to the tests after it.
  const int32_t result = Module_Initialize(&module, ini);
  // A variable that was unset before is removed again, since setting it to an empty text would not
  // be the same.
  if (home != nullptr) {
    setenv("HOME", savedHome.c_str(), 1);
  } else {
    unsetenv("HOME");
  }
  ASSERT_EQ(result, VELTO_SUCCESS);
  ASSERT_EQ(Module_UnInitialize(&module), VELTO_SUCCESS);
  EXPECT_TRUE(dir.exists("not/made/ModuleTest.log"));
  // Joining not/made and ModuleTest.log without a slash would give this name, next to the folder
  // instead of inside it.
  EXPECT_FALSE(dir.exists("not/madeModuleTest.log"));
}

}  // namespace
}  // namespace Velto
