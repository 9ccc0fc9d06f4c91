/*
 * Checks the plain functions through which an application creates and fills the settings records.
 * A record comes from a GetDefault function as a raw pointer, which own wraps for the test, and is
 * then changed by setters and read back directly. Many fields pair a value with an isSet flag:
 * defaults leave the flag down and an accepted setter call raises it, so a default can be told
 * from a choice. Enum setters refuse values out of range and log the refusal, so their fixture
 * runs the logger. Setters must also bear a null record.
 */
#include "velto/SettingsApi.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TempLogDir.h"
#include "velto/AccData.h"
#include "velto/DestData.h"
#include "velto/IniData.h"
#include "velto/MsgData.h"
#include "velto/SdkLog.h"
#include "velto/SubscrData.h"
#include "velto/VdoData.h"

namespace Velto {
namespace {

// The tests own the records they build; in the product a module operation
// takes them over.
template <typename Record>
std::unique_ptr<Record> own(Record* record) {
  EXPECT_NE(record, nullptr);
  return std::unique_ptr<Record>(record);
}

TEST(SettingsDefaultsTest, IniData) {
  auto ini = own(Ini_GetDefault());
  EXPECT_EQ(ini->logLevelFile, 2);
  EXPECT_EQ(ini->logLevelIde, 2);
  EXPECT_TRUE(ini->tlsVerifyServer);
  EXPECT_FALSE(ini->copyStrings);
  EXPECT_FALSE(ini->singleCallMode);
  EXPECT_TRUE(ini->videoCallEnabled);
  EXPECT_TRUE(ini->autoAlert);
  EXPECT_FALSE(ini->alertEarlyMedia);
  EXPECT_TRUE(ini->shareUdpTransport);
  EXPECT_TRUE(ini->unregOnDestroy);
  EXPECT_TRUE(ini->dmpOnUnhandledExc);
  EXPECT_TRUE(ini->useDnsSrv);
  EXPECT_FALSE(ini->useExternalRinger);
  EXPECT_EQ(ini->rtpStartPort, 0);
  // An empty text stands for "not given" in each of these fields.
  EXPECT_TRUE(ini->homeFolder.empty() && ini->brandName.empty() && ini->logFileName.empty());
  EXPECT_TRUE(ini->dnsServers.empty());
  for (void* handle : ini->platformHandles) {
    EXPECT_EQ(handle, nullptr);
  }
}

TEST(SettingsDefaultsTest, AccDataHoldsDefaultsWithEveryFlagDown) {
  auto acc = own(Acc_GetDefault());
  // The default can be read from value although isSet is down, so code that needs a number does
  // not have to look at the flag.
  EXPECT_EQ(acc->expireTime.value, 300);
  EXPECT_EQ(acc->upgradeToVideoMode.value, 1);
  EXPECT_EQ(acc->keepAliveTime.value, 30);
  EXPECT_EQ(acc->transpProtocol.value, VELTO_TRANSPORT_UDP);
  EXPECT_EQ(acc->secureMediaMode.value, VELTO_SECURE_MEDIA_DISABLED);
  // The extra parentheses are needed: the preprocessor would take the commas within the braces as
  // separators of macro arguments.
  EXPECT_EQ(acc->audioCodecs.value, (CodecList{65, 70, 71, 72}));
  EXPECT_EQ(acc->videoCodecs.value, (CodecList{81, 80}));
  // Picks fields of different types, among them some without a default checked above, such as
  // sipServer and xHeaders.
  const bool flags[] = {acc->sipServer.isSet,      acc->expireTime.isSet,
                        acc->transpProtocol.isSet, acc->audioCodecs.isSet,
                        acc->videoCodecs.isSet,    acc->xHeaders.isSet,
                        acc->transpPort.isSet,     acc->inviteWithoutOffer.isSet};
  for (const bool isSet : flags) {
    EXPECT_FALSE(isSet);
  }
}

TEST(SettingsDefaultsTest, OtherRecords) {
  auto dest = own(Dest_GetDefault());
  EXPECT_EQ(dest->inviteTimeout, 40);
  EXPECT_EQ(dest->accountId, 0u);
  EXPECT_FALSE(dest->videoCall);

  auto vdo = own(Vdo_GetDefault());
  // The flags are all down even though bitrate, width, height and framerate carry defaults.
  EXPECT_FALSE(vdo->noCameraImgPath.isSet || vdo->bitrate.isSet || vdo->width.isSet ||
               vdo->height.isSet || vdo->framerate.isSet || vdo->rotation.isSet);
  EXPECT_EQ(vdo->bitrate.value, 600);
  EXPECT_EQ(vdo->width.value, 640);
  EXPECT_EQ(vdo->height.value, 480);
  EXPECT_EQ(vdo->framerate.value, 15);

  auto subscr = own(Subscr_GetDefault());
  EXPECT_EQ(subscr->expireTime, 3000);
  EXPECT_TRUE(subscr->eventType.empty() && subscr->mimeSubtype.empty());

  // Yields the same record type as Subscr_GetDefault, with event type and MIME subtype filled in
  // and the same expiry of 3000.
  auto blf = own(Subscr_GetBLF());
  EXPECT_EQ(blf->eventType, "dialog");
  EXPECT_EQ(blf->mimeSubtype, "dialog-info+xml");
  EXPECT_EQ(blf->expireTime, 3000);

  auto msg = own(Msg_GetDefault());
  EXPECT_TRUE(msg->body.empty() && msg->contentType.empty() && msg->xHeaders.empty());
}

TEST(AccSettersTest, TextSettersStoreACopyAndRaiseTheFlag) {
  using Setter = void (*)(AccData*, const char*);
  // Pairs a setter with the field it must write, so one loop covers them all and a setter that
  // writes to a different field fails.
  struct Case {
    Setter setter;
    Settable<std::string> AccData::*field;
  };
  const Case cases[] = {
      {Acc_SetSipServer, &AccData::sipServer},
      {Acc_SetSipExtension, &AccData::sipExtension},
      {Acc_SetSipAuthId, &AccData::sipAuthId},
      {Acc_SetSipPassword, &AccData::sipPassword},
      {Acc_SetSipProxyServer, &AccData::sipProxyServer},
      {Acc_SetStunServer, &AccData::stunServer},
      {Acc_SetTurnServer, &AccData::turnServer},
      {Acc_SetTurnUser, &AccData::turnUser},
      {Acc_SetTurnPassword, &AccData::turnPassword},
      {Acc_SetUserAgent, &AccData::userAgent},
      {Acc_SetDisplayName, &AccData::displayName},
      {Acc_SetInstanceId, &AccData::instanceId},
      {Acc_SetRingToneFile, &AccData::ringToneFile},
      {Acc_SetTranspTlsCaCert, &AccData::transpTlsCaCert},
      {Acc_SetTranspBindAddr, &AccData::transpBindAddr},
  };
  for (const Case& c : cases) {
    auto acc = own(Acc_GetDefault());
    std::string text = "value";
    c.setter(acc.get(), text.c_str());
    // Changes the source after the call: the record must hold its own copy and still read "value".
    text = "changed";
    EXPECT_EQ(((*acc).*c.field).value, "value");
    EXPECT_TRUE(((*acc).*c.field).isSet);

    auto nulled = own(Acc_GetDefault());
    // Sets a text first, so that the empty value afterwards is the work of the null call and not
    // the default.
    c.setter(nulled.get(), "x");
    c.setter(nulled.get(), nullptr);
    EXPECT_EQ(((*nulled).*c.field).value, "");
    // Null clears the text but counts as a choice, so the flag is up.
    EXPECT_TRUE(((*nulled).*c.field).isSet);
  }
}

TEST(AccSettersTest, NumbersAndFlagsRaiseTheirFlag) {
  auto acc = own(Acc_GetDefault());
  // The setter stores the number as it is, even a negative one; it does no range check.
  Acc_SetExpireTime(acc.get(), -5);
  Acc_SetKeepAliveTime(acc.get(), 0);
  // The highest value a 16-bit port can take must not be cut or refused.
  Acc_SetTranspPort(acc.get(), 65535);
  // Any number but zero means true: 2 is stored as true.
  Acc_SetIceEnabled(acc.get(), 2);
  Acc_SetRtcpMuxEnabled(acc.get(), 0);
  Acc_SetInviteWithoutOffer(acc.get(), 1);
  EXPECT_EQ(acc->expireTime.value, -5);
  EXPECT_TRUE(acc->expireTime.isSet);
  EXPECT_EQ(acc->keepAliveTime.value, 0);
  EXPECT_TRUE(acc->keepAliveTime.isSet);
  EXPECT_EQ(acc->transpPort.value, 65535);
  EXPECT_TRUE(acc->iceEnabled.value);
  EXPECT_TRUE(acc->iceEnabled.isSet);
  // Switched off on purpose is not the same as never set: the value is false and the flag is up.
  EXPECT_FALSE(acc->rtcpMuxEnabled.value);
  EXPECT_TRUE(acc->rtcpMuxEnabled.isSet);
  EXPECT_TRUE(acc->inviteWithoutOffer.value && acc->inviteWithoutOffer.isSet);
}

TEST(AccSettersTest, CodecListsAppendToDefaultsOrStartOver) {
  auto acc = own(Acc_GetDefault());
  // Without a reset first, a codec goes behind the four defaults: 65, 70, 71, 72 and then 74.
  Acc_AddAudioCodec(acc.get(), VELTO_CODEC_G729);
  EXPECT_EQ(acc->audioCodecs.value, (CodecList{65, 70, 71, 72, 74}));
  EXPECT_TRUE(acc->audioCodecs.isSet);

  Acc_ResetAudioCodecs(acc.get());
  Acc_AddAudioCodec(acc.get(), 74);
  // Added twice, the codec is listed twice; the adder leaves duplicates in.
  Acc_AddAudioCodec(acc.get(), 74);
  EXPECT_EQ(acc->audioCodecs.value, (CodecList{74, 74}));

  auto video = own(Acc_GetDefault());
  Acc_ResetVideoCodecs(video.get());
  EXPECT_TRUE(video->videoCodecs.value.empty());
  // The reset alone raises the flag, so an empty list is a choice too and not a return to the
  // defaults.
  EXPECT_TRUE(video->videoCodecs.isSet);
  Acc_AddVideoCodec(video.get(), VELTO_CODEC_AV1);
  EXPECT_EQ(video->videoCodecs.value, (CodecList{83}));
}

TEST(AccSettersTest, MapAddersReplaceByExactNameAndIgnoreEmptyParts) {
  auto acc = own(Acc_GetDefault());
  // A null name, or a value that is null or empty, makes the adder ignore the whole entry; the
  // flag must stay down as well.
  Acc_AddXHeader(acc.get(), "X-Foo", "");
  Acc_AddXHeader(acc.get(), nullptr, "1");
  Acc_AddXHeader(acc.get(), "X-Foo", nullptr);
  EXPECT_FALSE(acc->xHeaders.isSet);
  EXPECT_TRUE(acc->xHeaders.value.empty());

  Acc_AddXHeader(acc.get(), "X-Foo", "1");
  Acc_AddXHeader(acc.get(), "X-Foo", "2");
  // Names are compared letter by letter, so "x-foo" becomes a second entry, while the second
  // "X-Foo" replaced the value "1" by "2".
  Acc_AddXHeader(acc.get(), "x-foo", "3");
  EXPECT_TRUE(acc->xHeaders.isSet);
  EXPECT_EQ(acc->xHeaders.value, (HeaderMap{{"X-Foo", "2"}, {"x-foo", "3"}}));

  Acc_AddXContactUriParam(acc.get(), "ob", "1");
  EXPECT_TRUE(acc->xContactUriParams.isSet);
  EXPECT_EQ(acc->xContactUriParams.value, (HeaderMap{{"ob", "1"}}));

  auto dest = own(Dest_GetDefault());
  Dest_AddXHeader(dest.get(), "X-Call", "a");
  Dest_AddXHeader(dest.get(), "X-Call", "b");
  Dest_AddXHeader(dest.get(), "X-Empty", "");
  // Here xHeaders is a plain map without a flag, but the rules for replacing and for empty values
  // are the same.
  EXPECT_EQ(dest->xHeaders, (HeaderMap{{"X-Call", "b"}}));
}

// Runs a logger at info level for the whole test, because a refused value shows up only in the
// log.
class AccEnumSetterTest : public testing::Test {
 protected:
  void SetUp() override { initLogger(dir.path("app.log"), "MyPhone", kLogInfo, kLogInfo); }
  void TearDown() override { shutdownLogger(); }

  std::vector<std::string> logTexts() {
    // Stops the logger to get the complete file, so this can be called once, after the last
    // setter.
    shutdownLogger();
    std::vector<std::string> texts;
    for (const std::string& line : dir.readLines("app.log")) {
      // Cuts after the source position: "(X.cpp:12): Bad value" gives "Bad value". The init line
      // has no "): " and is passed over, so only the setters' lines remain.
      const std::size_t prefixEnd = line.find("): ");
      if (prefixEnd != std::string::npos) {
        texts.push_back(line.substr(prefixEnd + 3));
      }
    }
    return texts;
  }

  TempLogDir dir;
};

TEST_F(AccEnumSetterTest, AcceptedValuesAreStoredRejectedOnesLogged) {
  using Setter = void (*)(AccData*, uint8_t);
  // The fields have different types, enums and a plain number, so each case brings small functions
  // that read its field as uint8_t. One member pointer type would not fit them all.
  struct Case {
    Setter setter;
    uint8_t highest;
    const char* name;
    uint8_t (*read)(const AccData&);
    bool (*isSet)(const AccData&);
  };
  const Case cases[] = {
      {Acc_SetTranspProtocol, 2, "TranspProtocol",
       [](const AccData& a) { return static_cast<uint8_t>(a.transpProtocol.value); },
       [](const AccData& a) { return a.transpProtocol.isSet; }},
      {Acc_SetSecureMediaMode, 2, "SecureMediaMode",
       [](const AccData& a) { return static_cast<uint8_t>(a.secureMediaMode.value); },
       [](const AccData& a) { return a.secureMediaMode.isSet; }},
      {Acc_SetUpgradeToVideoMode, 3, "UpgradeToVideoMode",
       [](const AccData& a) { return a.upgradeToVideoMode.value; },
       [](const AccData& a) { return a.upgradeToVideoMode.isSet; }},
  };
  std::vector<std::string> expectedLog;
  for (const Case& c : cases) {
    auto accepted = own(Acc_GetDefault());
    c.setter(accepted.get(), c.highest);
    EXPECT_EQ(c.read(*accepted), c.highest) << c.name;
    EXPECT_TRUE(c.isSet(*accepted)) << c.name;

    auto rejected = own(Acc_GetDefault());
    const uint8_t before = c.read(*rejected);
    // Tries the first value past the range, 3 or 4 depending on the case, and then the highest a
    // byte can hold.
    c.setter(rejected.get(), c.highest + 1);
    c.setter(rejected.get(), 255);
    // A refused value changes neither the field nor its flag.
    EXPECT_EQ(c.read(*rejected), before) << c.name;
    EXPECT_FALSE(c.isSet(*rejected)) << c.name;
    // Adding 1 turns the byte into an int, so the text shows a number such as '3'.
    expectedLog.push_back("Bad '" + std::string(c.name) + "' value: '" +
                          std::to_string(c.highest + 1) + "'");
    expectedLog.push_back("Bad '" + std::string(c.name) + "' value: '255'");
  }
  // Compares the whole list in order, which also shows that the accepted values logged nothing.
  EXPECT_EQ(logTexts(), expectedLog);
}

TEST(IniSettersTest, StoreValuesUnchecked) {
  auto ini = own(Ini_GetDefault());
  Ini_SetHomeFolder(ini.get(), "/tmp/x");
  Ini_SetBrandName(ini.get(), nullptr);
  // Kept as given, although clampLogLevel would turn 9 into 2.
  Ini_SetLogLevelFile(ini.get(), 9);
  Ini_SetLogLevelIde(ini.get(), 0);
  Ini_SetTlsVerifyServer(ini.get(), 0);
  Ini_SetCopyStrings(ini.get(), 7);
  Ini_SetVUmeterEnabled(ini.get(), 1);
  Ini_SetRtpStartPort(ini.get(), 40000);
  EXPECT_EQ(ini->homeFolder, "/tmp/x");
  EXPECT_EQ(ini->brandName, "");
  EXPECT_EQ(ini->logLevelFile, 9);
  EXPECT_EQ(ini->logLevelIde, 0);
  EXPECT_FALSE(ini->tlsVerifyServer);
  EXPECT_TRUE(ini->copyStrings);
  EXPECT_TRUE(ini->vuMeterEnabled);
  EXPECT_EQ(ini->rtpStartPort, 40000);
}

TEST(IniSettersTest, DnsServersFormASet) {
  auto ini = own(Ini_GetDefault());
  Ini_AddDnsServer(ini.get(), "8.8.8.8");
  Ini_AddDnsServer(ini.get(), "1.1.1.1");
  Ini_AddDnsServer(ini.get(), "8.8.8.8");
  Ini_AddDnsServer(ini.get(), nullptr);
  // Null is stored as an empty text, the same entry as "", so five calls leave three entries. The
  // header adders differ: they ignore empty parts.
  Ini_AddDnsServer(ini.get(), "");
  EXPECT_EQ(ini->dnsServers, (std::set<std::string>{"", "1.1.1.1", "8.8.8.8"}));
}

TEST(OtherSettersTest, DestVdoSubscrMsg) {
  auto dest = own(Dest_GetDefault());
  Dest_SetExtension(dest.get(), "sip:alice@example.com");
  // Lies above 2147483647, so an account number kept in a signed 32-bit field would not come back
  // unchanged.
  Dest_SetAccountId(dest.get(), 4000000000u);
  Dest_SetVideoCall(dest.get(), 1);
  Dest_SetInviteTimeout(dest.get(), 3);
  Dest_SetDisplayName(dest.get(), "Alice");
  EXPECT_EQ(dest->extension, "sip:alice@example.com");
  EXPECT_EQ(dest->accountId, 4000000000u);
  EXPECT_TRUE(dest->videoCall);
  EXPECT_EQ(dest->inviteTimeout, 3);
  EXPECT_EQ(dest->displayName, "Alice");

  auto vdo = own(Vdo_GetDefault());
  Vdo_SetWidth(vdo.get(), 1280);
  Vdo_SetNoCameraImgPath(vdo.get(), nullptr);
  EXPECT_TRUE(vdo->width.isSet);
  EXPECT_EQ(vdo->width.value, 1280);
  // A null path raises the flag like any other, while height, which was not touched, stays unset.
  EXPECT_TRUE(vdo->noCameraImgPath.isSet);
  EXPECT_FALSE(vdo->height.isSet);

  auto subscr = own(Subscr_GetBLF());
  Subscr_SetExtension(subscr.get(), "101");
  Subscr_SetEventType(subscr.get(), "presence");
  Subscr_SetExpireTime(subscr.get(), 60);
  Subscr_SetBody(subscr.get(), nullptr);
  EXPECT_EQ(subscr->extension, "101");
  EXPECT_EQ(subscr->eventType, "presence");
  // The setters work on single fields: a new event type leaves the MIME subtype from the BLF
  // preset in place.
  EXPECT_EQ(subscr->mimeSubtype, "dialog-info+xml");
  EXPECT_EQ(subscr->expireTime, 60);

  auto msg = own(Msg_GetDefault());
  Msg_SetBody(msg.get(), "hi");
  Msg_SetContentType(msg.get(), "text/plain");
  Msg_SetAccountId(msg.get(), 2);
  EXPECT_EQ(msg->body, "hi");
  EXPECT_EQ(msg->contentType, "text/plain");
  EXPECT_EQ(msg->accountId, 2u);
}

TEST(NullRecordTest, EverySetterKindIgnoresANullRecord) {
  // Takes at least one function of every kind: text, number, flag, list, map and enum.
  Ini_SetBrandName(nullptr, "x");
  Ini_SetLogLevelFile(nullptr, 1);
  Ini_SetTlsVerifyServer(nullptr, 1);
  Ini_SetCopyStrings(nullptr, 1);
  Ini_AddDnsServer(nullptr, "8.8.8.8");
  Acc_SetSipServer(nullptr, "x");
  Acc_SetExpireTime(nullptr, 1);
  Acc_SetTranspProtocol(nullptr, 1);
  // The value is out of range too, so the path that refuses it has to cope with the null record as
  // well.
  Acc_SetTranspProtocol(nullptr, 9);
  Acc_AddXHeader(nullptr, "X-Foo", "1");
  Acc_AddAudioCodec(nullptr, 65);
  Acc_ResetVideoCodecs(nullptr);
  Acc_SetInviteWithoutOffer(nullptr, 1);
  Dest_SetExtension(nullptr, "x");
  Dest_AddXHeader(nullptr, "X-Foo", "1");
  Vdo_SetBitrate(nullptr, 1);
  Subscr_SetEventType(nullptr, "x");
  Msg_SetBody(nullptr, "x");
  // Nothing is left to compare: getting here without a crash is the result.
  SUCCEED();
}

}  // namespace
}  // namespace Velto
