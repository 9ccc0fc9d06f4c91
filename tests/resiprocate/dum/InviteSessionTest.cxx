#include "dum/InviteSession.hxx"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "resiprocate/dum/InviteFixture.hxx"

namespace resip {
namespace {

using test::audioSdp;
using test::InviteFixture;

// One place of offer and answer in a call with SIPp: the scenario checks
// what this dialog layer puts on the wire, the recorder what it reports.
struct OfferAnswerCase {
  const char* name;
  const char* scenario;
  // This side sends the INVITE (SIPp answers); else SIPp calls.
  bool weCall;
  bool withOffer;
  // Reliable provisionals on (both roles' mode Supported).
  bool reliable;
  // This side's part once the call is under way.
  std::function<void(InviteFixture&)> play;
  std::vector<std::string> expected;
};

class OfferAnswerTest : public ::testing::TestWithParam<OfferAnswerCase>, public InviteFixture {};

void acceptOffer(InviteFixture& f) {
  ASSERT_TRUE(f.waitFor("offer"));
  f.mRecorder.server->accept();
}

void hangUpWhenConnected(InviteFixture& f) {
  ASSERT_TRUE(f.waitFor("connected"));
  f.mRecorder.session->end();
}

const OfferAnswerCase kCases[] = {
    // --- SIPp calls ---
    {"OfferInInviteAnswerIn200",
     "caller_offer.xml",
     false,
     true,
     false,
     acceptOffer,
     {"newServer(offer)", "offer", "connectedServer", "confirmed", "terminated"}},
    {"OfferIn200AnswerInAck",
     "caller_no_offer.xml",
     false,
     false,
     false,
     [](InviteFixture& f) {
       ASSERT_TRUE(f.waitFor("offerRequired"));
       f.mRecorder.server->accept();
     },
     {"newServer", "offerRequired", "answer", "connectedServer", "confirmed", "terminated"}},
    {"AnswerInReliable183",
     "caller_100rel.xml",
     false,
     true,
     true,
     [](InviteFixture& f) {
       ASSERT_TRUE(f.waitFor("offer"));
       f.mRecorder.server->provisional(183, true);
       f.mRecorder.server->accept();  // waits for the PRACK
     },
     {"newServer(offer)", "offer", "prack", "connectedServer", "confirmed", "terminated"}},
    {"UpdateBeforeAnswer",
     "caller_update.xml",
     false,
     true,
     true,
     [](InviteFixture& f) {
       ASSERT_TRUE(f.waitFor("offer"));
       f.mRecorder.server->provisional(183, true);
       ASSERT_TRUE(f.waitFor("offer", 2));
       f.mRecorder.server->accept();
     },
     {"newServer(offer)", "offer", "prack", "offer", "connectedServer", "confirmed", "terminated"}},
    {"ReinviteHoldAndResume",
     "caller_hold.xml",
     false,
     true,
     false,
     acceptOffer,
     {"confirmed", "offer", "ack", "offer", "ack", "terminated"}},
    {"ReinviteWithoutOffer",
     "caller_reinvite_no_offer.xml",
     false,
     true,
     false,
     acceptOffer,
     {"confirmed", "offerRequired", "answer", "terminated"}},
    // --- This side calls ---
    {"OurOfferAnswerIn200",
     "callee_offer.xml",
     true,
     true,
     false,
     hangUpWhenConnected,
     {"newClient(offer)", "provisional", "answer", "connected", "terminated"}},
    {"OurInviteWithoutOffer",
     "callee_no_offer.xml",
     true,
     false,
     false,
     hangUpWhenConnected,
     {"newClient", "offer", "connected", "terminated"}},
    {"OurOfferAnsweredIn183WithPrack",
     "callee_100rel.xml",
     true,
     true,
     true,
     hangUpWhenConnected,
     {"newClient(offer)", "provisional", "earlyMedia", "connected", "terminated"}},
    {"OurUpdateBeforeAnswer",
     "callee_update.xml",
     true,
     true,
     true,
     [](InviteFixture& f) {
       ASSERT_TRUE(f.waitFor("earlyMedia"));
       f.mRecorder.client->provideOffer(*audioSdp("sendonly", 2));
       hangUpWhenConnected(f);
     },
     {"provisional", "earlyMedia", "answer", "connected", "terminated"}},
    {"OurHoldAndResume",
     "callee_hold.xml",
     true,
     true,
     false,
     [](InviteFixture& f) {
       ASSERT_TRUE(f.waitFor("connected"));
       f.mRecorder.session->provideOffer(*audioSdp("sendonly", 2));
       ASSERT_TRUE(f.waitFor("answer", 2));
       f.mRecorder.session->provideOffer(*audioSdp("sendrecv", 3));
       ASSERT_TRUE(f.waitFor("answer", 3));
       f.mRecorder.session->end();
     },
     {"answer", "connected", "answer", "answer", "terminated"}},
    {"OurReinviteWithoutOffer",
     "callee_reinvite_no_offer.xml",
     true,
     true,
     false,
     [](InviteFixture& f) {
       ASSERT_TRUE(f.waitFor("connected"));
       f.mRecorder.session->requestOffer();
       ASSERT_TRUE(f.waitFor("offer"));
       f.mRecorder.session->end();
     },
     {"connected", "offer", "terminated"}},
};

TEST_P(OfferAnswerTest, CallsWithSipp) {
  const OfferAnswerCase& c = GetParam();
  if (c.reliable) {
    mHarness.master()->setUasReliableProvisionalMode(MasterProfile::Supported);
    mHarness.master()->setUacReliableProvisionalMode(MasterProfile::Supported);
  }
  auto sipp = c.weCall ? sippAnswers(c.scenario) : sippCalls(c.scenario);
  ASSERT_TRUE(sipp);
  if (c.weCall) {
    call(sipp.port, c.withOffer);
  }
  c.play(*this);
  EXPECT_TRUE(waitFor("terminated")) << mRecorder.names();
  EXPECT_TRUE(peerPassed(sipp)) << mRecorder.names();
  EXPECT_TRUE(test::inOrder(mRecorder, c.expected)) << mRecorder.names();
}

INSTANTIATE_TEST_SUITE_P(Positions, OfferAnswerTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace resip
