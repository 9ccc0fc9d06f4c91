/*
 * Pins down how SdpCandidate and SdpCandidatePair compare, copy, print and change state. Two
 * notions of sameness run through the tests: equality looks at extension attributes and the in-use
 * flag, while operator< skips both, so a std::set can treat unequal candidates as one. The pair
 * tests carry that ordering over to pairs, whose own order also depends on the check state.
 */
#include "sdpcontainer/SdpCandidate.hxx"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "resiprocate/sdpcontainer/SdpTestText.hxx"
#include "sdpcontainer/SdpCandidatePair.hxx"

using sdpcontainer::SdpCandidate;
using sdpcontainer::SdpCandidatePair;

namespace {

using sdptest::dump;

// Foundation, component id, transport and type are fixed here, so two results differ only in
// priority, address or port, and a comparison in a test can be traced to one of those.
SdpCandidate hostCandidate(uint64_t priority, const char* addr = "192.0.2.1",
                           uint32_t port = 5000) {
  return SdpCandidate("1", 1, SdpCandidate::CANDIDATE_TRANSPORT_TYPE_UDP, priority, addr, port,
                      SdpCandidate::CANDIDATE_TYPE_HOST);
}

// A result of 0 means no match. Plain "tcp" gives 0 as well, because only its variants such as
// "tcp-act" are known, and a trailing space is enough to miss.
TEST(SdpCandidateTest, KeywordLookupsMatchWholeTextIgnoringCase) {
  struct Case {
    const char* text;
    int transport;
    int type;
  } cases[] = {
      {"udp", 1, 0},   {"UDP", 1, 0},     {"Udp", 1, 0},      {"udp ", 0, 0},   {"ud", 0, 0},
      {"tcp", 0, 0},   {"TCP-ACT", 3, 0}, {"tls-pass", 7, 0}, {"host", 0, 1},   {"HoSt", 0, 1},
      {"relay", 0, 4}, {"prflx", 0, 3},   {"", 0, 0},         {"srflx ", 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.transport, SdpCandidate::getCandidateTransportTypeFromString(c.text)) << c.text;
    EXPECT_EQ(c.type, SdpCandidate::getCandidateTypeFromString(c.text)) << c.text;
  }
}

TEST(SdpCandidateTest, DefaultCandidateDumps) {
  EXPECT_EQ(
      "SdpCandidate: foundation=, id=0, transport=NONE, priority=0, addr=, port=0, type=NONE, "
      "relatedAddr=, relatedPort=0, inUse=0\n",
      dump(SdpCandidate()));
  SdpCandidate relay("4", 2, SdpCandidate::CANDIDATE_TRANSPORT_TYPE_UDP, 7, "203.0.113.9", 3478,
                     SdpCandidate::CANDIDATE_TYPE_RELAY, "10.0.0.1", 5000, true);
  // Extensions print as name=value between relatedPort and inUse; the default candidate above has
  // none, so nothing appears there.
  relay.addExtensionAttribute("generation", "0");
  EXPECT_EQ(
      "SdpCandidate: foundation=4, id=2, transport=UDP, priority=7, addr=203.0.113.9, "
      "port=3478, type=RELAY, relatedAddr=10.0.0.1, relatedPort=5000, generation=0, inUse=1\n",
      dump(relay));
}

TEST(SdpCandidateTest, ExtensionsAndInUseCountForEqualityButNotForOrdering) {
  SdpCandidate plain = hostCandidate(100);
  SdpCandidate extended = hostCandidate(100);
  extended.addExtensionAttribute("generation", "0");
  EXPECT_NE(plain, extended);
  EXPECT_FALSE(plain < extended);
  EXPECT_FALSE(extended < plain);

  std::set<SdpCandidate> set{plain};
  // The set finds neither candidate less than the other, so the insert is dropped and the first
  // one, without extensions, stays.
  set.insert(extended);
  ASSERT_EQ(1u, set.size());
  EXPECT_TRUE(set.begin()->getExtensionAttributes().empty());
}

TEST(SdpCandidateTest, OrdersByPriorityThenFixedFields) {
  // The larger priority sorts first, so iterating a set starts with the preferred candidate. The
  // lines below keep the priority equal to reach the later fields.
  EXPECT_TRUE(hostCandidate(200) < hostCandidate(100));
  EXPECT_TRUE(hostCandidate(100, "192.0.2.1") < hostCandidate(100, "192.0.2.10"));
  EXPECT_TRUE(hostCandidate(100, "192.0.2.1", 5000) < hostCandidate(100, "192.0.2.1", 5002));
  SdpCandidate rtcp = hostCandidate(100);
  rtcp.setId(2);
  EXPECT_TRUE(hostCandidate(100) < rtcp);
}

// Generation, ufrag and network id are skipped by copy and assignment alike. A copy starts with
// them at their defaults, an assignment leaves the target's own values in place, and equality
// ignores them, which is why both results still equal the source.
TEST(SdpCandidateTest, ParseOnlyFieldsAreNotCopied) {
  SdpCandidate parsed = hostCandidate(100);
  parsed.setGeneration(3);
  parsed.setUfrag("frag");
  parsed.setNetworkId("2");

  SdpCandidate copy(parsed);
  EXPECT_EQ(parsed, copy);
  EXPECT_EQ(0u, copy.getGeneration());
  EXPECT_TRUE(copy.getUfrag().empty());
  EXPECT_TRUE(copy.getNetworkId().empty());

  SdpCandidate target;
  target.setUfrag("own");
  target = parsed;
  EXPECT_EQ("own", target.getUfrag());
  EXPECT_EQ(parsed, target);
}

// The value is 2^32 * min + 2 * max, plus 1 when the offerer's candidate has the higher priority.
// For 100 and 200 that is 2^32 * 100 + 400 with a local offerer, and 401 at the end with a remote
// one. Equal priorities never earn the extra 1.
TEST(SdpCandidatePairTest, PriorityFollowsTheControllingSide) {
  const uint64_t twoTo32 = uint64_t{1} << 32;
  struct Case {
    uint64_t local;
    uint64_t remote;
    SdpCandidatePair::OffererType offerer;
    uint64_t expected;
  } cases[] = {
      {100, 200, SdpCandidatePair::OFFERER_LOCAL, twoTo32 * 100 + 400},
      {100, 200, SdpCandidatePair::OFFERER_REMOTE, twoTo32 * 100 + 401},
      {300, 300, SdpCandidatePair::OFFERER_LOCAL, twoTo32 * 300 + 600},
      {300, 300, SdpCandidatePair::OFFERER_REMOTE, twoTo32 * 300 + 600},
      {2130706431, 1694498815, SdpCandidatePair::OFFERER_LOCAL,
       twoTo32 * 1694498815 + 2 * uint64_t{2130706431} + 1},
  };
  for (const Case& c : cases) {
    SdpCandidatePair pair(hostCandidate(c.local), hostCandidate(c.remote, "198.51.100.2"),
                          c.offerer);
    EXPECT_EQ(c.expected, pair.getPriority()) << c.local << "/" << c.remote;
    EXPECT_EQ(SdpCandidatePair::CHECK_STATE_FROZEN, pair.getCheckState());
  }
}

TEST(SdpCandidatePairTest, CheckStateTransitions) {
  using State = SdpCandidatePair::CheckState;
  const State F = SdpCandidatePair::CHECK_STATE_FROZEN, W = SdpCandidatePair::CHECK_STATE_WAITING,
              I = SdpCandidatePair::CHECK_STATE_INPROGRESS,
              S = SdpCandidatePair::CHECK_STATE_SUCCEEDED, X = SdpCandidatePair::CHECK_STATE_FAILED;
  const State all[] = {F, W, I, S, X};
  // allowed[from][to]
  const bool allowed[5][5] = {
      {false, true, true, false, false},   {false, false, true, false, false},
      {false, false, false, true, true},   {false, false, false, false, false},
      {false, false, false, false, false},
  };
  // Paths that reach each state from FROZEN.
  const std::vector<State> paths[5] = {{}, {W}, {I}, {I, S}, {I, X}};
  for (State from : all) {
    for (State to : all) {
      // Each combination needs a fresh pair, since a state once left cannot be entered again by
      // these transitions.
      SdpCandidatePair pair(hostCandidate(1), hostCandidate(2), SdpCandidatePair::OFFERER_LOCAL);
      for (State step : paths[from]) {
        ASSERT_TRUE(pair.setCheckState(step));
      }
      EXPECT_EQ(allowed[from][to], pair.setCheckState(to)) << from << "->" << to;
      // A refused change must leave the state as it was, not merely return false.
      EXPECT_EQ(allowed[from][to] ? to : from, pair.getCheckState());
    }
  }
}

TEST(SdpCandidatePairTest, OrderingIsStrictWeakAndSetUsable) {
  SdpCandidate local = hostCandidate(100);
  SdpCandidate localTwin = hostCandidate(100);
  localTwin.setInUse(true);  // unequal, yet equivalent for the ordering
  SdpCandidate remoteA = hostCandidate(50, "198.51.100.1");
  SdpCandidate remoteB = hostCandidate(50, "198.51.100.2");

  SdpCandidatePair a(local, remoteA, SdpCandidatePair::OFFERER_LOCAL);
  SdpCandidatePair b(localTwin, remoteB, SdpCandidatePair::OFFERER_LOCAL);
  SdpCandidatePair c(local, remoteB, SdpCandidatePair::OFFERER_LOCAL);
  // Equal priority and state; the twins fall through to the remote candidates.
  EXPECT_TRUE(a < b);
  EXPECT_FALSE(b < a);
  EXPECT_FALSE(b < c);
  EXPECT_FALSE(c < b);
  EXPECT_TRUE(a < c);

  // Same candidates as c, but WAITING sorts after FROZEN, so the set below keeps it as a separate
  // element.
  SdpCandidatePair checked(local, remoteB, SdpCandidatePair::OFFERER_LOCAL);
  checked.setCheckState(SdpCandidatePair::CHECK_STATE_WAITING);
  EXPECT_TRUE(c < checked);

  std::set<SdpCandidatePair> pairs{a, b, c, checked};
  // b and c are equivalent and collapse into one, leaving a, b and checked.
  EXPECT_EQ(3u, pairs.size());
  EXPECT_EQ(&*pairs.begin(), &*pairs.find(a));
}

TEST(SdpCandidatePairTest, Dump) {
  SdpCandidatePair pair(SdpCandidate(), SdpCandidate(), SdpCandidatePair::OFFERER_REMOTE);
  std::ostringstream out;
  out << pair;
  const std::string candidate = "  " + dump(SdpCandidate());
  EXPECT_EQ("SdpCandidatePair:\n  Priority: 0\n  State: FROZEN\n  Offerer: REMOTE\n" + candidate +
                candidate,
            out.str());
}

}  // namespace
