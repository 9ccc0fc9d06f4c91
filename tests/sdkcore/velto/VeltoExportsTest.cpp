// The library's boundary as a host sees it: exactly the exported names, and
// the extended event-handler interface recognised across it.

#include <dlfcn.h>

#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CallbackTestSupport.h"
#include "TempLogDir.h"
#include "support/ChildProcess.h"
#include "velto.h"

namespace Velto {
namespace {

// Every function a host may call, and nothing else.
const std::set<std::string>& exportedNames() {
  // Built once on the first call and returned by reference. A set is used so that the order of the
  // entries does not matter. Adding or removing an exported function means changing this list and
  // the count checked in the test below.
  static const std::set<std::string> names = {
      "Acc_AddAudioCodec",
      "Acc_AddVideoCodec",
      "Acc_AddXContactUriParam",
      "Acc_AddXHeader",
      "Acc_GenerateInstanceId",
      "Acc_GetDefault",
      "Acc_ResetAudioCodecs",
      "Acc_ResetVideoCodecs",
      "Acc_SetDisplayName",
      "Acc_SetExpireTime",
      "Acc_SetForceSipProxy",
      "Acc_SetIceEnabled",
      "Acc_SetInstanceId",
      "Acc_SetKeepAliveTime",
      "Acc_SetRewriteContactIp",
      "Acc_SetRingToneFile",
      "Acc_SetRtcpMuxEnabled",
      "Acc_SetSecureMediaMode",
      "Acc_SetSipAuthId",
      "Acc_SetSipExtension",
      "Acc_SetSipPassword",
      "Acc_SetSipProxyServer",
      "Acc_SetSipServer",
      "Acc_SetStunServer",
      "Acc_SetTranspBindAddr",
      "Acc_SetTranspPort",
      "Acc_SetTranspPreferIPv6",
      "Acc_SetTranspProtocol",
      "Acc_SetTranspTlsCaCert",
      "Acc_SetTurnPassword",
      "Acc_SetTurnServer",
      "Acc_SetTurnUser",
      "Acc_SetUpgradeToVideoMode",
      "Acc_SetUseSipSchemeForTls",
      "Acc_SetUserAgent",
      "Acc_SetVerifyIncomingCall",
      "Account_Add",
      "Account_Delete",
      "Account_GetRegState",
      "Account_Register",
      "Account_Unregister",
      "Account_Update",
      "Call_Accept",
      "Call_AcceptVideoUpgrade",
      "Call_Bye",
      "Call_GetHoldState",
      "Call_GetNonce",
      "Call_GetSipHeader",
      "Call_GetStats",
      "Call_GetVideoState",
      "Call_Hold",
      "Call_Invite",
      "Call_MuteCam",
      "Call_MuteMic",
      "Call_PlayFile",
      "Call_PlayTone",
      "Call_RecordFile",
      "Call_Reject",
      "Call_Renegotiate",
      "Call_SendDtmf",
      "Call_SetVideoRenderer",
      "Call_SetVideoWindow",
      "Call_StopPlayFile",
      "Call_StopRecordFile",
      "Call_StopRingtone",
      "Call_TransferAttended",
      "Call_TransferBlind",
      "Call_UpgradeToVideo",
      "Callback_SetAccountRegState",
      "Callback_SetCallConnected",
      "Callback_SetCallDtmfReceived",
      "Callback_SetCallHeld",
      "Callback_SetCallIncoming",
      "Callback_SetCallProceeding",
      "Callback_SetCallRedirected",
      "Callback_SetCallSwitched",
      "Callback_SetCallTerminated",
      "Callback_SetCallTransferred",
      "Callback_SetCallVideoUpgradeRequested",
      "Callback_SetCallVideoUpgraded",
      "Callback_SetDevicesAudioChanged",
      "Callback_SetEventHandler",
      "Callback_SetMessageIncoming",
      "Callback_SetMessageSentState",
      "Callback_SetNetworkState",
      "Callback_SetPlayerState",
      "Callback_SetRingerState",
      "Callback_SetSipNotify",
      "Callback_SetSubscriptionState",
      "Callback_SetVuMeterLevel",
      "Dest_AddXHeader",
      "Dest_GetDefault",
      "Dest_SetAccountId",
      "Dest_SetDisplayName",
      "Dest_SetExtension",
      "Dest_SetInviteTimeout",
      "Dest_SetVideoCall",
      "Dvc_GetPlayoutDevice",
      "Dvc_GetPlayoutDevices",
      "Dvc_GetRecordingDevice",
      "Dvc_GetRecordingDevices",
      "Dvc_GetVideoDevice",
      "Dvc_GetVideoDevices",
      "Dvc_IsSelected",
      "Dvc_SetPlayoutDevice",
      "Dvc_SetRecordingDevice",
      "Dvc_SetVideoDevice",
      "Dvc_SetVideoParams",
      "GetErrorText",
      "Ini_AddDnsServer",
      "Ini_GetDefault",
      "Ini_SetAes128Sha32Enabled",
      "Ini_SetBrandName",
      "Ini_SetDmpOnUnhandledExc",
      "Ini_SetHomeFolder",
      "Ini_SetLogLevelFile",
      "Ini_SetLogLevelIde",
      "Ini_SetRecordStereo",
      "Ini_SetRtpStartPort",
      "Ini_SetShareUdpTransport",
      "Ini_SetSingleCallMode",
      "Ini_SetTlsVerifyServer",
      "Ini_SetTranspForceIPv4",
      "Ini_SetUnregOnDestroy",
      "Ini_SetUseDnsSrv",
      "Ini_SetUseExternalRinger",
      "Ini_SetVUmeterEnabled",
      "Ini_SetVideoCallEnabled",
      "Message_Send",
      "Mixer_MakeConference",
      "Mixer_SwitchToCall",
      "Module_Create",
      "Module_HomeFolder",
      "Module_Initialize",
      "Module_IsInitialized",
      "Module_UnInitialize",
      "Module_Version",
      "Module_VersionCode",
      "Module_WriteLog",
      "Msg_GetDefault",
      "Msg_SetAccountId",
      "Msg_SetBody",
      "Msg_SetContentType",
      "Msg_SetExtension",
      "Subscr_GetBLF",
      "Subscr_GetDefault",
      "Subscr_SetAccountId",
      "Subscr_SetBody",
      "Subscr_SetEventType",
      "Subscr_SetExpireTime",
      "Subscr_SetExtension",
      "Subscr_SetMimeSubtype",
      "Subscription_Create",
      "Subscription_Destroy",
      "Vdo_GetDefault",
      "Vdo_SetBitrate",
      "Vdo_SetFramerate",
      "Vdo_SetHeight",
      "Vdo_SetNoCameraImgPath",
      "Vdo_SetRotation",
      "Vdo_SetWidth",
  };
  return names;
}

// Runs nm on the library and collects the names it prints. A line such as "0000000000001a20 T
// Call_Bye" splits into address, type and name, and only the name is kept. The type is not looked
// at, so an exported variable would count just as a function does.
std::set<std::string> definedDynamicSymbols(const std::string& library) {
  std::set<std::string> names;
  // -D reads the dynamic symbol table, the one a host links against, and --defined-only leaves out
  // the symbols the library itself imports from others.
  std::istringstream lines(test_support::runForOutput({"nm", "-D", "--defined-only", library}));
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string address, type, name;
    // All three fields must be present, so blank or shorter lines add nothing.
    if (fields >> address >> type >> name) {
      names.insert(name);
    }
  }
  return names;
}

TEST(VeltoExportsTest, TheLibraryExportsExactlyTheHostFunctions) {
  // A set silently drops duplicates, so a name entered twice in the list would make the count
  // differ from the number of entries written. The count also makes a change of the boundary a
  // deliberate step in two places.
  EXPECT_EQ(exportedNames().size(), 161u);
  // Equality works in both directions: a listed function that is not exported fails, and so does
  // an exported symbol that is not listed, such as an internal helper that became visible.
  EXPECT_EQ(definedDynamicSymbols(VELTO_LIBRARY_PATH), exportedNames());
}

// The library, loaded as a host loads it; its functions looked up by name.
// It stays mapped after dlclose: its deliberately unreleased process-wide
// objects must stay reachable for the leak checker.
class LoadedLibrary {
 public:
  // RTLD_NOW resolves every function reference during loading, so an unresolved one fails here and
  // not in the middle of a test. RTLD_LOCAL keeps the library's names out of the lookup of other
  // libraries, and RTLD_NODELETE keeps it mapped after dlclose.
  LoadedLibrary() : handle(dlopen(VELTO_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE)) {}
  ~LoadedLibrary() {
    // A failed dlopen leaves a null handle, which must not be passed to dlclose.
    if (handle != nullptr) {
      dlclose(handle);
    }
  }
  bool loaded() const { return handle != nullptr; }
  template <typename Function>
  Function* find(const char* name) const {
    // Gives null when the library does not export the name. Nothing checks that Function fits the
    // symbol, so callers take the type from the public header with decltype.
    return reinterpret_cast<Function*>(dlsym(handle, name));
  }

 private:
  void* handle;
};

TEST(VeltoExportsTest, HiddenForwardersAreNotReachable) {
  LoadedLibrary library;
  ASSERT_TRUE(library.loaded()) << dlerror();
  for (const char* name : {"Module_ReservedOperation", "Callback_FreeString", "Ini_SetCopyStrings",
                           "Acc_SetInviteWithoutOffer"}) {
    // The function type void() only serves to form a pointer for the comparison; nothing is called
    // through it.
    EXPECT_EQ(library.find<void()>(name), nullptr) << name;
  }
}

// An object of the host's own classes is recognised as the extended
// interface by the loaded library, which has its own copy of the types.
TEST(VeltoExportsTest, TheLoadedLibraryAttachesAHostsExtendedHandler) {
  LoadedLibrary library;
  ASSERT_TRUE(library.loaded()) << dlerror();
  // decltype does not evaluate its operand, so naming Module_Create here takes only its type from
  // the header. The function that runs is the one dlsym found in the loaded library.
  auto create = library.find<decltype(Module_Create)>("Module_Create");
  auto getDefault = library.find<decltype(Ini_GetDefault)>("Ini_GetDefault");
  auto setHomeFolder = library.find<decltype(Ini_SetHomeFolder)>("Ini_SetHomeFolder");
  auto initialize = library.find<decltype(Module_Initialize)>("Module_Initialize");
  auto uninitialize = library.find<decltype(Module_UnInitialize)>("Module_UnInitialize");
  auto setEventHandler =
      library.find<decltype(Callback_SetEventHandler)>("Callback_SetEventHandler");
  // Stops the test before a missing function would be called through a null pointer.
  ASSERT_TRUE(create && getDefault && setHomeFolder && initialize && uninitialize &&
              setEventHandler);

  TempLogDir dir;
  // The journal is shared by the tests of this program; emptying it first keeps older lines out of
  // the comparison at the end.
  hostJournal().take();
  VeltoModule* module = create();
  IniData* ini = getDefault();
  // Places the module's home folder in the temporary directory of this test, which has to exist
  // for as long as the module is initialised.
  setHomeFolder(ini, dir.path("").c_str());
  ASSERT_EQ(initialize(module, ini), VELTO_SUCCESS);
  // The handler is a local of the test, so it must be detached before the test returns. Its class
  // is compiled into the test program, which is what makes the library's recognition of it worth
  // checking.
  ExtendedHandler handler("host");
  ASSERT_EQ(setEventHandler(module, &handler), VELTO_SUCCESS);
  ASSERT_EQ(setEventHandler(module, nullptr), VELTO_SUCCESS);
  // Waits until the handler has heard that it was detached, before the module is shut down and the
  // handler goes out of scope.
  EXPECT_TRUE(hostJournal().waitForLine("ext detach host"));
  EXPECT_EQ(uninitialize(module), VELTO_SUCCESS);
  // Exactly one attach and one detach: a handler taken for the plain interface would not produce
  // these lines, and a second detach during shutdown would add one.
  EXPECT_EQ(hostJournal().takeWithoutNetwork(),
            (std::vector<std::string>{"ext attach host", "ext detach host"}));
}

}  // namespace
}  // namespace Velto
