#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <utility>

#include "rutil/AsyncProcessHandler.hxx"
#include "rutil/RecycledBlocks.hxx"
#include "velto/vlto_rtc/mutex.h"

namespace resip {

// What a queue notes of its entries each time they change, under its lock,
// for readers that do without the lock: nothing, by default.
struct NoEntriesNote {
  template <class Entries>
  void operator()(const Entries& /*entries*/) {}
};

// The locked queue under Fifo and TimeLimitFifo. Any thread may add; one
// consumer thread takes. An optional AsyncProcessHandler (not owned, must
// outlive the queue) is told after every add, so a consumer that sleeps in a
// poll rather than in getNext wakes up. EntriesNote is called with the
// entries, under the lock, whenever they changed.
template <class Entry, class EntriesNote = NoEntriesNote>
class AbstractFifo {
 public:
  explicit AbstractFifo(AsyncProcessHandler* interruptor = nullptr) : mInterruptor(interruptor) {}
  AbstractFifo(const AbstractFifo&) = delete;
  AbstractFifo& operator=(const AbstractFifo&) = delete;

  // Set before other threads use the queue.
  void setInterruptor(AsyncProcessHandler* interruptor) { mInterruptor = interruptor; }

  // Without the lock: producers and the consumer may look at the size for
  // every message they handle.
  size_t size() const { return mCount.load(std::memory_order_relaxed); }
  bool messageAvailable() const { return size() != 0; }
  bool empty() const { return size() == 0; }

 protected:
  ~AbstractFifo() = default;

  // interrupt: whether the interruptor is told (not when the caller is the
  // thread it wakes).
  void pushBack(Entry entry, bool interrupt) {
    pushBackWithoutWaking(std::move(entry));
    wakeConsumer(interrupt);
  }

  // The consumer is not woken: the producer calls wakeConsumer once it has
  // added what it has. A consumer that is awake still takes the entry.
  void pushBackWithoutWaking(Entry entry) {
    vlto_rtc::MutexLock lock(mMutex);
    mEntries.push_back(std::move(entry));
    noteCount();
  }

  void pushBackMultiple(std::deque<Entry>& entries, bool interrupt) {
    if (entries.empty()) {
      return;
    }
    {
      vlto_rtc::MutexLock lock(mMutex);
      for (Entry& entry : entries) {
        mEntries.push_back(std::move(entry));
      }
      noteCount();
    }
    entries.clear();
    wakeConsumer(interrupt);
  }

  // Waits at most ms milliseconds (negative: without limit; 0: not at all).
  // False when nothing arrived in time.
  bool popFront(Entry& out, int ms) {
    if (ms > 0) {
      return popFrontWithin(out, std::chrono::milliseconds(ms));
    }
    vlto_rtc::MutexLock lock(mMutex);
    if (ms == 0) {
      // A consumer polling several queues per pass: a timed wait of zero
      // still sleeps in the kernel for tens of microseconds.
      if (mEntries.empty()) {
        return false;
      }
    } else {
      lock.wait(mCondition, [this]() VLTO_REQUIRES(mMutex) { return !mEntries.empty(); });
    }
    popLocked(out);
    return true;
  }

  // Moves up to max entries (0: all) into out without waiting.
  void popMultiple(std::deque<Entry>& out, size_t max) {
    vlto_rtc::MutexLock lock(mMutex);
    size_t taken = 0;
    while (!mEntries.empty() && (max == 0 || taken < max)) {
      out.push_back(std::move(mEntries.front()));
      mEntries.pop_front();
      ++taken;
    }
    noteCount();
  }

  void clearEntries() {
    vlto_rtc::MutexLock lock(mMutex);
    mEntries.clear();
    noteCount();
  }

  const EntriesNote& entriesNote() const { return mEntriesNote; }

  void wakeConsumer(bool interrupt) {
    mCondition.notify_one();
    if (interrupt && mInterruptor != nullptr) {
      mInterruptor->handleProcessNotification();
    }
  }

 private:
  // A consumer that waits with a limit is a thread's loop (the dialog
  // layer's): while it waits idle, the message memory its thread keeps goes
  // back once due (RecycledBlocks::releaseWhenIdle), outside the lock.
  bool popFrontWithin(Entry& out, std::chrono::milliseconds limit) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + limit;
    while (true) {
      const Clock::time_point now = Clock::now();
      const Clock::time_point releaseDue =
          now + std::chrono::milliseconds(RecycledBlocks::releaseWhenIdle(now));
      vlto_rtc::MutexLock lock(mMutex);
      if (lock.waitUntil(mCondition, std::min(deadline, releaseDue),
                         [this]() VLTO_REQUIRES(mMutex) { return !mEntries.empty(); })) {
        popLocked(out);
        return true;
      }
      if (releaseDue >= deadline) {
        return false;
      }
    }
  }

  void popLocked(Entry& out) VLTO_REQUIRES(mMutex) {
    out = std::move(mEntries.front());
    mEntries.pop_front();
    noteCount();
  }

  void noteCount() VLTO_REQUIRES(mMutex) {
    mCount.store(mEntries.size(), std::memory_order_relaxed);
    mEntriesNote(mEntries);
  }

  mutable vlto_rtc::Mutex mMutex;
  std::condition_variable mCondition;
  std::deque<Entry> mEntries VLTO_GUARDED_BY(mMutex);
  std::atomic<size_t> mCount{0};  // mEntries.size(), for size()
  // Called under mMutex; what it keeps is for readers without it.
  EntriesNote mEntriesNote;
  AsyncProcessHandler* mInterruptor;
};

// Unbounded queue of owned messages between threads.
template <class Msg>
class Fifo : public AbstractFifo<std::unique_ptr<Msg>> {
  using Base = AbstractFifo<std::unique_ptr<Msg>>;

 public:
  using Messages = std::deque<std::unique_ptr<Msg>>;

  explicit Fifo(AsyncProcessHandler* interruptor = nullptr) : Base(interruptor) {}

  // Any thread. A null message is ignored.
  void add(std::unique_ptr<Msg> msg) {
    if (msg) {
      Base::pushBack(std::move(msg), true);
    }
  }
  // Moves every message of msgs to the end of the queue, in order, and
  // leaves msgs empty.
  void addMultiple(Messages& msgs) { Base::pushBackMultiple(msgs, true); }
  // The same two, from the thread the interruptor wakes, which looks at the
  // queue before it next waits: telling it would only make its next wait
  // return at once.
  void addWithoutInterrupt(std::unique_ptr<Msg> msg) {
    if (msg) {
      Base::pushBack(std::move(msg), false);
    }
  }
  void addMultipleWithoutInterrupt(Messages& msgs) { Base::pushBackMultiple(msgs, false); }
  // For a producer that adds several messages in a row: the consumer (and
  // the interruptor) is woken by wake, once for all of them, rather than by
  // each add. A null message is ignored.
  void addWithoutWaking(std::unique_ptr<Msg> msg) {
    if (msg) {
      Base::pushBackWithoutWaking(std::move(msg));
    }
  }
  void wake() { Base::wakeConsumer(true); }

  // Consumer thread. Blocks until a message arrives.
  std::unique_ptr<Msg> getNext() {
    std::unique_ptr<Msg> msg;
    Base::popFront(msg, -1);
    return msg;
  }
  // Null when nothing arrived within ms milliseconds (0: takes what is
  // there without waiting).
  std::unique_ptr<Msg> getNext(int ms) {
    std::unique_ptr<Msg> msg;
    Base::popFront(msg, ms < 0 ? 0 : ms);
    return msg;
  }
  // Takes up to max messages (0: all) without waiting.
  void getMultiple(Messages& out, size_t max = 0) { Base::popMultiple(out, max); }

  void clear() { Base::clearEntries(); }
};

}  // namespace resip
