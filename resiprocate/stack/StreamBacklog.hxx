#pragma once

#include <algorithm>
#include <cstdint>

namespace resip {

// Over a stream, the peer's sends queue up on its side while this side does
// not read (reads paused while the stack's inbound queue is full), where no
// kernel stamp shows their wait. Bytes the kernel stamped just after reads
// resumed may have waited at the peer through the pause just ended, so they
// count that pause on top of their stamp (that of the newest bytes of each
// read), bytes stamped later less of it; bytes stamped before the resume sat
// in this side's socket, and their stamp alone shows their wait. Earlier
// pauses do not add up: a stream the stack works at its capacity never runs
// empty and pauses now and then, and the sum of those pauses is time no byte
// waited. A peer kept waiting by a full socket shows in the old stamps of
// what is read first after a pause. A stream without stamps (TLS) counts its
// wait from when the socket first held more than was read. A socket left
// holding more than a bound after each event's reads since some time is
// one the stack does not keep up with: its peer's sends stall on flow
// control, unstamped, so what is read now counts as waiting since then,
// whatever the stamps say. Owned by the connection's thread.
class StreamBacklog {
 public:
  // Reads paused with bytes left in the socket.
  void notePaused(uint64_t nowMs) {
    noteMoreToRead(nowMs);
    if (!mPaused) {
      mPaused = true;
      mPausedSinceMs = nowMs;
    }
  }
  void noteResumed(uint64_t nowMs) {
    if (mPaused) {
      mPaused = false;
      mResumedMs = nowMs;
      mLastPauseMs = nowMs - std::min(nowMs, mPausedSinceMs);
    }
  }
  // One event's reads did not empty the socket.
  void noteMoreToRead(uint64_t nowMs) {
    if (!mBehind) {
      mBehind = true;
      mSinceMs = nowMs;
    }
  }
  // What the socket still held after an event's reads (unread bytes), and
  // from which count on that holds its peer back.
  void noteUnread(uint64_t nowMs, uint64_t unreadBytes, uint64_t heldBackBytes) {
    if (unreadBytes < heldBackBytes) {
      mHeldBack = false;
    } else if (!mHeldBack) {
      mHeldBack = true;
      mHeldBackSinceMs = nowMs;
    }
  }
  // A read found the socket empty.
  void noteCaughtUp() {
    mBehind = false;
    mPaused = false;
    mLastPauseMs = 0;
    mHeldBack = false;
  }
  // When bytes read now arrived, given the kernel's stamp of them (0:
  // unknown); 0 when that is unknown still.
  uint64_t arrivalOf(uint64_t stampMs) const {
    const uint64_t arrival = arrivalSeenOf(stampMs);
    return mHeldBack && (arrival == 0 || mHeldBackSinceMs < arrival) ? mHeldBackSinceMs : arrival;
  }

 private:
  // The arrival the stamps and the pauses show.
  uint64_t arrivalSeenOf(uint64_t stampMs) const {
    if (stampMs == 0) {
      return mBehind ? mSinceMs : 0;
    }
    if (stampMs < mResumedMs) {
      return stampMs;
    }
    // What the peer held through the pause comes first after it: bytes
    // stamped later waited there less, and those stamped the pause's length
    // after the resume not at all.
    const uint64_t sinceResumed = stampMs - mResumedMs;
    const uint64_t held = mLastPauseMs > sinceResumed ? mLastPauseMs - sinceResumed : 0;
    return stampMs - std::min(stampMs, held);
  }

  bool mBehind = false;
  uint64_t mSinceMs = 0;
  bool mPaused = false;
  uint64_t mPausedSinceMs = 0;
  uint64_t mResumedMs = 0;
  // How long the latest pause since the socket was last read empty lasted.
  uint64_t mLastPauseMs = 0;
  bool mHeldBack = false;
  uint64_t mHeldBackSinceMs = 0;
};

}  // namespace resip
