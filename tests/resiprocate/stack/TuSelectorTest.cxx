/*
 * Checks how a TuSelector spreads messages over its registered transaction users: broadcasts go to
 * those that want them, a message with a TU goes to that one, and the rest are offered around
 * before the fallback queue takes them. The fixture registers one TU that refuses everything and
 * two that accept, and the cases look into each TU's queue afterwards. A last case covers the text
 * and the copy of a ConnectionCorrupted.
 */
#include "stack/TuSelector.hxx"

#include <gtest/gtest.h>

#include <sstream>

#include "resiprocate/stack/TestTu.hxx"
#include "stack/ConnectionCorrupted.hxx"
#include "stack/ConnectionTerminated.hxx"

namespace resip {
namespace {

// Declines termination notices and claims no message, so anything found in its queue was delivered
// wrongly.
class QuietTu : public TransactionUser {
 public:
  QuietTu()
      : TransactionUser(DoNotRegisterForTransactionTermination,
                        DoNotRegisterForConnectionTermination) {}
  const Data& name() const override {
    // Static because name() returns a reference, which must outlive the call.
    static const Data kName("QuietTu");
    return kName;
  }
  bool isForMe(const SipMessage&) const override { return false; }
};

class TuSelectorTest : public ::testing::Test {
 protected:
  // Registration order is part of the test: mFirst comes before mSecond, so it wins a message both
  // would take.
  TuSelectorTest() : mFallBack(0, 0), mSelector(mFallBack) {
    mSelector.registerTransactionUser(mQuiet);
    mSelector.registerTransactionUser(mFirst);
    mSelector.registerTransactionUser(mSecond);
  }

  TimeLimitFifo<Message> mFallBack;
  TuSelector mSelector;
  QuietTu mQuiet;
  test::TestTu mFirst;
  test::TestTu mSecond;
};

TEST_F(TuSelectorTest, ConnectionNoticesReachEveryRegisteredTuThatIsNotShuttingDown) {
  // Shut down before the broadcasts, so mSecond must get neither of them.
  mSelector.requestTransactionUserShutdown(mSecond);
  mSelector.broadcastConnectionCorrupted(ConnectionCorrupted(5));
  mSelector.broadcastConnectionTerminated(ConnectionTerminated(Tuple("127.0.0.1", 5060, V4, TCP)));

  std::unique_ptr<ConnectionCorrupted> corrupted = mFirst.next<ConnectionCorrupted>(100);
  ASSERT_NE(corrupted, nullptr);
  EXPECT_EQ(corrupted->getTransportKey(), 5u);
  // The notice carries the receiving TU, although the object that was broadcast had none set.
  EXPECT_EQ(corrupted->getTransactionUser(), &mFirst);
  EXPECT_NE(mFirst.next<ConnectionTerminated>(100), nullptr);
  EXPECT_EQ(mFirst.next<Message>(10), nullptr);
  EXPECT_EQ(mSecond.next<Message>(10), nullptr);
  EXPECT_FALSE(mQuiet.getFifo().messageAvailable());
}

TEST_F(TuSelectorTest, MessagesGoToTheirTuOrTheFirstThatWantsThemOrTheFallBack) {
  auto forSecond = std::make_unique<ConnectionCorrupted>(1);
  forSecond->setTransactionUser(&mSecond);
  mSelector.add(std::move(forSecond), TimeLimitFifo<Message>::InternalElement);
  EXPECT_NE(mSecond.next<ConnectionCorrupted>(100), nullptr);

  mSelector.add(SipMessage::make("OPTIONS sip:a@b SIP/2.0\r\n\r\n"),
                TimeLimitFifo<Message>::InternalElement);
  EXPECT_NE(mFirst.nextSip(100), nullptr);

  // Only QuietTu stays registered. It refuses the request, which therefore lands in the fallback
  // queue, while haveTransactionUsers() still holds.
  mSelector.unregisterTransactionUser(mFirst);
  mSelector.unregisterTransactionUser(mSecond);
  mSelector.add(SipMessage::make("OPTIONS sip:a@b SIP/2.0\r\n\r\n"),
                TimeLimitFifo<Message>::InternalElement);
  EXPECT_TRUE(mFallBack.messageAvailable());
  EXPECT_TRUE(mSelector.haveTransactionUsers());
}

TEST(ConnectionCorruptedTest, PrintsItsKey) {
  std::ostringstream text;
  ConnectionCorrupted(5).encode(text);
  EXPECT_EQ(text.str(), "ConnectionCorrupted key:5");
  // The original is a temporary that is gone after this line, so the copy must stand on its own.
  std::unique_ptr<Message> copy(ConnectionCorrupted(52).clone());
  EXPECT_EQ(copy->brief(), Data("ConnectionCorrupted key:52"));
  EXPECT_TRUE(static_cast<ConnectionCorrupted&>(*copy).getTransactionId().empty());
}

}  // namespace
}  // namespace resip
