#pragma once

#include <algorithm>
#include <cstdint>

namespace resip {

// Over a stream, the peer's sends queue up on its side while this side does
// not read (reads paused while the stack's inbound queue is full), where no
// kernel stamp shows their wait. Bytes read after such pauses are taken to
// have waited, on top of their own kernel stamp (that of the newest bytes
// of each read), as long as the reads were paused since the socket was last
// read empty: a load beyond the stack keeps them paused and the wait grows,
// while a busy stream the stack keeps up with, paused now and then by a
// burst, is no backlog however long its socket never runs empty. A stream
// without stamps (TLS) counts its wait from when the socket first held
// more than was read. Owned by the connection's thread.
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
      mPausedMs += nowMs - std::min(nowMs, mPausedSinceMs);
    }
  }
  // One event's reads did not empty the socket.
  void noteMoreToRead(uint64_t nowMs) {
    if (!mBehind) {
      mBehind = true;
      mSinceMs = nowMs;
    }
  }
  // A read found the socket empty.
  void noteCaughtUp() {
    mBehind = false;
    mPaused = false;
    mPausedMs = 0;
  }
  // When bytes read now arrived, given the kernel's stamp of them (0:
  // unknown); 0 when that is unknown still.
  uint64_t arrivalOf(uint64_t stampMs) const {
    if (stampMs == 0) {
      return mBehind ? mSinceMs : 0;
    }
    return stampMs - std::min(stampMs, mPausedMs);
  }

 private:
  bool mBehind = false;
  uint64_t mSinceMs = 0;
  bool mPaused = false;
  uint64_t mPausedSinceMs = 0;
  // How long reads were paused since the socket was last read empty.
  uint64_t mPausedMs = 0;
};

}  // namespace resip
