/*
 * Tests a TransportSelector directly, with no SipStack and no thread, on two jobs: finding the
 * source address for a destination, and filling in the Contact of a request it transmits. The
 * fixture wires the selector to its DNS and TU collaborators and adds loopback transports by type
 * as a case needs them. A Contact check builds a request from text, blanks the hosts, calls
 * transmit() and reads the result from the same request object.
 */
#include "stack/TransportSelector.hxx"

#include <gtest/gtest.h>

#include "rutil/FdPollGrp.hxx"
#include "rutil/dns/DnsStub.hxx"
#include "stack/DnsInterface.hxx"
#include "stack/SipMessage.hxx"
#include "stack/TcpTransport.hxx"
#include "stack/TlsTransport.hxx"
#include "stack/TuSelector.hxx"
#include "stack/UdpTransport.hxx"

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

  // The Contact a request gets when it leaves on a transport of the type.
  Data contactSentOver(TransportType type, const Data& requestUri,
                       const Data& route = Data::Empty) {
    // The transport must be in the selector before transmit() is called, and its port is needed
    // for the comparison below.
    Transport* transport = addTransport(type);
    Data text = "REGISTER " + requestUri + " SIP/2.0\r\nVia: SIP/2.0/" + toData(type) +
                " x;branch=z9hG4bKc\r\nContact: <sip:alice@x>\r\n";
    if (!route.empty()) {
      text += "Route: <" + route + ";lr>\r\n";
    }
    std::unique_ptr<SipMessage> request = SipMessage::make(text + "\r\n");
    // The x hosts only make the text a complete message. They are blanked here so that the address
    // seen in the Contact afterwards can only come from the selector.
    request->header(h_Vias).front().sentHost() = Data::Empty;
    request->header(h_Contacts).front().uri().host() = Data::Empty;
    Tuple destination;
    Data bytes;
    const Tuple target("127.0.0.1", 5, type);
    if (!mSelector.transmit(*request, target, destination, bytes, Data::Empty)) {
      return "not sent";
    }
    const Uri& contact = request->header(h_Contacts).front().uri();
    EXPECT_EQ(contact.port(), transport->port());
    Data printed = Data::from(contact);
    printed.replace(":" + Data(transport->port()), ":P");
    return printed;
  }

  // Keeps at most one transport per type: a second call for TLS returns the first one. The
  // selector owns it, so the pointer is for use within the test only. A type other than UDP or TCP
  // gets a TlsTransport.
  Transport* addTransport(TransportType type) {
    for (const auto& transport : mSelector.getTransports()) {
      if (transport->transport() == type) {
        return transport.get();
      }
    }
    std::unique_ptr<Transport> made;
    if (type == UDP) {
      made = std::make_unique<UdpTransport>(mStateMachineFifo, 0, V4, "127.0.0.1");
    } else if (type == TCP) {
      made = std::make_unique<TcpTransport>(mStateMachineFifo, 0, V4, "127.0.0.1");
    } else {
      made = std::make_unique<TlsTransport>(mStateMachineFifo, 0, V4, "127.0.0.1", mSecurity,
                                            Data::Empty);
    }
    // The raw pointer has to be taken before the move, which leaves made empty.
    Transport* added = made.get();
    mSelector.addTransport(std::move(made));
    // No stack thread runs here, so the test itself gives the selector its turn after the
    // transport is added.
    mSelector.process();
    return added;
  }

  // Construction follows this order and each object refers to earlier ones, with mSelector last;
  // moving a member up could hand out a reference to something not yet built.
  FdPollGrp mPollGrp;
  Fifo<TransactionMessage> mStateMachineFifo;
  BaseSecurity mSecurity;
  DnsStub mStub;
  DnsInterface mDns;
  TimeLimitFifo<Message> mFallBack;
  TuSelector mTuSelector;
  TransportSelector mSelector;
};

TEST_F(TransportSelectorTest, SourceForALoopbackDestinationIsLoopbackWithTheViaPort) {
  // The Via port 5099 differs from the destination port 5060, so the check on the source port
  // shows which of the two was used.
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

TEST_F(TransportSelectorTest, ContactNamesTheTransportTheRequestLeavesOn) {
  // UDP is the default for a sip URI and gets no transport parameter, while TCP and TLS must be
  // named for the peer to reach the same transport.
  EXPECT_EQ(contactSentOver(UDP, "sip:example.test"), "sip:alice@127.0.0.1:P");
  EXPECT_EQ(contactSentOver(TCP, "sip:example.test"), "sip:alice@127.0.0.1:P;transport=tcp");
  EXPECT_EQ(contactSentOver(TLS, "sip:example.test"), "sip:alice@127.0.0.1:P;transport=tls");
  // RFC 3261 section 8.1.1.8: a SIPS Request-URI or top Route makes the
  // Contact SIPS.
  EXPECT_EQ(contactSentOver(TLS, "sips:example.test"), "sips:alice@127.0.0.1:P");
  EXPECT_EQ(contactSentOver(TLS, "sip:example.test", "sips:proxy.example.test"),
            "sips:alice@127.0.0.1:P");
}

}  // namespace
}  // namespace resip
