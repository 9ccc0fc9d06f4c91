#include "recon/ConversationManager.hxx"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "resiprocate/recon/CallFixture.hxx"

namespace recon::test {
namespace {

using Hooks = std::vector<std::string>;

class CallTest : public CallFixture {};

TEST_F(CallTest, AnOutgoingCallIsAnswered) {
  auto sipp = sippAnswers("callee_offer.xml");
  ASSERT_TRUE(sipp);
  const ParticipantHandle handle = call(sipp);
  EXPECT_EQ(handle, 201u);
  ASSERT_TRUE(manager().waitFor("onParticipantConnected", handle)) << manager().names();
  manager().destroyParticipant(handle);
  EXPECT_TRUE(peerPassed(sipp));
  ASSERT_TRUE(manager().waitFor("onParticipantDestroyed", handle)) << manager().names();
  EXPECT_EQ(manager().hooks(handle), (Hooks{"onParticipantAlerting", "onParticipantConnected",
                                            "onParticipantTerminated", "onParticipantDestroyed"}))
      << manager().names();
}

TEST_F(CallTest, AnIncomingCallIsAccepted) {
  auto sipp = sippCalls("caller_offer.xml");
  ASSERT_TRUE(sipp);
  const ParticipantHandle handle = incomingCall();
  ASSERT_NE(handle, 0u) << manager().names();
  manager().answerParticipant(handle, false);
  EXPECT_TRUE(peerPassed(sipp));
  ASSERT_TRUE(manager().waitFor("onParticipantDestroyed", handle)) << manager().names();
  EXPECT_EQ(manager().hooks(handle),
            (Hooks{"onIncomingParticipant", "onParticipantConnectedConfirmed",
                   "onParticipantTerminated", "onParticipantDestroyed"}))
      << manager().names();
}

}  // namespace
}  // namespace recon::test
