#include "stack/StreamBacklog.hxx"

#include <gtest/gtest.h>

namespace resip {
namespace {

// Bytes the kernel took just after reads resumed waited at the peer, on top
// of their stamp, through the pause just ended, later ones less of it; bytes
// it took before the resume sat in the socket and their stamp tells their
// wait.
TEST(StreamBacklogTest, BytesTakenAfterAPauseWaitedThroughIt) {
  StreamBacklog backlog;
  EXPECT_EQ(backlog.arrivalOf(2000), 2000u);
  EXPECT_EQ(backlog.arrivalOf(0), 0u);
  backlog.noteMoreToRead(1000);
  EXPECT_EQ(backlog.arrivalOf(1390), 1390u) << "bytes left in the socket keep their stamp";
  backlog.notePaused(2000);
  backlog.notePaused(2100);  // paused since 2000 still
  backlog.noteResumed(2400);
  EXPECT_EQ(backlog.arrivalOf(1990), 1990u) << "in the socket before the pause";
  EXPECT_EQ(backlog.arrivalOf(2400), 2400u - 400u);
  EXPECT_EQ(backlog.arrivalOf(2450), 2450u - 350u);
  EXPECT_EQ(backlog.arrivalOf(2800), 2800u) << "a pause's length after the resume";
  EXPECT_EQ(backlog.arrivalOf(9000), 9000u);
  backlog.noteCaughtUp();
  EXPECT_EQ(backlog.arrivalOf(2500), 2500u);
}

// A stream the stack works at its capacity never runs empty, its reads
// paused for a moment again and again: however long that goes on, what it
// carries waited no longer than its stamp and the latest pause say. Summed
// up, the pauses came to a wait no byte had, and made the stack refuse
// every new request of a load only a little beyond what it does.
TEST(StreamBacklogTest, BriefPausesOfAStreamNeverReadEmptyDoNotAddUp) {
  StreamBacklog backlog;
  backlog.noteMoreToRead(1000);
  for (uint64_t at = 1000; at < 5000; at += 20) {
    backlog.notePaused(at);
    backlog.noteResumed(at + 6);
    ASSERT_EQ(backlog.arrivalOf(at - 30), at - 30) << "t=" << at;
    ASSERT_EQ(backlog.arrivalOf(at + 6), at) << "t=" << at;
    ASSERT_EQ(backlog.arrivalOf(at + 9), at + 6) << "t=" << at;
  }
}

// Without a stamp (TLS) the wait counts from when the socket first held more
// than was read, until a read empties it.
TEST(StreamBacklogTest, WithoutAStampTheWaitCountsFromWhenTheSocketFellBehind) {
  StreamBacklog backlog;
  backlog.noteMoreToRead(1500);
  backlog.notePaused(1900);
  EXPECT_EQ(backlog.arrivalOf(0), 1500u);
  backlog.noteCaughtUp();
  EXPECT_EQ(backlog.arrivalOf(0), 0u);
  backlog.notePaused(2500);
  EXPECT_EQ(backlog.arrivalOf(0), 2500u);
}

// A socket left holding a receive window's worth after each event's reads
// closed the peer's window: its sends wait on its side, unstamped, from when
// that began until the socket holds less again. Older stamps stand.
TEST(StreamBacklogTest, APeerHeldBackByAFullSocketWaitedSinceItFilled) {
  constexpr uint64_t kWindow = 100;
  StreamBacklog backlog;
  backlog.noteMoreToRead(1000);
  backlog.noteUnread(1000, kWindow - 1, kWindow);
  EXPECT_EQ(backlog.arrivalOf(1500), 1500u) << "room left: the stamp tells the wait";
  backlog.noteUnread(2000, kWindow, kWindow);
  backlog.noteUnread(2100, 3 * kWindow, kWindow);  // held back since 2000 still
  EXPECT_EQ(backlog.arrivalOf(2600), 2000u);
  EXPECT_EQ(backlog.arrivalOf(1900), 1900u) << "stamped before the socket filled";
  EXPECT_EQ(backlog.arrivalOf(0), 1000u) << "unstamped: behind since 1000";
  backlog.noteUnread(2700, kWindow / 2, kWindow);
  EXPECT_EQ(backlog.arrivalOf(2650), 2650u) << "room again";
  backlog.noteUnread(3000, kWindow, kWindow);
  EXPECT_EQ(backlog.arrivalOf(3400), 3000u);
  backlog.noteCaughtUp();
  EXPECT_EQ(backlog.arrivalOf(3500), 3500u) << "read empty";
}

}  // namespace
}  // namespace resip
