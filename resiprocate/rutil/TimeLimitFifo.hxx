#pragma once

#include <atomic>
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
    mQueue.addWithoutWaking(Stamped{Timer::getTimeMs(), std::move(msg)});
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
  std::unique_ptr<Msg> getNext() { return mQueue.take(-1); }
  // Null when nothing arrived within ms milliseconds.
  std::unique_ptr<Msg> getNext(int ms) { return mQueue.take(ms < 0 ? 0 : ms); }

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

  // The oldest entry's stamp, kept at each change: producers judge the
  // queue's time depth for every message they add, and the consumer takes
  // the lock for every message it reads.
  struct FrontStamp {
    void operator()(const std::deque<Stamped>& entries) {
      addedMs.store(entries.empty() ? 0 : entries.front().addedMs, std::memory_order_relaxed);
    }
    std::atomic<uint64_t> addedMs{0};  // 0: empty
  };
  // The stamps are kept beside the messages, not in an allocation of their
  // own: a message is mostly queued on one thread and taken on another.
  class StampedFifo : public AbstractFifo<Stamped, FrontStamp> {
    using Base = AbstractFifo<Stamped, FrontStamp>;

   public:
    using Base::Base;
    void addWithoutWaking(Stamped entry) { Base::pushBackWithoutWaking(std::move(entry)); }
    void wake() { Base::wakeConsumer(true); }
    // Waits as AbstractFifo::popFront does; null when nothing arrived.
    std::unique_ptr<Msg> take(int ms) {
      Stamped entry{0, nullptr};
      return Base::popFront(entry, ms) ? std::move(entry.msg) : nullptr;
    }
    uint64_t oldestAgeMs(uint64_t nowMs) const {
      const uint64_t added = this->entriesNote().addedMs.load(std::memory_order_relaxed);
      return added == 0 || added > nowMs ? 0 : nowMs - added;
    }
  };

  const uint64_t mMaxDurationMs;
  const unsigned mMaxSize;
  StampedFifo mQueue;
};

}  // namespace resip
