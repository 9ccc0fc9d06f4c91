#pragma once

#include <cstddef>
#include <cstdint>
#include <queue>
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

  // Fires after delayMs milliseconds.
  TimerId add(Payload payload, uint64_t delayMs) {
    return addAt(std::move(payload), Timer::getTimeMs() + delayMs);
  }
  // Fires once the monotonic clock reaches whenMs.
  TimerId addAt(Payload payload, uint64_t whenMs) {
    const TimerId id{whenMs, mNextSequence++};
    mTimers.push(Entry{id.whenMs, id.sequence, std::move(payload)});
    return id;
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
    if (mTimers.empty()) {
      return UINT32_MAX;
    }
    const uint64_t now = Timer::getTimeMs();
    const uint64_t when = mTimers.top().whenMs;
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
    while (!mTimers.empty() && mTimers.top().whenMs <= now &&
           mTimers.top().sequence < firstAddedDuringProcess) {
      // top() is const; the payload leaves the queue before it fires so that
      // processTimer may add timers.
      Entry entry = std::move(const_cast<Entry&>(mTimers.top()));
      mTimers.pop();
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

  size_t size() const { return mTimers.size(); }
  bool empty() const { return mTimers.empty(); }

 protected:
  // Called on the stack thread for each timer that falls due.
  virtual void processTimer(Payload& payload) = 0;

 private:
  struct Entry {
    uint64_t whenMs;
    uint64_t sequence;
    Payload payload;
  };
  struct Later {
    bool operator()(const Entry& lhs, const Entry& rhs) const {
      return lhs.whenMs != rhs.whenMs ? lhs.whenMs > rhs.whenMs : lhs.sequence > rhs.sequence;
    }
  };

  // process() leaves no timer due by its clock reading that was added
  // before it began.
  bool hasFired(TimerId id) const {
    return id.whenMs <= mProcessedUpToMs && id.sequence < mProcessedBelowSequence;
  }

  std::priority_queue<Entry, std::vector<Entry>, Later> mTimers;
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
