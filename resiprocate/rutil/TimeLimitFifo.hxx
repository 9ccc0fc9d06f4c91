#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <utility>

#include "rutil/Fifo.hxx"
#include "rutil/Timer.hxx"

namespace resip {

// A queue that refuses new work when it is too long or its oldest message has
// waited too long, so that an overloaded consumer sheds load at the door
// instead of answering stale requests. Any thread may add; one consumer takes.
template <class Msg>
class TimeLimitFifo {
 public:
  enum DepthUsage {
    EnforceTimeDepth,  // refused when over the size or the time limit
    IgnoreTimeDepth,   // refused only when over the size limit
    InternalElement    // never refused: work the stack itself must finish
  };

  // maxDurationSecs: age of the oldest message at which new work is refused
  // (0: no limit). maxSize: number of messages at which new work is refused
  // (0: no limit).
  TimeLimitFifo(unsigned maxDurationSecs, unsigned maxSize,
                AsyncProcessHandler* interruptor = nullptr)
      : mMaxDurationMs(uint64_t{maxDurationSecs} * 1000), mMaxSize(maxSize), mQueue(interruptor) {}

  void setInterruptor(AsyncProcessHandler* interruptor) { mQueue.setInterruptor(interruptor); }

  // Any thread. False (and the message is dropped) when refused.
  bool add(std::unique_ptr<Msg> msg, DepthUsage usage) {
    if (!addWithoutWaking(std::move(msg), usage)) {
      return false;
    }
    mQueue.wake();
    return true;
  }
  // The same, for a producer that adds several messages in a row and then
  // calls wake once for all of them (see Fifo::addWithoutWaking).
  bool addWithoutWaking(std::unique_ptr<Msg> msg, DepthUsage usage) {
    if (!msg || !wouldAccept(usage)) {
      return false;
    }
    mQueue.addWithoutWaking(std::make_unique<Stamped>(Stamped{Timer::getTimeMs(), std::move(msg)}));
    return true;
  }
  void wake() { mQueue.wake(); }

  bool wouldAccept(DepthUsage usage) const {
    if (usage == InternalElement) {
      return true;
    }
    if (mMaxSize != 0 && mQueue.size() >= mMaxSize) {
      return false;
    }
    return usage == IgnoreTimeDepth || mMaxDurationMs == 0 || timeDepthMs() < mMaxDurationMs;
  }

  // Consumer thread. Blocks until a message arrives.
  std::unique_ptr<Msg> getNext() { return unwrap(mQueue.getNext()); }
  // Null when nothing arrived within ms milliseconds.
  std::unique_ptr<Msg> getNext(int ms) { return unwrap(mQueue.getNext(ms)); }

  bool messageAvailable() const { return mQueue.messageAvailable(); }
  size_t size() const { return mQueue.size(); }
  // How long the oldest waiting message has waited, in whole seconds.
  uint64_t timeDepth() const { return timeDepthMs() / 1000; }
  // The same in milliseconds.
  uint64_t timeDepthMs() const { return mQueue.oldestAgeMs(Timer::getTimeMs()); }

 private:
  struct Stamped {
    uint64_t addedMs;
    std::unique_ptr<Msg> msg;
  };

  class StampedFifo : public Fifo<Stamped> {
   public:
    using Fifo<Stamped>::Fifo;
    uint64_t oldestAgeMs(uint64_t nowMs) const {
      return this->withLockedEntries([nowMs](const std::deque<std::unique_ptr<Stamped>>& entries) {
        return entries.empty() ? uint64_t{0} : nowMs - entries.front()->addedMs;
      });
    }
  };

  static std::unique_ptr<Msg> unwrap(std::unique_ptr<Stamped> stamped) {
    return stamped ? std::move(stamped->msg) : nullptr;
  }

  const uint64_t mMaxDurationMs;
  const unsigned mMaxSize;
  StampedFifo mQueue;
};

}  // namespace resip
