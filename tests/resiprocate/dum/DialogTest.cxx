#include "dum/Dialog.hxx"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "resiprocate/dum/InviteRecorder.hxx"
#include "resiprocate/dum/SteppedDum.hxx"
#include "resiprocate/stack/LoopbackPeer.hxx"

namespace resip {
namespace {

using test::LoopbackPeer;

// A call a peer on a raw UDP socket places with CSeq 10 and confirms; then
// one more request in the dialog. RFC 3261 section 12.2.2: one whose CSeq
// is below the highest seen is out of order and is answered 500, and the
// session never hears of it; one above it is handled.
struct InDialogCase {
  const char* name;
  const char* method;
  uint32_t cseq;
  int status;
  // The recorder's event the request would cause, and how many there are
  // after it.
  const char* event;
  size_t events;
};

const InDialogCase kInDialogCases[] = {
    {"InfoInOrder", "INFO", 11, 200, "info", 1},     {"StaleInfo", "INFO", 9, 500, "info", 0},
    {"StaleReinvite", "INVITE", 9, 500, "offer", 1}, {"StaleBye", "BYE", 9, 500, "terminated", 0},
    {"ByeInOrder", "BYE", 11, 200, "terminated", 1},
};

class InDialogCSeqTest : public ::testing::TestWithParam<InDialogCase> {
 protected:
  InDialogCSeqTest() : mPeer(V4, SOCK_DGRAM) {
    DialogUsageManager& dum = mCallee.dum();
    dum.setInviteSessionHandler(&mRecorder);
    dum.setDialogSetHandler(&mRecorder);
    mCallee.master()->addSupportedMethod(INFO);
    mRecorder.autoAccept = true;
    mCallee.stepped().addWork([this] { return peerReads(); });
  }

  bool peerReads() {
    bool read = false;
    while (mPeer.readable()) {
      mReceived.push_back(SipMessage::make(Data(mPeer.receive()), true));
      read = true;
    }
    return read;
  }
  // The final response to the request with this CSeq, once it came.
  const SipMessage* finalResponse(uint32_t cseq, MethodTypes method) const {
    for (const std::unique_ptr<SipMessage>& msg : mReceived) {
      if (msg && msg->isResponse() && msg->header(h_StatusLine).statusCode() >= 200 &&
          msg->header(h_CSeq).sequence() == cseq && msg->header(h_CSeq).method() == method) {
        return msg.get();
      }
    }
    return nullptr;
  }
  // Sends a request of the call and runs until its final response came (or
  // the ACK has gone); false when none did.
  bool peerSends(const std::string& method, uint32_t cseq, const std::string& body = "") {
    const std::string peer = "127.0.0.1:" + std::to_string(mPeer.port());
    std::string text = method + " sip:alice@127.0.0.1:" + std::to_string(mCallee.port()) +
                       " SIP/2.0\r\nVia: SIP/2.0/UDP " + peer + ";branch=z9hG4bK-cseq-" + method +
                       std::to_string(cseq) +
                       "\r\nMax-Forwards: 70\r\nFrom: <sip:bob@127.0.0.1>;tag=bob\r\n"
                       "To: <sip:alice@127.0.0.1>" +
                       (mToTag.empty() ? "" : ";tag=" + mToTag) +
                       "\r\nCall-ID: in-dialog-cseq\r\nCSeq: " + std::to_string(cseq) + " " +
                       method + "\r\nContact: <sip:bob@" + peer + ">\r\n";
    if (!body.empty()) {
      text += "Content-Type: application/sdp\r\n";
    }
    text += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    mPeer.sendTo(mCallee.port(), text);
    const MethodTypes type = getMethodType(Data(method));
    if (type == ACK) {
      mCallee.stepped().runFor(0);
      return true;
    }
    return mCallee.stepped().runUntil([&] { return finalResponse(cseq, type) != nullptr; },
                                      kWaitMs);
  }
  // The call from the peer, answered and confirmed.
  void establish() {
    const std::string sdp = test::audioSdp()->getBodyData().toString();
    ASSERT_TRUE(peerSends("INVITE", 10, sdp));
    const SipMessage* ok = finalResponse(10, INVITE);
    ASSERT_EQ(ok->header(h_StatusLine).statusCode(), 200);
    mToTag = ok->header(h_To).param(p_tag).toString();
    ASSERT_TRUE(peerSends("ACK", 10));
    ASSERT_EQ(mRecorder.count("confirmed"), 1u) << mRecorder.names();
  }

  // Longer than the transaction layer takes to give up (64*T1).
  static constexpr uint64_t kWaitMs = 40000;

  // Before the manager, which tells it of the session's end when it goes.
  test::InviteRecorder mRecorder;
  test::SteppedDum mCallee;
  LoopbackPeer mPeer;
  std::vector<std::unique_ptr<SipMessage>> mReceived;
  std::string mToTag;
};

TEST_P(InDialogCSeqTest, IsHandledOnlyWhenItsCSeqIsInOrder) {
  const InDialogCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(establish());
  const std::string body = std::string(c.method) == "INVITE"
                               ? test::audioSdp("sendonly", 2)->getBodyData().toString()
                               : "";
  ASSERT_TRUE(peerSends(c.method, c.cseq, body));
  EXPECT_EQ(finalResponse(c.cseq, getMethodType(Data(c.method)))->header(h_StatusLine).statusCode(),
            c.status);
  EXPECT_EQ(mRecorder.count(c.event), c.events) << mRecorder.names();
}

INSTANTIATE_TEST_SUITE_P(Requests, InDialogCSeqTest, ::testing::ValuesIn(kInDialogCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace resip
