/*
 * Checks the text that sampled commands print and whether clone() gives a copy of them; the
 * commands are made but not posted.
 */
#include "recon/ConversationManagerCmds.hxx"

#include <gtest/gtest.h>

#include <memory>

#include "resiprocate/recon/RecordingConversationManager.hxx"

namespace recon::test {
namespace {

TEST(ConversationManagerCmdsTest, PrintedForms) {
  RecordingConversationManager manager;
  EXPECT_EQ(StopPlaybackCmd(manager, 5).brief(), " StopPlaybackCmd: ");
  // The empty text is how the delayed VU-meter ticks are told apart in the record log.
  EXPECT_EQ(VuMeterTimerCmd(manager).brief(), "");
  EXPECT_EQ(InviteTimeoutTimerCmd(manager, 201).brief(), " InviteTimeoutTimerCmd: ");
  // Commands posted with a delay travel as copies; the others have none.
  EXPECT_NE(std::unique_ptr<resip::Message>(InviteTimeoutTimerCmd(manager, 201).clone()), nullptr);
  EXPECT_NE(std::unique_ptr<resip::Message>(DestroyParticipantCmd(manager, 201).clone()), nullptr);
  EXPECT_EQ(std::unique_ptr<resip::Message>(HoldParticipantCmd(manager, 201, true).clone()),
            nullptr);
}

}  // namespace
}  // namespace recon::test
