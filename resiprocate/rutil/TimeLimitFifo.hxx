#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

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
    if (!msg || !wouldAccept(usage)) {
      return false;
    }
    mQueue.add(std::make_unique<Stamped>(Stamped{Timer::getTimeMs(), std::move(msg)}));
    return true;
  }
  // Any thread: adds msgs in order as internal work (never refused), under
  // one lock and with one wake-up, and leaves msgs empty. For a producer
  // that collects what it hands over.
  void addInternal(std::vector<std::unique_ptr<Msg>>& msgs) {
    const uint64_t now = Timer::getTimeMs();
    typename StampedFifo::Messages stamped;
    for (std::unique_ptr<Msg>& msg : msgs) {
      if (msg) {
        stamped.push_back(std::make_unique<Stamped>(Stamped{now, std::move(msg)}));
      }
    }
    msgs.clear();
    mQueue.addMultiple(stamped);
  }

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

  // The oldest entry's stamp, kept at each change: producers judge the
  // queue's time depth for every message they add, and the consumer takes
  // the lock for every message it reads.
  struct FrontStamp {
    void operator()(const std::deque<std::unique_ptr<Stamped>>& entries) {
      addedMs.store(entries.empty() ? 0 : entries.front()->addedMs, std::memory_order_relaxed);
    }
    std::atomic<uint64_t> addedMs{0};  // 0: empty
  };
  class StampedFifo : public Fifo<Stamped, FrontStamp> {
   public:
    using Fifo<Stamped, FrontStamp>::Fifo;
    uint64_t oldestAgeMs(uint64_t nowMs) const {
      const uint64_t added = this->entriesNote().addedMs.load(std::memory_order_relaxed);
      return added == 0 || added > nowMs ? 0 : nowMs - added;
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
