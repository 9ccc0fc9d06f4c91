#include "stack/TransportSelector.hxx"

#include <gtest/gtest.h>

#include "rutil/FdPollGrp.hxx"
#include "rutil/dns/DnsStub.hxx"
#include "stack/DnsInterface.hxx"
#include "stack/SipMessage.hxx"
#include "stack/TuSelector.hxx"

namespace resip {
namespace {

class TransportSelectorTest : public ::testing::Test {
 protected:
  TransportSelectorTest()
      : mStub(DnsStub::NameserverList(), DnsStub::Config(), nullptr, mPollGrp),
        mDns(mStub),
        mFallBack(0, 0),
        mTuSelector(mFallBack),
        mSelector(mTuSelector, mDns) {}

  FdPollGrp mPollGrp;
  DnsStub mStub;
  DnsInterface mDns;
  TimeLimitFifo<Message> mFallBack;
  TuSelector mTuSelector;
  TransportSelector mSelector;
};

TEST_F(TransportSelectorTest, SourceForALoopbackDestinationIsLoopbackWithTheViaPort) {
  std::unique_ptr<SipMessage> request = SipMessage::make(
      "OPTIONS sip:a@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:5099;branch=z9hG4bKs\r\n\r\n");
  for (const char* address : {"127.0.0.1", "::1"}) {
    const Tuple destination(address, 5060, UDP);
    const Tuple source = mSelector.determineSourceInterfaceWithRetry(*request, destination, 51);
    EXPECT_EQ(source.presentationFormat(), Data(address));
    EXPECT_EQ(source.getPort(), 5099);
    // A second lookup reuses the key's routing socket; dropping it is safe.
    EXPECT_EQ(mSelector.determineSourceInterface(*request, destination, 51), source);
    mSelector.dropTransportKey(51);
  }
}

}  // namespace
}  // namespace resip
