/*
 * Pins down what the profiles do with their inputs: the defaults a new master profile takes, how
 * mode numbers outside their range are folded back, and when an INVITE is answered without the
 * user. The auto-answer test parses a real SIP message built from each row's headers and hands it
 * to a fresh profile, so the outcome depends on that row's headers and two switches alone.
 */
#include "recon/ConversationProfile.hxx"

#include <stdlib.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "recon/UserAgentMasterProfile.hxx"
#include "stack/SipMessage.hxx"

namespace recon {
namespace {

TEST(UserAgentMasterProfileTest, DefaultsFollowHome) {
  const char* saved = getenv("HOME");
  // Copied into a string because the pointer from getenv may no longer be valid once setenv
  // changes the variable.
  const std::string home = saved != nullptr ? saved : "";
  setenv("HOME", "/home/x", 1);
  UserAgentMasterProfile profile;
  // HOME is put back before the expectations run, so certPath must have been fixed while the
  // profile was constructed.
  setenv("HOME", home.c_str(), 1);
  EXPECT_EQ(profile.certPath, "/home/x/.sipCerts/");
  EXPECT_EQ(profile.rtpPortRangeMin, 16384);
  EXPECT_EQ(profile.rtpPortRangeMax, 17385);
  EXPECT_EQ(profile.subscriptionRetryInterval, 60);
  EXPECT_TRUE(profile.dnsSrvEnabled);
  EXPECT_TRUE(profile.serverAuthEnabled);
  EXPECT_FALSE(profile.statisticsManagerEnabled);
}

TEST(ConversationProfileTest, ModesOutsideTheirRangeFallBack) {
  ConversationProfile profile(std::make_shared<UserAgentMasterProfile>());
  // The two setters have different ranges: 3 is kept as a video mode but turns secure media into
  // 0, while 7 becomes 1 for video and 0 for secure media.
  const struct {
    uint8_t given;
    int32_t video;
    int32_t secure;
  } cases[] = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 0}, {7, 1, 0}};
  for (const auto& c : cases) {
    profile.setUpgradeToVideoMode(c.given);
    profile.setSecureMediaMode(c.given);
    // The cast makes a failure print a number, since a uint8_t would be streamed as a character.
    EXPECT_EQ(profile.upgradeToVideoMode(), c.video) << int(c.given);
    EXPECT_EQ(profile.secureMediaMode(), c.secure) << int(c.given);
  }
  profile.setSecureMediaMode(1);
  EXPECT_TRUE(profile.isSecureMediaSdes());
  EXPECT_FALSE(profile.isSecureMediaDtls());
  EXPECT_TRUE(profile.isSecureMediaEnabled());
}

// Each header passed in must end with its own CRLF, because Content-Length follows directly; an
// empty string adds none.
std::unique_ptr<resip::SipMessage> inviteWith(const std::string& headers) {
  const std::string text =
      "INVITE sip:alice@127.0.0.1 SIP/2.0\r\n"
      "Via: SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bK1\r\n"
      "To: <sip:alice@127.0.0.1>\r\nFrom: <sip:bob@127.0.0.1>;tag=1\r\n"
      "Call-ID: auto\r\nCSeq: 1 INVITE\r\nMax-Forwards: 70\r\n" +
      headers + "Content-Length: 0\r\n\r\n";
  return resip::SipMessage::make(resip::Data(text));
}

TEST(ConversationProfileTest, AutoAnswerFollowsTheHeadersAndSwitches) {
  // In the first row Answer-Mode is Auto and its switch is on, yet the answer is no: the priority
  // header, whose switch is off, has already settled it. Answer-Mode set to Manual does not settle
  // it, so answer-after=0 in Call-Info still leads to a yes.
  const struct {
    const char* name;
    const char* headers;
    bool plain;
    bool priority;
    bool autoAnswer;
    bool required;
  } cases[] = {
      {"priority header decides alone", "Priv-Answer-Mode: Auto\r\nAnswer-Mode: Auto\r\n", true,
       false, false, false},
      {"priority header with its switch", "Priv-Answer-Mode: Auto\r\n", false, true, true, false},
      {"required reported", "Answer-Mode: Auto;required\r\n", true, false, true, true},
      {"plain switch off", "Answer-Mode: Auto\r\n", false, true, false, false},
      {"lower case does not count", "Answer-Mode: auto\r\n", true, true, false, false},
      {"manual falls through to Call-Info",
       "Answer-Mode: Manual\r\nCall-Info: <http://x>;answer-after=0\r\n", true, false, true, false},
      {"answer-after 0", "Call-Info: <http://x>;answer-after=0\r\n", true, false, true, false},
      {"answer-after 0 without switch", "Call-Info: <http://x>;answer-after=0\r\n", false, true,
       false, false},
      {"answer-after 5", "Call-Info: <http://x>;answer-after=5\r\n", true, true, false, false},
      {"no header", "", true, true, false, false},
  };
  for (const auto& c : cases) {
    ConversationProfile profile(std::make_shared<UserAgentMasterProfile>());
    profile.allowAutoAnswer = c.plain;
    profile.allowPriorityAutoAnswer = c.priority;
    const std::unique_ptr<resip::SipMessage> invite = inviteWith(c.headers);
    ASSERT_NE(invite, nullptr) << c.name;
    // Starts as the opposite of the expected value, so the check passes only if the call writes
    // the flag, even when it declines to answer.
    bool required = !c.required;
    EXPECT_EQ(profile.shouldAutoAnswer(*invite, &required), c.autoAnswer) << c.name;
    EXPECT_EQ(required, c.required) << c.name;
  }
}

}  // namespace
}  // namespace recon
