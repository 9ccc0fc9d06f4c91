/*
 * Checks the Sdp session container through its public calls and through the text it prints.
 * Keyword lookups turn strings into enum values, setters and add calls fill a session, and dump()
 * from the test text helper streams it into a string that is compared whole or searched. The copy
 * test also relies on that text: it is taken before the source is destroyed and compared with the
 * copy afterwards. The last test covers foundation numbers, which depend on the earlier calls on
 * the same Sdp.
 */
#include "sdpcontainer/Sdp.hxx"

#include <gtest/gtest.h>

#include <sstream>

#include "resiprocate/sdpcontainer/SdpTestText.hxx"
#include "sdpcontainer/SdpMediaLine.hxx"

using sdpcontainer::Sdp;
using sdpcontainer::SdpMediaLine;

namespace {

using sdptest::dump;

// Returns a raw pointer that the caller has to hand on: the tests pass each one straight to
// addMediaLine and never delete it. The type is set both as enum and as text, and the text is what
// getMediaTypeString is compared with.
SdpMediaLine* mediaLine(const char* type) {
  auto* line = new SdpMediaLine();
  line->setMediaType(SdpMediaLine::getMediaTypeFromString(type), type);
  return line;
}

TEST(SdpTest, KeywordLookups) {
  // The lookups return different enum types, so each lambda casts to int to fit one table; without
  // captures they convert to plain function pointers. An expected 0 means no match: only the whole
  // word counts, in either case, so "C", "CTX" and "CT " all miss while "ct" gives 1.
  struct Case {
    int (*lookup)(const char*);
    const char* text;
    int expected;
  } cases[] = {
      {[](const char* t) { return int(Sdp::getBandwidthTypeFromString(t)); }, "CT", 1},
      {[](const char* t) { return int(Sdp::getBandwidthTypeFromString(t)); }, "ct", 1},
      {[](const char* t) { return int(Sdp::getBandwidthTypeFromString(t)); }, "C", 0},
      {[](const char* t) { return int(Sdp::getBandwidthTypeFromString(t)); }, "CTX", 0},
      {[](const char* t) { return int(Sdp::getBandwidthTypeFromString(t)); }, "CT ", 0},
      {[](const char* t) { return int(Sdp::getBandwidthTypeFromString(t)); }, "tias", 3},
      {[](const char* t) { return int(Sdp::getConferenceTypeFromString(t)); }, "broadcast", 1},
      {[](const char* t) { return int(Sdp::getConferenceTypeFromString(t)); }, "BROADCAST", 1},
      {[](const char* t) { return int(Sdp::getConferenceTypeFromString(t)); }, "h332", 4},
      {[](const char* t) { return int(Sdp::getAddressTypeFromString(t)); }, "ip6", 2},
      {[](const char* t) { return int(Sdp::getAddressTypeFromString(t)); }, "IP", 0},
      {[](const char* t) { return int(Sdp::getGroupSemanticsFromString(t)); }, "FID", 2},
      {[](const char* t) { return int(Sdp::getGroupSemanticsFromString(t)); }, "BUNDLE", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, c.lookup(c.text)) << c.text;
  }
}

TEST(SdpTest, DefaultSessionDump) {
  // The whole text is compared, so a new field or a changed order breaks this test.
  EXPECT_EQ(
      "Sdp:\nSdpVersion: 1\nOrigUserName: ''\nOrigSessionId: 0\nOrigSessionVersion: 0\n"
      "OrigNetType: NONE\nOrigAddressType: NONE\nOrigUnicastAddr: ''\nSessionName: ''\n"
      "SessionInformation: ''\nSessionUri: ''\nCategory: ''\nKeywords: ''\n"
      "ToolNameAndVersion: ''\nConferenceType: NONE\nCharSet: ''\nIcePassiveOnlyMode: 0\n"
      "SessionLanguage: ''\nDescriptionLanguage: ''\nMaximumPacketRate: 0\n",
      dump(Sdp()));
}

TEST(SdpTest, DumpOfListsAndEnumerations) {
  Sdp sdp;
  sdp.setConferenceType(Sdp::getConferenceTypeFromString("broadcast"));
  Sdp::Time time{3034423619u, 3042462419u, {}};
  // Without offsets the printed line ends after the duration; the second repeat prints each of its
  // two offsets, the 0 included.
  time.repeats.push_back({604800, 3600, {}});
  time.repeats.push_back({86400, 7200, {0, 3600}});
  sdp.addTime(time);
  // An NTP time past 2^31 keeps its value.
  sdp.addTimeZone(3034423619ll, -3600);
  sdp.addGroup({Sdp::GROUP_SEMANTICS_FID, {"1", "2"}});
  const std::string text = dump(sdp);
  EXPECT_NE(std::string::npos, text.find("ConferenceType: BROADCAST\n"));
  // One search string spans four lines, so their order and adjacency are checked too.
  EXPECT_NE(std::string::npos,
            text.find("Time: start=3034423619, stop=3042462419\n"
                      "TimeRepeat: interval=604800, duration=3600\n"
                      "TimeRepeat: interval=86400, duration=7200, offset=0, offset=3600\n"
                      "TimeZone: adjustment time=3034423619, offset=-3600\n"));
  EXPECT_NE(std::string::npos, text.find("Group: semantics=FID, idTag=1, idTag=2\n"));
}

TEST(SdpTest, CopyAndAssignmentAreDeep) {
  auto source = std::make_unique<Sdp>();
  source->addMediaLine(mediaLine("audio"));
  source->addMediaLine(mediaLine("video"));
  Sdp copy(*source);
  ASSERT_EQ(2u, copy.getMediaLines().size());
  EXPECT_NE(source->getMediaLines().front(), copy.getMediaLines().front());
  const std::string before = dump(*source);
  // Destroying the source first means a copy that shared its media lines would now read freed
  // objects.
  source.reset();
  EXPECT_EQ(before, dump(copy));
  EXPECT_EQ("video", copy.getMediaLines().back()->getMediaTypeString());

  Sdp target;
  for (const char* type : {"audio", "video", "text"}) {
    target.addMediaLine(mediaLine(type));
  }
  Sdp one;
  one.addMediaLine(mediaLine("message"));
  // Three lines are replaced by one; a size of 4 would mean that assignment appended.
  target = one;
  ASSERT_EQ(1u, target.getMediaLines().size());
  EXPECT_EQ("message", target.getMediaLines().front()->getMediaTypeString());
  Sdp& alias = target;
  // A self-assignment: clearing the list before copying from it would leave 0 lines instead of 1.
  target = alias;
  EXPECT_EQ(1u, target.getMediaLines().size());

  target.clearMediaLines();
  target.clearMediaLines();
  EXPECT_TRUE(target.getMediaLines().empty());
}

TEST(SdpTest, FoundationsAreHandedOutOncePerTriple) {
  Sdp sdp;
  // A null third argument counts as the empty string, and a repeated triple gets its old number
  // back. Addresses are compared as text, so FE80::1 and fe80::1 get 3 and 4.
  EXPECT_EQ("1", sdp.findOrAddFoundation(1, "192.0.2.1", ""));
  EXPECT_EQ("1", sdp.findOrAddFoundation(1, "192.0.2.1", nullptr));
  EXPECT_EQ("2", sdp.findOrAddFoundation(2, "192.0.2.1", ""));
  EXPECT_EQ("2", sdp.findOrAddFoundation(2, "192.0.2.1", ""));
  EXPECT_EQ("3", sdp.findOrAddFoundation(1, "FE80::1", ""));
  EXPECT_EQ("4", sdp.findOrAddFoundation(1, "fe80::1", ""));
}

}  // namespace
