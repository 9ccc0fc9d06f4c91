#pragma once

#include <algorithm>
#include <cstdint>

namespace resip {

// Over a stream, the peer's sends queue up on its side while this side falls
// behind, where no kernel stamp shows their wait (the stamp is that of the
// newest bytes read). While the socket has held more than was read without
// a break, what is read is taken to have waited since this side fell behind:
// the age of the backlog, which the overload gate then sees. Owned by the
// connection's thread.
class StreamBacklog {
 public:
  // The socket held more than was read: the reads of one event did not
  // empty it, or reads are paused.
  void noteBehind(uint64_t nowMs) {
    if (!mBehind) {
      mBehind = true;
      mSinceMs = nowMs;
    }
  }
  // A read found the socket empty.
  void noteCaughtUp() { mBehind = false; }
  // When bytes read now arrived, given the kernel's stamp of them (0:
  // unknown); 0 when that is unknown still.
  uint64_t arrivalOf(uint64_t stampMs) const {
    if (!mBehind) {
      return stampMs;
    }
    return stampMs == 0 ? mSinceMs : std::min(stampMs, mSinceMs);
  }

 private:
  bool mBehind = false;
  uint64_t mSinceMs = 0;
};

}  // namespace resip
