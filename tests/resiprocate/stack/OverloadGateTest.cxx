#include "stack/OverloadGate.hxx"

#include <gtest/gtest.h>

#include <cstdint>

#include "rutil/TimeLimitFifo.hxx"
#include "stack/Message.hxx"
#include "stack/RequestPreParse.hxx"
#include "stack/SipMessage.hxx"
#include "stack/TransactionState.hxx"
#include "stack/TuSelector.hxx"

namespace resip {
namespace {

constexpr uint64_t kTargetMs = 50;
constexpr uint64_t kStandingMs = 100;

// Messages taken one a millisecond from t=1000 on, each having waited
// waitedMs; whether the last of them found a standing queue.
bool standingAfter(StandingQueue& queue, uint64_t fromMs, uint64_t toMs, uint64_t waitedMs) {
  bool standing = false;
  for (uint64_t now = fromMs; now <= toMs; ++now) {
    standing = queue.note(now, waitedMs, kTargetMs, kStandingMs);
  }
  return standing;
}

// Only a queue that holds every message longer than the target, for the
// whole span and without running empty, is standing: a burst or a lone late
// message is not.
TEST(StandingQueueTest, OnlyWaitsThatLastMakeAStandingQueue) {
  StandingQueue queue;
  EXPECT_FALSE(standingAfter(queue, 1000, 1099, 80)) << "shorter than the span";
  EXPECT_TRUE(standingAfter(queue, 1100, 1100, 80)) << "the span reached";
  EXPECT_TRUE(standingAfter(queue, 1101, 1200, 300));
  EXPECT_FALSE(queue.note(1201, kTargetMs, kTargetMs, kStandingMs)) << "one message in time";
  EXPECT_FALSE(standingAfter(queue, 1202, 1250, 80)) << "the span starts again";

  // A lone message that waited long after a quiet time (a stalled thread,
  // a connection waiting to be accepted) found the queue empty: the span
  // starts with it, even though the messages before it waited long too.
  StandingQueue quiet;
  EXPECT_FALSE(standingAfter(quiet, 1000, 1099, 80));
  EXPECT_FALSE(quiet.note(5000, 180, kTargetMs, kStandingMs));
  EXPECT_FALSE(quiet.note(5001, 180, kTargetMs, kStandingMs));
  EXPECT_TRUE(standingAfter(quiet, 5002, 5100, 180));

  // A socket read empty ends the queue too: messages that still waited
  // long were older ones.
  StandingQueue drained;
  EXPECT_FALSE(standingAfter(drained, 1000, 1080, 80));
  drained.noteDrained();
  EXPECT_FALSE(standingAfter(drained, 1081, 1150, 80));
  EXPECT_TRUE(standingAfter(drained, 1151, 1181, 80));
}

// A backlog the stack works off (its thread stalled, or shared a core for a
// while, with time to spare after) is no standing queue, however long the
// waits stay above the target; once it stops shrinking, it is.
TEST(StandingQueueTest, ABacklogBeingWorkedOffIsNoStandingQueue) {
  StandingQueue queue;
  // From 190 ms down by 1 ms every 3 ms: below the target only at t=1420.
  for (uint64_t now = 1000; now < 1420; ++now) {
    ASSERT_FALSE(queue.note(now, 190 - (now - 1000) / 3, kTargetMs, kStandingMs)) << "t=" << now;
  }
  // At 60 ms it grows again: judged a span after the last one (t=1400).
  EXPECT_FALSE(standingAfter(queue, 1420, 1499, 60));
  EXPECT_TRUE(standingAfter(queue, 1500, 1500, 60));
  // Reported, it stays while the waits stay above the target, shrinking or not.
  EXPECT_TRUE(queue.note(1501, 55, kTargetMs, kStandingMs));
  EXPECT_FALSE(queue.note(1502, kTargetMs, kTargetMs, kStandingMs));
}

// A gate with no transactions under way, on a clock the test moves: a
// request arrives each millisecond and is screened as soon as the stack
// thread is free.
class StalledThreadGate {
 public:
  static constexpr uint32_t kLimitMs = 200;

  StalledThreadGate() : mTuFifo(0, 0), mTus(mTuFifo), mGate(mServers, mTus) {
    mGate.setMaxQueueTimeMs(kLimitMs);
  }

  // Screens a request at nowMs that arrived at arrivalMs, the stack's pass
  // having taken it first, with the transaction user's backlog tuWaitMs
  // old: whether it is refused.
  bool refuses(uint64_t nowMs, uint64_t arrivalMs, uint64_t tuWaitMs) {
    mGate.noteQueueWait(nowMs - arrivalMs);
    return mGate.isOverloadedAt(nowMs, arrivalMs, tuWaitMs);
  }
  OverloadGate& gate() { return mGate; }

 private:
  OverloadGate::ServerTransactions mServers;
  TimeLimitFifo<Message> mTuFifo;
  TuSelector mTus;
  OverloadGate mGate;
};

// The transaction user's thread blocks for two seconds while requests keep
// coming: the gate refuses new ones while its backlog stands, and admits
// them again as soon as the thread has worked the backlog off, never later.
TEST(OverloadGateTest, AStalledTransactionUserIsRefusedWhileItStandsOnly) {
  StalledThreadGate gate;
  for (uint64_t now = 1000; now < 1500; ++now) {
    ASSERT_FALSE(gate.refuses(now, now - 1, 0)) << "t=" << now;
  }
  for (uint64_t now = 1500; now < 3500; ++now) {
    const uint64_t tuWait = now - 1500;
    const bool refused = gate.refuses(now, now - 1, tuWait);
    if (tuWait > StalledThreadGate::kLimitMs) {
      ASSERT_TRUE(refused) << "t=" << now;
    }
  }
  // Running again, the thread takes its backlog 20 times as fast as it came.
  for (uint64_t now = 3500; now < 3600; ++now) {
    const uint64_t tuWait = 2000 - 20 * (now - 3500);
    const bool refused = gate.refuses(now, now - 1, tuWait);
    if (tuWait > StalledThreadGate::kLimitMs) {
      ASSERT_TRUE(refused) << "t=" << now;
    }
  }
  for (uint64_t now = 3600; now < 5000; ++now) {
    ASSERT_FALSE(gate.refuses(now, now - 1, 0)) << "t=" << now;
  }
}

// The stack thread itself blocks for a second and a half: what arrived
// meanwhile waits in the socket and is read afterwards, 10 requests a
// millisecond. Those that waited longer than the bound are refused; once the
// waits are back below it, the backlog worked off is no standing queue and
// every request is admitted.
TEST(OverloadGateTest, AStalledStackThreadRefusesOnlyWhatWaitedTooLong) {
  StalledThreadGate gate;
  for (uint64_t now = 1000; now < 1500; ++now) {
    ASSERT_FALSE(gate.refuses(now, now - 1, 0)) << "t=" << now;
  }
  uint64_t now = 3000;
  for (uint64_t arrival = 1500; arrival < 3000 || arrival < now; ++arrival) {
    if ((arrival - 1500) % 10 == 0) {
      ++now;
    }
    const bool refused = gate.refuses(now, arrival, 0);
    if (now - arrival > StalledThreadGate::kLimitMs) {
      ASSERT_TRUE(refused) << "t=" << now << " arrived " << arrival;
    } else if (now - arrival < StalledThreadGate::kLimitMs / 4) {
      ASSERT_FALSE(refused) << "t=" << now << " arrived " << arrival;
    }
  }
  for (const uint64_t caughtUp = now; now < caughtUp + 1000; ++now) {
    ASSERT_FALSE(gate.refuses(now, now - 1, 0)) << "t=" << now;
  }
}

// A stream transport with a thread of its own screens by the stack thread's
// latest verdict: while it says overloaded, a new request out of a dialog
// is refused (a stream never retransmits, so no transaction is looked up),
// requests within dialogs and CANCELs pass, and the ACK of a refusal is
// absorbed; once the verdict clears, everything passes.
TEST(OverloadGateTest, AStreamWithAThreadOfItsOwnScreensByTheVerdict) {
  StalledThreadGate stalled;
  OverloadGate& gate = stalled.gate();
  const auto request = [](const std::string& method, const std::string& toTag) {
    return Data(method + " sip:a@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/TCP 127.0.0.1:5070;branch=" +
                "z9hG4bK" + method + "\r\nFrom: <sip:b@127.0.0.1>;tag=f\r\nTo: <sip:a@127.0.0.1>" +
                toTag + "\r\nCall-ID: c\r\nCSeq: 1 " + method + "\r\nContent-Length: 0\r\n\r\n");
  };
  const auto screen = [&gate](const Data& bytes) {
    RequestPreParse preParse;
    return gate.screenReliable(bytes, preParse);
  };
  EXPECT_EQ(screen(request("INVITE", "")), OverloadGate::Admit);

  ASSERT_TRUE(stalled.refuses(2000, 1000, 0));
  EXPECT_TRUE(gate.isOverloadedNow());
  const Data invite = request("INVITE", "");  // the pre-parse reads it in place
  RequestPreParse refused;
  ASSERT_EQ(gate.screenReliable(invite, refused), OverloadGate::Refuse);
  std::unique_ptr<SipMessage> refusal =
      SipMessage::make(gate.refusal(refused, Tuple("127.0.0.1", 5070, TCP)), true);
  ASSERT_NE(refusal, nullptr);
  const std::string refusalTag = ";tag=" + refusal->header(h_To).param(p_tag).toString();
  struct Case {
    Data bytes;
    OverloadGate::Verdict verdict;
  };
  for (const Case& c : {Case{request("MESSAGE", ""), OverloadGate::Refuse},
                        Case{request("BYE", ";tag=t"), OverloadGate::Admit},
                        Case{request("CANCEL", ""), OverloadGate::Admit},
                        Case{request("ACK", refusalTag), OverloadGate::Absorb},
                        Case{request("ACK", ";tag=t"), OverloadGate::Admit}}) {
    EXPECT_EQ(screen(c.bytes), c.verdict) << c.bytes;
  }

  for (uint64_t now = 2001; now < 3000 && stalled.refuses(now, now - 1, 0); ++now) {
  }
  EXPECT_FALSE(gate.isOverloadedNow());
  EXPECT_EQ(screen(request("INVITE", "")), OverloadGate::Admit);
  EXPECT_EQ(screen(request("ACK", refusalTag)), OverloadGate::Absorb);
}

}  // namespace
}  // namespace resip
