#include "dum/InviteSession.hxx"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "resiprocate/dum/InviteFixture.hxx"
#include "resiprocate/stack/LoopbackPeer.hxx"
#include "stack/DtmfPayloadContents.hxx"
#include "stack/PlainContents.hxx"

namespace resip {
namespace {

using test::audioSdp;
using test::InviteFixture;
using test::LoopbackPeer;

// One place of offer and answer in a call with SIPp: the scenario checks
// what this dialog layer puts on the wire, the recorder what it reports.
using test::kSippCalls;
using test::kWeCall;

enum Body { kOffer, kNoOffer };
// Reliable provisionals on (both roles' mode Supported), or off.
enum Provisionals { kUnreliable, kReliable };

struct OfferAnswerCase {
  const char* name;
  const char* scenario;
  test::Caller caller;
  // What our INVITE carries (when we call).
  Body body;
  Provisionals provisionals;
  // This side's part once the call is under way.
  std::function<void(InviteFixture&)> play;
  std::vector<std::string> expected;
};

class OfferAnswerTest : public ::testing::TestWithParam<OfferAnswerCase>, public InviteFixture {};

void acceptOffer(InviteFixture& f) {
  f.acceptOffer();
}

void hangUpWhenConnected(InviteFixture& f) {
  f.hangUpWhenConnected();
}

// The early media report carries the peer's answer from the unreliable 183.
void hangUpAfterEarlyMedia(InviteFixture& f) {
  ASSERT_TRUE(f.waitFor("connected"));
  for (const test::Event& event : f.mRecorder.all()) {
    if (event.name == "earlyMedia") {
      EXPECT_NE(event.body.find("m=audio 6000 RTP/AVP 0"), std::string::npos) << event.body;
    }
  }
  f.mRecorder.session->end();
}

const OfferAnswerCase kCases[] = {
    // --- SIPp calls ---
    {"OfferInInviteAnswerIn200",
     "caller_offer.xml",
     kSippCalls,
     kOffer,
     kUnreliable,
     acceptOffer,
     {"newServer(offer)", "offer", "connectedServer", "confirmed", "terminated"}},
    {"OfferIn200AnswerInAck",
     "caller_no_offer.xml",
     kSippCalls,
     kNoOffer,
     kUnreliable,
     [](InviteFixture& f) {
       ASSERT_TRUE(f.waitFor("offerRequired"));
       f.mRecorder.server->accept();
     },
     {"newServer", "offerRequired", "answer", "connectedServer", "confirmed", "terminated"}},
    {"AnswerInReliable183",
     "caller_100rel.xml",
     kSippCalls,
     kOffer,
     kReliable,
     [](InviteFixture& f) {
       ASSERT_TRUE(f.waitFor("offer"));
       f.mRecorder.server->provisional(183, true);
       f.mRecorder.server->accept();  // waits for the PRACK
     },
     {"newServer(offer)", "offer", "prack", "connectedServer", "confirmed", "terminated"}},
    {"UpdateBeforeAnswer",
     "caller_update.xml",
     kSippCalls,
     kOffer,
     kReliable,
     [](InviteFixture& f) {
       ASSERT_TRUE(f.waitFor("offer"));
       f.mRecorder.server->provisional(183, true);
       ASSERT_TRUE(f.waitFor("offer", 2));
       f.mRecorder.server->accept();
     },
     {"newServer(offer)", "offer", "prack", "offer", "connectedServer", "confirmed", "terminated"}},
    {"ReinviteHoldAndResume",
     "caller_hold.xml",
     kSippCalls,
     kOffer,
     kUnreliable,
     acceptOffer,
     {"confirmed", "offer", "ack", "offer", "ack", "terminated"}},
    {"ReinviteWithoutOffer",
     "caller_reinvite_no_offer.xml",
     kSippCalls,
     kOffer,
     kUnreliable,
     acceptOffer,
     {"confirmed", "offerRequired", "answer", "terminated"}},
    // Our offer waits for the ACK of our 200; a re-INVITE of the peer
    // meanwhile gets 491, and the offer goes out after the ACK.
    {"PeerReinviteMeetsOurWaitingOffer",
     "caller_reinvite_meets_queued_offer.xml",
     kSippCalls,
     kOffer,
     kUnreliable,
     [](InviteFixture& f) {
       acceptOffer(f);
       ASSERT_TRUE(f.waitFor("offer", 2));
       f.mRecorder.session->provideOffer(*audioSdp("sendonly", 5));
     },
     {"confirmed", "offer", "ack", "answer", "terminated"}},
    // --- This side calls ---
    {"OurOfferAnswerIn200",
     "callee_offer.xml",
     kWeCall,
     kOffer,
     kUnreliable,
     hangUpWhenConnected,
     {"newClient(offer)", "provisional", "answer", "connected", "terminated"}},
    {"OurInviteWithoutOffer",
     "callee_no_offer.xml",
     kWeCall,
     kNoOffer,
     kUnreliable,
     hangUpWhenConnected,
     {"newClient", "offer", "connected", "terminated"}},
    {"OurOfferAnsweredIn183WithPrack",
     "callee_100rel.xml",
     kWeCall,
     kOffer,
     kReliable,
     hangUpWhenConnected,
     {"newClient(offer)", "provisional", "earlyMedia", "connected", "terminated"}},
    // RFC 3261 section 13.2.1: without 100rel the 183's answer is early
    // media only; the 200 repeats it (reported as the answer) or leaves it
    // standing.
    {"OurOfferAnsweredInUnreliable183And200",
     "callee_early_media.xml",
     kWeCall,
     kOffer,
     kUnreliable,
     hangUpAfterEarlyMedia,
     {"newClient(offer)", "provisional", "earlyMedia", "answer", "connected", "terminated"}},
    {"OurOfferAnsweredInUnreliable183Only",
     "callee_early_media_plain_200.xml",
     kWeCall,
     kOffer,
     kUnreliable,
     hangUpAfterEarlyMedia,
     {"newClient(offer)", "provisional", "earlyMedia", "connected", "terminated"}},
    {"OurUpdateBeforeAnswer",
     "callee_update.xml",
     kWeCall,
     kOffer,
     kReliable,
     [](InviteFixture& f) {
       ASSERT_TRUE(f.waitFor("earlyMedia"));
       f.mRecorder.client->provideOffer(*audioSdp("sendonly", 2));
       hangUpWhenConnected(f);
     },
     {"provisional", "earlyMedia", "answer", "connected", "terminated"}},
    {"OurHoldAndResume",
     "callee_hold.xml",
     kWeCall,
     kOffer,
     kUnreliable,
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
     kWeCall,
     kOffer,
     kUnreliable,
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
  if (c.provisionals == kReliable) {
    mHarness.master()->setUasReliableProvisionalMode(MasterProfile::Supported);
    mHarness.master()->setUacReliableProvisionalMode(MasterProfile::Supported);
  }
  auto sipp = c.caller == kWeCall ? sippAnswers(c.scenario) : sippCalls(c.scenario);
  ASSERT_TRUE(sipp);
  if (c.caller == kWeCall) {
    call(sipp.port, c.body == kOffer);
  }
  c.play(*this);
  EXPECT_TRUE(waitFor("terminated")) << mRecorder.names();
  EXPECT_TRUE(peerPassed(sipp)) << mRecorder.names();
  EXPECT_TRUE(test::inOrder(mRecorder, c.expected)) << mRecorder.names();
}

INSTANTIATE_TEST_SUITE_P(Positions, OfferAnswerTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// RFC 3261 section 13.3.1.4: a 2xx that no ACK follows is sent again at
// intervals doubling from T1 up to T2 until 64*T1 have passed; then the call
// ends with BYE. A peer on a raw socket counts what arrives.
TEST(UnacknowledgedAnswerTest, ResentUntil64T1ThenEndedWithBye) {
  InviteFixture callee("alice", 50);
  callee.mRecorder.autoAccept = true;
  LoopbackPeer caller(V4, SOCK_DGRAM);
  ASSERT_TRUE(caller.bound());
  const std::string sdp = audioSdp()->getBodyData().toString();
  const std::string peer = "127.0.0.1:" + std::to_string(caller.port());
  caller.sendTo(callee.mPort,
                "INVITE sip:alice@127.0.0.1:" + std::to_string(callee.mPort) + " SIP/2.0\r\n" +
                    "Via: SIP/2.0/UDP " + peer + ";branch=z9hG4bKnoack1;rport\r\n" +
                    "Max-Forwards: 70\r\nFrom: <sip:bob@127.0.0.1>;tag=noack\r\n" +
                    "To: <sip:alice@127.0.0.1>\r\nCall-ID: no-ack-1\r\nCSeq: 1 INVITE\r\n" +
                    "Contact: <sip:bob@" + peer + ">\r\nContent-Type: application/sdp\r\n" +
                    "Content-Length: " + std::to_string(sdp.size()) + "\r\n\r\n" + sdp);
  size_t answers = 0;
  bool bye = false;
  ASSERT_TRUE(callee.mHarness.runUntil([&] {
    while (!bye && caller.readable()) {
      const std::string bytes = caller.receive();
      answers += bytes.rfind("SIP/2.0 200", 0) == 0 ? 1 : 0;
      bye = bytes.rfind("BYE ", 0) == 0;
    }
    return bye;
  }));
  // Resent after 50, 100, 200, 400, 800 and 1600 ms; the last wait is cut
  // to the 50 ms left of 64*T1.
  EXPECT_EQ(answers, 7u);
  EXPECT_TRUE(callee.waitFor("terminated")) << callee.mRecorder.names();
}

// Two dialog layers in one call.
class TwoPartyTest : public ::testing::Test {
 protected:
  TwoPartyTest() : mAlice("alice"), mBob("bob") {
    mBob.mRecorder.autoAccept = true;
    mAlice.call(mBob.mPort, true, "bob");
    EXPECT_TRUE(run([&] {
      return mAlice.mRecorder.count("connected") == 1 && mBob.mRecorder.count("confirmed") == 1;
    }));
  }
  bool run(const std::function<bool()>& done, int ms = test::DumHarness::kPatienceMs) {
    return test::runParties({&mAlice, &mBob}, done, ms);
  }

  InviteFixture mAlice;
  InviteFixture mBob;
};

// RFC 3261 section 14.1: both re-INVITEs get 491; the callee (not the
// owner of the Call-ID) retries first, the caller after taking its offer.
TEST_F(TwoPartyTest, GlareIsRetriedOnceAfterTheRandomTime) {
  mAlice.mRecorder.session->provideOffer(*audioSdp("sendonly", 2));
  mBob.mRecorder.session->provideOffer(*audioSdp("sendonly", 2));
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(run([&] {
    return mAlice.mRecorder.count("answer") == 2 && mBob.mRecorder.count("answer") == 1;
  })) << mAlice.mRecorder.names()
      << " / " << mBob.mRecorder.names();
  // The caller waited at least 2.1 s before its retry.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2100));
  EXPECT_EQ(mAlice.mRecorder.count("offer"), 1u);
  EXPECT_EQ(mBob.mRecorder.count("offer"), 2u);
  EXPECT_EQ(mAlice.mRecorder.count("offerRejected") + mBob.mRecorder.count("offerRejected"), 0u);
}

TEST_F(TwoPartyTest, InfoAndMessageGoOneAfterTheOther) {
  mAlice.mRecorder.session->info(DtmfPayloadContents('5', 160));
  mAlice.mRecorder.session->message(PlainContents("hello"));
  ASSERT_TRUE(run([&] { return mAlice.mRecorder.count("messageSuccess") == 1; }))
      << mAlice.mRecorder.names();
  EXPECT_TRUE(test::inOrder(mAlice.mRecorder, {"infoSuccess", "messageSuccess"}));
  EXPECT_TRUE(test::inOrder(mBob.mRecorder, {"info", "message"}));
  EXPECT_EQ(mBob.mRecorder.all()[mBob.mRecorder.all().size() - 1].body, "hello");
  mBob.mRecorder.session->end();
  EXPECT_TRUE(run([&] { return mAlice.mRecorder.count("terminated") == 1; }));
  EXPECT_EQ(mAlice.mRecorder.lastReason, InviteSessionHandler::RemoteBye);
}

}  // namespace
}  // namespace resip
