/*
 * Checks how settings resolve between a UserProfile and the MasterProfile beneath it, and how the
 * lists and lookups of both treat their input. Two tests put an account on a shared master and
 * watch reads move between the two layers; the others use one profile by itself. Nothing goes over
 * a network: setters are called and getters read back. Steps within a test build on the state left
 * by earlier ones, so their order matters.
 */
#include "dum/Profile.hxx"

#include <gtest/gtest.h>

#include "dum/MasterProfile.hxx"
#include "dum/UserProfile.hxx"

namespace resip {
namespace {

TEST(ProfileTest, SettingsFallThroughToTheBaseUntilSetOrAfterUnset) {
  auto master = std::make_shared<MasterProfile>();
  UserProfile account(master);
  EXPECT_EQ(account.getDefaultRegistrationTime(), 3600u);
  EXPECT_FALSE(account.hasOutboundProxy());

  // The master changes after the account was built, so 600 shows that the account looks the value
  // up on each read and holds no copy from construction.
  master->setDefaultRegistrationTime(600);
  master->setOutboundProxy(Uri(Data("sip:proxy.test")));
  master->setUserAgent("Velto");
  EXPECT_EQ(account.getDefaultRegistrationTime(), 600u);
  EXPECT_EQ(account.getOutboundProxy().host(), "proxy.test");
  EXPECT_EQ(account.getUserAgent(), "Velto");

  // Zero counts as a set value. If it were taken for "not set", the account would report the
  // master's 600 here.
  account.setDefaultRegistrationTime(0);
  account.setOutboundProxy(Uri(Data("sip:own.test")));
  EXPECT_EQ(account.getDefaultRegistrationTime(), 0u);
  EXPECT_EQ(account.getOutboundProxy().host(), "own.test");
  EXPECT_EQ(master->getDefaultRegistrationTime(), 600u);

  // Unsetting uncovers what the master holds now, 600, and not the 3600 seen before anything was
  // set.
  account.unsetOutboundProxy();
  account.unsetDefaultRegistrationTime();
  EXPECT_EQ(account.getOutboundProxy().host(), "proxy.test");
  EXPECT_EQ(account.getDefaultRegistrationTime(), 600u);
}

TEST(ProfileTest, AddingACapabilityKeepsTheInheritedOnes) {
  auto master = std::make_shared<MasterProfile>();
  UserProfile account(master);
  EXPECT_TRUE(account.isAdvertisedCapability(Headers::Allow));
  EXPECT_FALSE(account.isAdvertisedCapability(Headers::Accept));
  // The account's first own entry must start from the inherited set, or Allow would vanish; the
  // master must not gain Accept through it.
  account.addAdvertisedCapability(Headers::Accept);
  EXPECT_TRUE(account.isAdvertisedCapability(Headers::Allow));
  EXPECT_TRUE(account.isAdvertisedCapability(Headers::Accept));
  EXPECT_FALSE(master->isAdvertisedCapability(Headers::Accept));
  // Clearing leaves the account an empty set of its own. It differs from unsetting: the master's
  // Allow does not show through again.
  account.clearAdvertisedCapabilities();
  EXPECT_FALSE(account.isAdvertisedCapability(Headers::Allow));
}

TEST(UserProfileTest, TheCredentialOfTheRealmElseTheFirstElseNone) {
  UserProfile profile;
  EXPECT_TRUE(profile.getDigestCredential("127.0.0.1").user.empty());
  profile.setDigestCredential("127.0.0.1:5060", "first", "1");
  profile.setDigestCredential("other", "second", "2");
  EXPECT_EQ(profile.getDigestCredential("127.0.0.1").user, "first");
  EXPECT_EQ(profile.getDigestCredential("other").user, "second");
  // Setting a known realm again replaces its user.
  profile.setDigestCredential("other", "changed", "3");
  EXPECT_EQ(profile.getDigestCredential("other").user, "changed");
}

TEST(UserProfileTest, ListsAppendInNameOrderAndUnsafeContactParametersAreRefused) {
  UserProfile profile;
  profile.setExtraHeaders({{"X-B", "2"}, {"X-A", "1"}});
  // A second call adds to the list, giving 2 + 1 = 3 entries.
  profile.setExtraHeaders({{"X-C", "3"}});
  ASSERT_EQ(profile.getExtraHeaders().size(), 3u);
  EXPECT_EQ(profile.getExtraHeaders()[0].first, "X-A");
  EXPECT_EQ(profile.getExtraHeaders()[2].first, "X-C");
  profile.clearExtraHeaders();
  EXPECT_TRUE(profile.getExtraHeaders().empty());

  // Two of five survive. A space breaks the name, ">" would close the contact's angle brackets,
  // and ";" would begin another parameter. The last value is kept character for character, with
  // %41 left undecoded.
  profile.setContactUriParams(
      {{"line", "1"}, {"bad name", "1"}, {"x", "a>b"}, {"y", "a;z=1"}, {"z", "%41[x]:+$"}});
  ASSERT_EQ(profile.getContactUriParams().size(), 2u);
  EXPECT_EQ(profile.getContactUriParams()[0].first, "line");
  EXPECT_EQ(profile.getContactUriParams()[1].second, "%41[x]:+$");
}

TEST(MasterProfileTest, SupportsTheBasicsAndReportsUnsupportedOptions) {
  MasterProfile master;
  EXPECT_TRUE(master.isMethodSupported(INVITE));
  EXPECT_FALSE(master.isMethodSupported(SUBSCRIBE));
  // Types match without regard to case but are kept per method: SDP for INVITE says nothing about
  // NOTIFY.
  EXPECT_TRUE(master.isMimeTypeSupported(INVITE, Mime("application", "SDP")));
  EXPECT_FALSE(master.isMimeTypeSupported(NOTIFY, Mime("application", "sdp")));
  master.addSupportedMimeType(NOTIFY, Mime("application", "pidf+xml"));
  EXPECT_TRUE(master.isMimeTypeSupported(NOTIFY, Mime("application", "pidf+xml")));
  EXPECT_TRUE(master.isSchemeSupported("SIPS"));
  EXPECT_FALSE(master.isSchemeSupported("http"));
  EXPECT_TRUE(master.isContentEncodingSupported("identity"));
  EXPECT_FALSE(master.isContentEncodingSupported("gzip"));
  master.addSupportedOptionTag("replaces");
  EXPECT_TRUE(master.isOptionTagSupported("Replaces"));
}

}  // namespace
}  // namespace resip
