#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <queue>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "rutil/Timer.hxx"

namespace resip {

// Names a timer added to a TimerQueue, for its cancel; a default one names
// none.
struct TimerId {
  uint64_t whenMs = 0;
  uint64_t sequence = UINT64_MAX;
};

// Timers of one kind, each carrying a payload, fired in the order they fall
// due (timers due at the same millisecond in the order added). The subclass
// says what firing a payload means. Belongs to the stack thread.
template <class Payload>
class TimerQueue {
 public:
  virtual ~TimerQueue() = default;

  // Fires after delayMs milliseconds (below 2^63).
  TimerId add(Payload payload, uint64_t delayMs) {
    return enqueue(std::move(payload), Timer::getTimeMs() + delayMs, delayMs);
  }
  // Fires once the monotonic clock reaches whenMs.
  TimerId addAt(Payload payload, uint64_t whenMs) {
    const uint64_t now = Timer::getTimeMs();
    return enqueue(std::move(payload), whenMs, whenMs >= now ? whenMs - now : kDueAt | whenMs);
  }

  // The timer will not fire. One that fired already, or an id that names
  // none, is ignored, so that only waiting timers are remembered.
  void cancel(TimerId id) {
    if (id.sequence >= mNextSequence || hasFired(id)) {
      return;
    }
    mCancelled.insert(id.sequence);
  }

  // Milliseconds until the next timer is due: 0 when one is due already,
  // UINT32_MAX when the queue is empty.
  uint32_t msTillNextTimer() const {
    if (mHeads.empty()) {
      return UINT32_MAX;
    }
    const uint64_t now = Timer::getTimeMs();
    const uint64_t when = mHeads.top().whenMs;
    if (when <= now) {
      return 0;
    }
    return when - now >= UINT32_MAX ? UINT32_MAX - 1 : static_cast<uint32_t>(when - now);
  }

  // Fires every timer due now. Timers added while firing wait for the next
  // call, so a payload that re-arms itself with no delay cannot hold the
  // thread. Returns the number fired.
  unsigned process() {
    const uint64_t now = Timer::getTimeMs();
    const uint64_t firstAddedDuringProcess = mNextSequence;
    unsigned fired = 0;
    while (!mHeads.empty() && mHeads.top().whenMs <= now &&
           mHeads.top().sequence < firstAddedDuringProcess) {
      // The payload leaves the queue before it fires so that processTimer
      // may add timers.
      Entry entry = takeFirst();
      if (!mCancelled.empty() && mCancelled.erase(entry.sequence) != 0) {
        continue;
      }
      processTimer(entry.payload);
      ++fired;
    }
    mProcessedUpToMs = now;
    mProcessedBelowSequence = firstAddedDuringProcess;
    return fired;
  }

  size_t size() const { return mSize; }
  bool empty() const { return mSize == 0; }

 protected:
  // Called on the stack thread for each timer that falls due.
  virtual void processTimer(Payload& payload) = 0;

 private:
  struct Entry {
    uint64_t whenMs;
    uint64_t sequence;
    Payload payload;
  };
  // Timers added with one delay fall due in the order added, so each delay
  // keeps a first-in first-out lane and only the lanes' first timers are
  // ordered: adding and firing stay cheap under hundreds of thousands of
  // timers, and the lanes grow a block at a time, where one ordered array
  // would stall the thread while it doubled. A timer added for a time
  // already past goes to the lane of that time.
  static constexpr uint64_t kDueAt = uint64_t{1} << 63;
  using Lane = std::deque<Entry>;
  struct Head {
    uint64_t whenMs;
    uint64_t sequence;
    uint64_t lane;
  };
  struct Later {
    bool operator()(const Head& lhs, const Head& rhs) const {
      return lhs.whenMs != rhs.whenMs ? lhs.whenMs > rhs.whenMs : lhs.sequence > rhs.sequence;
    }
  };

  TimerId enqueue(Payload payload, uint64_t whenMs, uint64_t laneKey) {
    const TimerId id{whenMs, mNextSequence++};
    Lane& lane = mLanes[laneKey];
    if (lane.empty()) {
      mHeads.push(Head{whenMs, id.sequence, laneKey});
    }
    lane.push_back(Entry{whenMs, id.sequence, std::move(payload)});
    ++mSize;
    return id;
  }

  // The first timer of the first lane leaves the queue.
  Entry takeFirst() {
    const uint64_t laneKey = mHeads.top().lane;
    mHeads.pop();
    const auto lane = mLanes.find(laneKey);
    Entry entry = std::move(lane->second.front());
    lane->second.pop_front();
    --mSize;
    if (lane->second.empty()) {
      mLanes.erase(lane);
    } else {
      const Entry& next = lane->second.front();
      mHeads.push(Head{next.whenMs, next.sequence, laneKey});
    }
    return entry;
  }

  // process() leaves no timer due by its clock reading that was added
  // before it began.
  bool hasFired(TimerId id) const {
    return id.whenMs <= mProcessedUpToMs && id.sequence < mProcessedBelowSequence;
  }

  std::unordered_map<uint64_t, Lane> mLanes;
  // One head per lane, its first timer.
  std::priority_queue<Head, std::vector<Head>, Later> mHeads;
  size_t mSize = 0;
  uint64_t mNextSequence = 0;
  uint64_t mProcessedUpToMs = 0;
  uint64_t mProcessedBelowSequence = 0;
  // Waiting timers that are not to fire; each leaves when it falls due.
  std::unordered_set<uint64_t> mCancelled;
};

}  // namespace resip

#include <memory>

#include "stack/Message.hxx"
#include "stack/TransactionTimer.hxx"

namespace resip {

class TransactionController;
class TuSelector;

// Transaction timers: a timer that falls due goes straight to its
// transaction, on the stack thread that fires it.
class TransactionTimerQueue : public TimerQueue<TransactionTimer> {
 public:
  // controller is not owned and outlives the queue.
  explicit TransactionTimerQueue(TransactionController& controller) : mController(controller) {}

 protected:
  void processTimer(TransactionTimer& timer) override;

 private:
  TransactionController& mController;
};

// Delayed posts of application messages: a post that falls due goes to its
// transaction user. Any thread may add under the owner's lock; the stack
// thread fires.
class TuSelectorTimerQueue : public TimerQueue<std::unique_ptr<Message>> {
 public:
  // selector is not owned and outlives the queue.
  explicit TuSelectorTimerQueue(TuSelector& selector) : mSelector(selector) {}

 protected:
  void processTimer(std::unique_ptr<Message>& msg) override;

 private:
  TuSelector& mSelector;
};

}  // namespace resip
