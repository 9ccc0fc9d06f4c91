#pragma once

// A call that a peer on a raw UDP socket places to a dialog usage manager on
// virtual time (see SteppedDum): the test writes the peer's requests and
// answers by hand, so it sees every message this side sends and, from the
// clock, exactly when.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "resiprocate/dum/InviteRecorder.hxx"
#include "resiprocate/dum/SteppedDum.hxx"
#include "resiprocate/stack/LoopbackPeer.hxx"
#include "stack/Helper.hxx"

namespace resip::test {

class SteppedPeerCall {
 public:
  // Longer than the transaction layer takes to give up (64*T1).
  static constexpr uint64_t kWaitMs = 40000;

  SteppedPeerCall() : mPeer(V4, SOCK_DGRAM) {
    DialogUsageManager& dum = mCallee.dum();
    dum.setInviteSessionHandler(&mRecorder);
    dum.setDialogSetHandler(&mRecorder);
    mRecorder.autoAccept = true;
    mCallee.stepped().addWork([this] { return peerReads(); });
  }

  InviteRecorder& recorder() { return mRecorder; }
  SteppedDum& callee() { return mCallee; }
  SteppedStack& stepped() { return mCallee.stepped(); }

  // The final response to the peer's request with this CSeq, once it came.
  const SipMessage* finalResponse(uint32_t cseq, MethodTypes method) const {
    for (const std::unique_ptr<SipMessage>& msg : mReceived) {
      if (msg && msg->isResponse() && msg->header(h_StatusLine).statusCode() >= 200 &&
          msg->header(h_CSeq).sequence() == cseq && msg->header(h_CSeq).method() == method) {
        return msg.get();
      }
    }
    return nullptr;
  }
  // The n-th (from 1) request of method this side sent, once it came.
  const SipMessage* request(MethodTypes method, size_t n = 1) const {
    size_t seen = 0;
    for (const std::unique_ptr<SipMessage>& msg : mReceived) {
      if (msg && msg->isRequest() && msg->header(h_RequestLine).method() == method && ++seen == n) {
        return msg.get();
      }
    }
    return nullptr;
  }

  // Sends a request of the call, with extra header lines (each ending in
  // CRLF), and runs until its final response came (or the ACK has gone);
  // false when none did.
  bool peerSends(const std::string& method, uint32_t cseq, const std::string& body = "",
                 const std::string& extraHeaders = "") {
    const std::string peer = "127.0.0.1:" + std::to_string(mPeer.port());
    std::string text = method + " sip:alice@127.0.0.1:" + std::to_string(mCallee.port()) +
                       " SIP/2.0\r\nVia: SIP/2.0/UDP " + peer + ";branch=z9hG4bK-peer-" + method +
                       std::to_string(cseq) +
                       "\r\nMax-Forwards: 70\r\nFrom: <sip:bob@127.0.0.1>;tag=bob\r\n"
                       "To: <sip:alice@127.0.0.1>" +
                       (mToTag.empty() ? "" : ";tag=" + mToTag) +
                       "\r\nCall-ID: stepped-peer-call\r\nCSeq: " + std::to_string(cseq) + " " +
                       method + "\r\nContact: <sip:bob@" + peer + ">\r\n" + extraHeaders;
    if (!body.empty()) {
      text += "Content-Type: application/sdp\r\n";
    }
    text += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    mPeer.sendTo(mCallee.port(), text);
    const MethodTypes type = getMethodType(Data(method));
    if (type == ACK) {
      stepped().runFor(0);
      return true;
    }
    return stepped().runUntil([&] { return finalResponse(cseq, type) != nullptr; }, kWaitMs);
  }
  // The peer answers a request this side sent with 200 and extra header
  // lines (each ending in CRLF).
  void peerAnswers(const SipMessage& request, const std::string& extraHeaders = "") {
    Data encoded;
    Helper::makeResponse(request, 200)->encode(encoded);
    std::string text = encoded.toString();
    text.insert(text.find("\r\n") + 2, extraHeaders);
    mPeer.sendTo(mCallee.port(), text);
  }

  // The call from the peer (its INVITE with extra header lines), answered
  // with 200 and confirmed.
  void establish(const std::string& inviteHeaders = "") {
    const std::string sdp = audioSdp()->getBodyData().toString();
    ASSERT_TRUE(peerSends("INVITE", 10, sdp, inviteHeaders));
    const SipMessage* ok = finalResponse(10, INVITE);
    ASSERT_EQ(ok->header(h_StatusLine).statusCode(), 200);
    mToTag = ok->header(h_To).param(p_tag).toString();
    ASSERT_TRUE(peerSends("ACK", 10));
    ASSERT_EQ(mRecorder.count("confirmed"), 1u) << mRecorder.names();
  }

 private:
  bool peerReads() {
    bool read = false;
    while (mPeer.readable()) {
      mReceived.push_back(SipMessage::make(Data(mPeer.receive()), true));
      read = true;
    }
    return read;
  }

  // Before the manager, which tells it of the session's end when it goes.
  InviteRecorder mRecorder;
  SteppedDum mCallee;
  LoopbackPeer mPeer;
  std::vector<std::unique_ptr<SipMessage>> mReceived;
  std::string mToTag;
};

}  // namespace resip::test
