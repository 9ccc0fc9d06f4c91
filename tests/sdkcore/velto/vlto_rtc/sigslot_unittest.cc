/*
 * Tests signals and slots, chiefly what happens when one side of a connection is destroyed before
 * the other. Signals and slot holders keep track of each other, so whichever dies first has to be
 * removed from the survivor, or a later fire() would call into a dead object. Listener appends its
 * tag to a string owned by the test, which records which slots ran and in what order.
 */
#include "velto/vlto_rtc/sigslot.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace vlto_rtc_test {
namespace {

using Signal = sigslot::signal0<>;

// Borrows the log string, which must therefore outlive the listener's last call.
struct Listener : sigslot::has_slots<> {
  explicit Listener(std::string* log, char tag = 'x') : log(log), tag(tag) {}
  void onFire() { log->push_back(tag); }
  std::string* log;
  char tag;
};

TEST(SigslotTest, FiringWithoutConnectionsDoesNothing) {
  Signal signal;
  signal.fire();
}

TEST(SigslotTest, DoubleAttachCallsTwiceAndDestructionRemovesBoth) {
  std::string log;
  Signal signal;
  {
    Listener listener(&log);
    signal.attach(&listener, &Listener::onFire);
    signal.attach(&listener, &Listener::onFire);
    // Senders are counted per signal and not per connection, so attaching twice still gives 1.
    EXPECT_EQ(listener.senderCount(), 1u);
    signal.fire();
    EXPECT_EQ(log, "xx");
  }
  // Both connections must be gone by now, as one left over would reach the destroyed listener.
  signal.fire();
  EXPECT_EQ(log, "xx");
}

TEST(SigslotTest, SignalDestroyedFirstLeavesHolderClean) {
  std::string log;
  Listener listener(&log);
  {
    Signal signal;
    signal.attach(&listener, &Listener::onFire);
    EXPECT_TRUE(listener.isConnectedTo(&signal));
  }
  EXPECT_EQ(listener.senderCount(), 0u);
}

TEST(SigslotTest, HolderDestroyedFirstLeavesTheOtherConnections) {
  std::string log;
  Signal signal;
  Listener first(&log, 'a');
  auto second = std::make_unique<Listener>(&log, 'b');
  Listener third(&log, 'c');
  signal.attach(&first, &Listener::onFire);
  signal.attach(second.get(), &Listener::onFire);
  signal.attach(&third, &Listener::onFire);
  // Removes the middle connection, so the ones on both sides have to survive and keep their order.
  second.reset();
  signal.fire();
  EXPECT_EQ(log, "ac");
}

TEST(SigslotTest, SlotMayDestroyItsHolderWhileFiring) {
  std::string log;
  Signal signal;
  // Destroys itself through its owner while the signal is still firing. Nothing in onFire may
  // touch the object after the reset.
  struct SelfDestroying : sigslot::has_slots<> {
    explicit SelfDestroying(std::unique_ptr<SelfDestroying>* owner) : owner(owner) {}
    void onFire() { owner->reset(); }
    std::unique_ptr<SelfDestroying>* owner;
  };
  std::unique_ptr<SelfDestroying> doomed;
  doomed = std::make_unique<SelfDestroying>(&doomed);
  Listener after(&log);
  signal.attach(doomed.get(), &SelfDestroying::onFire);
  signal.attach(&after, &Listener::onFire);
  // The connection being called disappears during its own call, yet the firing has to carry on to
  // the next listener.
  signal.fire();
  EXPECT_EQ(doomed, nullptr);
  EXPECT_EQ(log, "x");
  signal.fire();
  EXPECT_EQ(log, "xx");
}

TEST(SigslotTest, CopiedHolderGetsItsOwnConnectionsAndDropsThemWhenDestroyed) {
  std::string log;
  Signal signal;
  Listener original(&log, 'o');
  signal.attach(&original, &Listener::onFire);
  signal.attach(&original, &Listener::onFire);
  {
    // The copy is attached to the signal as often as the original, so one fire makes four calls.
    Listener copy(original);
    // The copy starts with the original's tag. A different one tells their calls apart in the log.
    copy.tag = 'c';
    EXPECT_TRUE(copy.isConnectedTo(&signal));
    signal.fire();
    EXPECT_EQ(log, "oocc");
  }
  // The copy's connections went with it; no dangling call.
  log.clear();
  signal.fire();
  EXPECT_EQ(log, "oo");
}

TEST(SigslotTest, MultiThreadedPoliciesLockAndUnlock) {
  std::string log;
  // The local policy gives each object its own mutex, while the global one shares a single mutex.
  // Signal and listener use the same policy in each pair.
  sigslot::signal0<sigslot::multi_threaded_local> local;
  sigslot::signal0<sigslot::multi_threaded_global> global;
  struct LocalListener : sigslot::has_slots<sigslot::multi_threaded_local> {
    void onFire() { ++calls; }
    int calls = 0;
  } localListener;
  struct GlobalListener : sigslot::has_slots<sigslot::multi_threaded_global> {
    void onFire() { ++calls; }
    int calls = 0;
  } globalListener;
  local.attach(&localListener, &LocalListener::onFire);
  global.attach(&globalListener, &GlobalListener::onFire);
  local.fire();
  global.fire();
  EXPECT_EQ(localListener.calls, 1);
  EXPECT_EQ(globalListener.calls, 1);
}

}  // namespace
}  // namespace vlto_rtc_test
