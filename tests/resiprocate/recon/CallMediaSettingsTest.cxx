/*
 * Checks the media settings of a call as plain data, with no call or network behind them. Two
 * table tests fill the fields directly and read back the SDP transport profile and the codec
 * filter's verdict. The third copies an account's profile into the settings, then applies the
 * profile a second time to the same object, which shows what is replaced and what stays.
 */
#include "recon/CallMediaSettings.hxx"

#include <gtest/gtest.h>

#include <memory>

#include "dum/Profile.hxx"
#include "recon/ConversationProfile.hxx"

namespace recon {
namespace {

// Avpf adds the final F, secureMedia the S before AVP, and secure media without SDES the UDP/TLS
// prefix: true, true, false gives UDP/TLS/RTP/SAVPF.
TEST(CallMediaSettingsTest, TransportProfileFollowsAvpfAndSecureMedia) {
  const struct {
    bool avpf, secureMedia, sdes;
    const char* profile;
  } cases[] = {
      {false, false, false, "RTP/AVP"},         {false, true, true, "RTP/SAVP"},
      {false, true, false, "UDP/TLS/RTP/SAVP"}, {true, false, false, "RTP/AVPF"},
      {true, true, true, "RTP/SAVPF"},          {true, true, false, "UDP/TLS/RTP/SAVPF"},
  };
  for (const auto& c : cases) {
    CallMediaSettings settings;
    settings.avpf = c.avpf;
    settings.secureMedia = c.secureMedia;
    settings.sdesSrtp = c.sdes;
    EXPECT_STREQ(settings.sdpTransportProfile(), c.profile);
  }
}

TEST(CallMediaSettingsTest, CodecsOutsideTheAccountsListAreFiltered) {
  const struct {
    const char* letters;
    const char* codec;
    bool audio;
    // What filterCodecs must return: true means the codec is to be dropped.
    bool removed;
  } cases[] = {
      {"", "opus", true, false},    // no list: nothing removed
      {"AF", "OPUS", true, false},  // names match ignoring case
      {"AF", "PCMA", true, true},
      {"BG", "isac", true, false},
      {"P", "h264", false, false},
      {"P", "VP8", false, true},
      {"Z", "_x", true, true},       // an unknown letter matches no
                                     // codec
      {"AF", "opus", false, false},  // the video list is empty
      {"H", "telephone-even", true, true},
  };
  for (const auto& c : cases) {
    CallMediaSettings settings;
    (c.audio ? settings.audioCodecs : settings.videoCodecs) = c.letters;
    // The values go into the failure message, since the loop gives no other hint of the case.
    EXPECT_EQ(settings.filterCodecs(c.codec, c.audio), c.removed) << c.letters << " " << c.codec;
  }
}

TEST(CallMediaSettingsTest, TheAccountsSettingsAreTaken) {
  auto profile = std::make_shared<ConversationProfile>(std::make_shared<resip::Profile>());
  profile->setSecureMediaMode(ConversationProfile::Sdes);
  profile->setUpgradeToVideoMode(3);
  profile->stunServer = "stun.example";
  profile->turnServer = "turn.example";
  profile->turnUser = "u";
  profile->turnPassword = "p";
  profile->iceEnabled = true;
  profile->audioCodecs = {'A', 'F'};
  profile->videoCodecs = {'Q'};
  profile->preferredLocalIp = "10.1.2.3";
  CallMediaSettings settings;
  settings.applyConversationProfile(profile);
  EXPECT_EQ(settings.profile, profile);
  EXPECT_TRUE(settings.sdesSrtp && settings.secureMedia && !settings.dtlsSrtp);
  EXPECT_EQ(settings.upgradeToVideoMode, 3u);
  EXPECT_EQ(settings.iceServer, "turn:turn.example");  // TURN before STUN
  EXPECT_TRUE(settings.useTurn);
  EXPECT_FALSE(settings.useStun);
  EXPECT_EQ(settings.turnUser, "u");
  EXPECT_EQ(settings.turnPassword, "p");
  EXPECT_TRUE(settings.iceEnabled && settings.rtcpMux);
  EXPECT_EQ(settings.audioCodecs, "AF");
  EXPECT_EQ(settings.videoCodecs, "Q");
  EXPECT_EQ(settings.preferredLocalIp, "10.1.2.3");
  // SDES keys: base64 of 30 random bytes, new each time.
  EXPECT_EQ(settings.sdesKey1.size(), 40u);
  // 30 bytes are ten groups of three and give 40 base64 characters, so there is no padding.
  EXPECT_EQ(settings.sdesKey2.size(), 40u);
  EXPECT_NE(settings.sdesKey1, settings.sdesKey2);
  const resip::Data firstKey = settings.sdesKey1;
  // Without a TURN server the second pass falls back to STUN. The keys are compared with a copy
  // taken before, because the call overwrites them.
  profile->turnServer.clear();
  settings.applyConversationProfile(profile);
  EXPECT_NE(settings.sdesKey1, firstKey);
  EXPECT_EQ(settings.iceServer, "stun:stun.example");
  EXPECT_TRUE(settings.useStun && settings.useTurn);  // set, never cleared
}

}  // namespace
}  // namespace recon
