#include "stack/EventStackThread.hxx"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "resiprocate/stack/LoopbackPeer.hxx"
#include "resiprocate/stack/TestTu.hxx"
#include "stack/ApplicationMessage.hxx"
#include "stack/Helper.hxx"
#include "stack/SipMessage.hxx"

namespace resip {
namespace {

using test::LoopbackPeer;
using test::StackHarness;

class Wake : public ApplicationMessage {
 public:
  Message* clone() const override { return new Wake(*this); }
  std::ostream& encode(std::ostream& str) const override { return str << "Wake"; }
  std::ostream& encodeBrief(std::ostream& str) const override { return encode(str); }
};

// The idle stack thread sleeps until something is due: work queued and
// timers added by another thread while it sleeps must wake it, or they would
// wait forever. Each case runs after the thread has long gone to sleep.
TEST(EventStackThreadTest, WorkFromAnotherThreadWakesTheSleepingStackThread) {
  const struct {
    const char* name;
    // Queues the work from the calling thread; done() sees its effect.
    std::function<void(StackHarness&, LoopbackPeer&)> queue;
    std::function<bool(StackHarness&, LoopbackPeer&)> done;
  } cases[] = {
      {"a delayed post",
       [](StackHarness& s, LoopbackPeer&) { s.mStack.postMS(Wake(), 50, &s.mTu); },
       [](StackHarness& s, LoopbackPeer&) { return s.mTu.next<Wake>(10000) != nullptr; }},
      {"an immediate post",
       [](StackHarness& s, LoopbackPeer&) { s.mStack.postMS(Wake(), 0, &s.mTu); },
       [](StackHarness& s, LoopbackPeer&) { return s.mTu.next<Wake>(10000) != nullptr; }},
      {"a request to send",
       [](StackHarness& s, LoopbackPeer& peer) {
         s.mStack.send(Helper::makeRequest(
                           NameAddr(Data("<sip:b@127.0.0.1:" + std::to_string(peer.port()) + ">")),
                           NameAddr(Data("<sip:a@example.test>")), OPTIONS),
                       &s.mTu);
       },
       [](StackHarness&, LoopbackPeer& peer) {
         for (int i = 0; i < 100 && !peer.readable(); ++i) {
           std::this_thread::sleep_for(std::chrono::milliseconds(100));
         }
         return peer.receive().rfind("OPTIONS ", 0) == 0;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StackHarness stack(UDP, 500);
    LoopbackPeer peer(V4, SOCK_DGRAM);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::thread other([&] { c.queue(stack, peer); });
    other.join();
    EXPECT_TRUE(c.done(stack, peer));
  }
}

}  // namespace
}  // namespace resip
