/*
 * Sends raw bytes from a loopback peer to a real transport and checks what becomes of them: an
 * error answer on the wire, a message in the fifo, or nothing. The fixture's outcomeOf boils this
 * down to one string for the table test and keeps the last answer for the test that parses it. No
 * transaction layer runs here, the tests look into the fifo themselves. The last test repeats one
 * fault over TCP, where the connection must outlive the answer.
 */
#include "stack/ReceivedMessageCheck.hxx"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "resiprocate/stack/LoopbackPeer.hxx"
#include "resiprocate/stack/SipTestUtil.hxx"
#include "stack/SipMessage.hxx"
#include "stack/TcpTransport.hxx"
#include "stack/UdpTransport.hxx"

namespace resip {
namespace {

using test::LoopbackPeer;

// The file's bytes, with rport added to its top Via (written "Via: " on
// one line) so that an answer comes back to the test's socket rather than
// to the sent-by port (RFC 3261 section 18.2.2).
std::string torture(const std::string& name) {
  std::string bytes = test::readSipFixture("torture/" + name).toString();
  // Searching from the line feed skips the start line and header names that merely end in "Via".
  // The first carriage return after it ends the Via line, so rport becomes the last parameter
  // there. Bytes without such a line go out unchanged.
  const size_t via = bytes.find("\nVia: ");
  if (via != std::string::npos) {
    bytes.insert(bytes.find('\r', via), ";rport");
  }
  return bytes;
}

// Frames the given header lines with a Via and a Content-Length, so that a case can leave out,
// repeat or spoil the others. Each line in `lines` must bring its own CRLF, because Content-Length
// follows directly.
std::string request(const std::string& startLine, const std::string& lines) {
  return startLine + "\r\nVia: SIP/2.0/UDP h;rport;branch=z9hG4bKbad\r\n" + lines +
         "Content-Length: 0\r\n\r\n";
}

const std::string kFrom = "From: <sip:c@d>;tag=1\r\n";
const std::string kTo = "To: <sip:a@b>\r\n";
const std::string kCallId = "Call-ID: bad-call\r\n";
const std::string kCseq = "CSeq: 1 OPTIONS\r\n";

// What the transport did with the bytes of one datagram: the status line of
// its answer, "up" when the message went up to the transaction layer (a
// message answered here must not), or "dropped".
class ReceivedMessageCheckTest : public ::testing::Test {
 protected:
  // Port 0 lets the system pick a free port, which the tests then get from port(). The transport
  // puts the messages it passes up into mFifo.
  ReceivedMessageCheckTest() : mTransport(mFifo, 0, V4, "127.0.0.1"), mPeer(V4, SOCK_DGRAM) {
    mTransport.setPollGrp(&mPollGrp);
  }

  // Sends the bytes and then a well-formed OPTIONS as a marker, and polls until the last message
  // drained carries the marker's branch. The marker accounts for one message, so more than one
  // means that the tested bytes went up as well. If the peer got an answer, its status line is the
  // outcome, with " and up" added when the message was also passed up, which no case expects.
  std::string outcomeOf(const std::string& bytes) {
    mPeer.sendTo(mTransport.port(), bytes);
    // The datagrams are read in order: once this one is up, the one before
    // has been dealt with.
    mPeer.sendTo(mTransport.port(),
                 request("OPTIONS sip:a@b SIP/2.0", kFrom + kTo + kCallId + kCseq));
    std::vector<test::ReceivedSip> received;
    test::pollUntil(mPollGrp, mTransport, [&] {
      test::drainSip(mFifo, received);
      return !received.empty() && received.back().transactionId == Data("z9hG4bKbad");
    });
    // Gives the transport and the poll group one more turn, in case an answer is still queued,
    // before the peer's socket is looked at.
    mTransport.process();
    mPollGrp.waitAndProcess(0);
    const bool up = received.size() > 1;
    if (mPeer.readable()) {
      mLastAnswer = mPeer.receive();
      return mLastAnswer.substr(0, mLastAnswer.find("\r\n")) + (up ? " and up" : "");
    }
    return up ? "up" : "dropped";
  }

  // Members are built in this order and destroyed in reverse, so the fifo and the poll group
  // outlast the transport that uses them.
  Fifo<TransactionMessage> mFifo;
  FdPollGrp mPollGrp;
  UdpTransport mTransport;
  LoopbackPeer mPeer;
  std::string mLastAnswer;
};

// The cases share one transport and one socket. outcomeOf has to take each answer off the socket,
// or the next case would read it as its own. Requests and responses are held to different rules:
// an unclosed Contact earns a request a 400, while a response with the same fault goes up.
TEST_F(ReceivedMessageCheckTest, MalformedRequestsAreAnsweredWithTheFaultAndTheRestDropped) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* outcome;
  } cases[] = {
      // RFC 4475 messages.
      {"wsinv", torture("wsinv.sip"), "up"},
      {"zeromf", torture("zeromf.sip"), "up"},
      {"badvers", torture("badvers.sip"), "SIP/2.0 505 Version Not Supported"},
      {"insuf", torture("insuf.sip"), "SIP/2.0 400 Missing From header"},
      {"mismatch01", torture("mismatch01.sip"),
       "SIP/2.0 400 CSeq method does not match the request method"},
      {"scalar02", torture("scalar02.sip"), "SIP/2.0 400 Malformed CSeq header"},
      {"quotbal", torture("quotbal.sip"), "SIP/2.0 400 Malformed To header"},
      {"unterm", torture("unterm.sip"), "SIP/2.0 400 Malformed Contact header"},
      {"clerr", torture("clerr.sip"), "SIP/2.0 400 Content-Length larger than the message"},
      {"ncl", torture("ncl.sip"), "SIP/2.0 400 Malformed Content-Length header"},
      {"mcl01", torture("mcl01.sip"), "SIP/2.0 400 Conflicting Content-Length headers"},
      {"ltgtruri", torture("ltgtruri.sip"), "SIP/2.0 400 Bad Request-Line"},
      {"lwsstart", torture("lwsstart.sip"), "SIP/2.0 400 Bad Request-Line"},
      {"badinv01 (top Via unreadable)", torture("badinv01.sip"), "dropped"},
      {"bigcode (a response)", torture("bigcode.sip"), "dropped"},
      // Cases of our own.
      {"REGISTER removing every binding",
       request("REGISTER sip:b SIP/2.0",
               kFrom + kTo + kCallId + "CSeq: 2 REGISTER\r\nContact: *\r\nExpires: 0\r\n"),
       "up"},
      {"no To", request("OPTIONS sip:a@b SIP/2.0", kFrom + kCallId + kCseq),
       "SIP/2.0 400 Missing To header"},
      {"no CSeq", request("OPTIONS sip:a@b SIP/2.0", kFrom + kTo + kCallId),
       "SIP/2.0 400 Missing CSeq header"},
      {"two Call-IDs", request("OPTIONS sip:a@b SIP/2.0", kFrom + kTo + kCallId + kCallId + kCseq),
       "SIP/2.0 400 Multiple Call-ID headers"},
      {"SIP/3.0", request("OPTIONS sip:a@b SIP/3.0", kFrom + kTo + kCallId + kCseq),
       "SIP/2.0 505 Version Not Supported"},
      {"header line without colon",
       request("OPTIONS sip:a@b SIP/2.0", kFrom + kTo + kCallId + kCseq + "Oops\r\n"),
       "SIP/2.0 400 Malformed header line"},
      {"response with a malformed Contact",
       "SIP/2.0 200 OK\r\nVia: SIP/2.0/UDP h;branch=z9hG4bKr\r\n" + kFrom + kTo + kCallId + kCseq +
           "Contact: <sip:x\r\nContent-Length: 0\r\n\r\n",
       "up"},
      {"response without Call-ID",
       "SIP/2.0 200 OK\r\nVia: SIP/2.0/UDP h;branch=z9hG4bKr\r\n" + kFrom + kTo + kCseq +
           "Content-Length: 0\r\n\r\n",
       "dropped"},
      {"ACK without From", request("ACK sip:a@b SIP/2.0", kTo + kCallId + "CSeq: 1 ACK\r\n"),
       "dropped"},
      {"no Via", "OPTIONS sip:a@b SIP/2.0\r\n" + kFrom + kTo + kCallId + kCseq + "\r\n", "dropped"},
      {"not SIP", "hello there", "dropped"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcomeOf(c.bytes), c.outcome);
  }
}

// Leaves out the Call-ID and parses the answer kept in mLastAnswer. What could be read comes back,
// the missing field stays missing, and To gains a tag that the request did not have.
TEST_F(ReceivedMessageCheckTest, AnswerCarriesTheRequestsViaAndReadableFieldsAndATag) {
  ASSERT_EQ(outcomeOf(request("OPTIONS sip:a@b SIP/2.0", kFrom + kTo + kCseq)),
            "SIP/2.0 400 Missing Call-ID header");
  auto answer = SipMessage::make(Data(mLastAnswer), true);
  ASSERT_NE(answer, nullptr);
  const Via& via = answer->header(h_Vias).front();
  EXPECT_EQ(via.param(p_branch).value(), "z9hG4bKbad");
  // The request's sent-by host is "h", which is not the address it came from, so the answer's Via
  // must name the source in received.
  EXPECT_EQ(via.param(p_received), "127.0.0.1");
  EXPECT_EQ(via.param(p_rport).port(), static_cast<uint32_t>(mPeer.port()));
  EXPECT_EQ(answer->header(h_From).param(p_tag), "1");
  EXPECT_FALSE(answer->header(h_To).param(p_tag).empty());
  EXPECT_EQ(answer->header(h_CSeq).method(), OPTIONS);
  EXPECT_FALSE(answer->exists(h_CallId));
}

// Over a stream the answer goes back over the connection, which stays.
TEST(ReceivedMessageCheckStreamTest, AnswerGoesBackOverTheConnection) {
  Fifo<TransactionMessage> fifo;
  FdPollGrp pollGrp;
  TcpTransport transport(fifo, 0, V4, "127.0.0.1");
  transport.setPollGrp(&pollGrp);
  LoopbackPeer client(V4, SOCK_STREAM);
  ASSERT_TRUE(client.connectTo(transport.port()));
  client.sendAll(request("OPTIONS sip:a@b SIP/2.0", kFrom + kTo + kCallId));
  ASSERT_TRUE(test::pollUntil(pollGrp, transport, [&] { return client.readable(); }));
  // The status line has 31 characters; the 32nd is the carriage return, which shows that the
  // reason phrase ends there.
  EXPECT_EQ(client.receive().substr(0, 32), "SIP/2.0 400 Missing CSeq header\r");
  // The connection is still held after the error, and the faulty request left nothing in the fifo.
  EXPECT_EQ(transport.getConnectionManager().size(), 1u);
  EXPECT_FALSE(fifo.messageAvailable());
}

}  // namespace
}  // namespace resip
