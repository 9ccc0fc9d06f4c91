// Calls between the dialog layer and baresip, both ways: INVITE, 200, ACK,
// a hold by re-INVITE, BYE.

#include <gtest/gtest.h>

#include <string>

#include "resiprocate/dum/InviteFixture.hxx"
#include "support/BaresipPeer.h"

namespace resip {
namespace {

using test::audioSdp;
using test::directionOf;
using test::InviteFixture;

// The fixture joins the dialog layer under test with a baresip process that answers for carol. The
// recorder gathers the callbacks that both tests wait on and compare.
class BaresipCallTest : public ::testing::Test, public InviteFixture {
 protected:
  BaresipCallTest() : mBaresip(test_support::BaresipOptions{"carol"}) {
    // No test body accepts an offer, so the incoming call and its hold re-INVITE both rely on
    // this.
    mRecorder.autoAccept = true;
  }

  // Later events overwrite earlier ones, so after a re-INVITE this gives the newest body. It is
  // empty when no event has that name.
  std::string lastBody(const std::string& name) const {
    std::string body;
    for (const test::Event& event : mRecorder.all()) {
      if (event.name == name) {
        body = event.body;
      }
    }
    return body;
  }

  test_support::BaresipPeer mBaresip;
};

TEST_F(BaresipCallTest, BaresipCallsHoldsAndHangsUp) {
  ASSERT_TRUE(mBaresip.ready());
  ASSERT_TRUE(mBaresip.command("dial", "sip:bob@127.0.0.1:" + std::to_string(mPort)));
  ASSERT_TRUE(waitFor("confirmed")) << mRecorder.names();
  ASSERT_TRUE(mBaresip.waitForEvent("CALL_ESTABLISHED"));
  ASSERT_TRUE(mBaresip.command("hold"));
  ASSERT_TRUE(waitFor("ack")) << mRecorder.names();
  // "offer" was recorded twice by now, for the INVITE and for the hold; the last one carries the
  // direction baresip put on hold.
  EXPECT_EQ(directionOf(lastBody("offer")), "sendonly");
  ASSERT_TRUE(mBaresip.command("hangup"));
  ASSERT_TRUE(waitFor("terminated")) << mRecorder.names();
  EXPECT_EQ(mRecorder.lastReason, InviteSessionHandler::RemoteBye);
  EXPECT_TRUE(test::inOrder(mRecorder, {"newServer(offer)", "offer", "connectedServer", "confirmed",
                                        "offer", "ack", "terminated"}))
      << mRecorder.names();
}

TEST_F(BaresipCallTest, WeCallHoldAndHangUp) {
  ASSERT_TRUE(mBaresip.ready());
  call(mBaresip.sipPort(), true, "carol");
  ASSERT_TRUE(waitFor("connected")) << mRecorder.names();
  ASSERT_TRUE(mBaresip.waitForEvent("CALL_ESTABLISHED"));
  mRecorder.session->provideOffer(*audioSdp("sendonly", 2));
  // The first answer belongs to the call's INVITE, so the hold's answer is the second. A sendonly
  // offer is mirrored as recvonly.
  ASSERT_TRUE(waitFor("answer", 2)) << mRecorder.names();
  EXPECT_EQ(directionOf(lastBody("answer")), "recvonly");
  mRecorder.session->end();
  EXPECT_TRUE(mBaresip.waitForEvent("CALL_CLOSED"));
  ASSERT_TRUE(waitFor("terminated"));
  EXPECT_EQ(mRecorder.lastReason, InviteSessionHandler::LocalBye);
}

}  // namespace
}  // namespace resip
