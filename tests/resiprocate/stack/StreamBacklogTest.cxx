#include "stack/StreamBacklog.hxx"

#include <gtest/gtest.h>

namespace resip {
namespace {

// Bytes read after the reads paused waited at the peer, on top of their
// kernel stamp, as long as the reads were paused since the socket was last
// read empty; a busy stream paused now and then is no backlog however long
// its socket never runs empty, one kept paused is.
TEST(StreamBacklogTest, BytesReadAfterPausesWaitedAsLongAsTheReadsWerePaused) {
  StreamBacklog backlog;
  EXPECT_EQ(backlog.arrivalOf(2000), 2000u);
  EXPECT_EQ(backlog.arrivalOf(0), 0u);
  backlog.noteMoreToRead(1000);
  EXPECT_EQ(backlog.arrivalOf(1390), 1390u) << "bytes left in the socket keep their stamp";
  // Paused 10 ms in every 100 ms, the socket never read empty.
  for (uint64_t at = 1100; at < 2000; at += 100) {
    backlog.notePaused(at);
    backlog.noteResumed(at + 10);
  }
  EXPECT_EQ(backlog.arrivalOf(2000), 2000u - 90u);
  // Kept paused: the wait grows with the pause.
  backlog.notePaused(2000);
  backlog.notePaused(2100);  // paused since 2000 still
  backlog.noteResumed(2400);
  EXPECT_EQ(backlog.arrivalOf(2400), 2400u - 490u);
  backlog.noteCaughtUp();
  EXPECT_EQ(backlog.arrivalOf(2500), 2500u);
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

}  // namespace
}  // namespace resip
