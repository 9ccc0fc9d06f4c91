/*
 * Checks the messages Helper builds: new requests, responses, CANCEL and the ACK of a failure.
 * Most tests start from receivedInvite(), derive a message from it and compare the headers that
 * tie the two together, such as tags, branch, CSeq and transaction id. Several results are also
 * written out and parsed again, which shows that the text form is valid and not just the object in
 * memory. Each test builds its own messages.
 */
#include "stack/Helper.hxx"

#include <gtest/gtest.h>

using namespace resip;

namespace {

// Writes the built request out and parses it again, so the tests work on headers that came from
// text, as with a message off the network. The result is checked for null by the callers before
// use.
std::unique_ptr<SipMessage> receivedInvite() {
  auto invite = Helper::makeRequest(NameAddr("\"Bob\" <sip:bob@example.com>"),
                                    NameAddr("<sip:alice@example.com>"),
                                    NameAddr("<sip:alice@192.0.2.1:5060>"), INVITE);
  invite->header(h_Vias).front().sentHost() = "192.0.2.1";
  // One Record-Route and one Route, so a test can tell by a count of 1 that the header was carried
  // over.
  invite->header(h_RecordRoutes).push_back(NameAddr("<sip:proxy.example.com;lr>"));
  invite->header(h_Routes).push_back(NameAddr("<sip:edge.example.com;lr>"));
  return SipMessage::make(invite->toData(), true);
}

}  // namespace

TEST(HelperTest, MakesRequestsWithFreshIdentifiers) {
  // Both requests get the same arguments, so a difference in Call-ID or From tag can come only
  // from fresh generation.
  auto a = Helper::makeRequest(NameAddr("<sip:b@example.com>"), NameAddr("<sip:a@example.com>"),
                               OPTIONS);
  auto b = Helper::makeRequest(NameAddr("<sip:b@example.com>"), NameAddr("<sip:a@example.com>"),
                               OPTIONS);
  EXPECT_NE(a->header(h_CallId).value(), b->header(h_CallId).value());
  EXPECT_NE(a->header(h_From).param(p_tag), b->header(h_From).param(p_tag));
  EXPECT_TRUE(a->header(h_Vias).front().param(p_branch).hasMagicCookie());
  EXPECT_TRUE(Helper::computeUniqueBranch().prefix("z9hG4bK"));
  EXPECT_EQ(a->header(h_MaxForwards).value(), 70u);
  EXPECT_EQ(a->header(h_CSeq).method(), OPTIONS);

  auto reg =
      Helper::makeRegister(NameAddr("<sip:alice@example.com>"), NameAddr("<sip:alice@example.com>"),
                           NameAddr("<sip:alice@192.0.2.1>"));
  EXPECT_EQ(reg->header(h_RequestLine).uri().toData(), "sip:example.com");
  EXPECT_EQ(reg->header(h_Contacts).size(), 1u);
}

// A 100 gets no To tag, while a 200 must have one. Record-Route is copied into the 200 but not
// into the 486. Without a given reason the standard phrase for the code is used.
TEST(HelperTest, ResponsesFollowTheRequest) {
  auto invite = receivedInvite();
  ASSERT_NE(invite, nullptr);
  auto trying = Helper::makeResponse(*invite, 100);
  EXPECT_FALSE(trying->header(h_To).exists(p_tag));
  EXPECT_EQ(trying->header(h_StatusLine).reason(), "Trying");
  auto ok = Helper::makeResponse(*invite, 200);
  auto parsed = SipMessage::make(ok->toData(), true);
  ASSERT_NE(parsed, nullptr);
  // header() on a changeable message can create a header, as receivedInvite() does with
  // Record-Route; reading through a const reference keeps the checks from adding what they look
  // for.
  const SipMessage& m = *parsed;
  EXPECT_TRUE(m.header(h_To).exists(p_tag));
  EXPECT_EQ(m.header(h_To).displayName(), "Bob");
  EXPECT_EQ(m.header(h_From).param(p_tag), invite->header(h_From).param(p_tag));
  EXPECT_EQ(m.header(h_Vias).front().param(p_branch).value(),
            invite->header(h_Vias).front().param(p_branch).value());
  EXPECT_EQ(m.header(h_RecordRoutes).size(), 1u);
  EXPECT_EQ(m.getTransactionId(), invite->getTransactionId());
  auto busy = Helper::makeResponse(*invite, 486, "Not Now");
  EXPECT_EQ(busy->header(h_StatusLine).reason(), "Not Now");
  EXPECT_FALSE(busy->exists(h_RecordRoutes));
  // A dialog's own tag, given, goes in instead of a fresh one; never a 100.
  EXPECT_EQ(Helper::makeResponse(*invite, 180, "", "dlg1")->header(h_To).param(p_tag), "dlg1");
  EXPECT_FALSE(Helper::makeResponse(*invite, 100, "", "dlg1")->header(h_To).exists(p_tag));
}

// The request's lines are copied as their text: the response must own them,
// carry values changed by hand rather than the received text, and still
// refuse a request that lacks one.
TEST(HelperTest, ResponsesOwnTheLinesTheyCopy) {
  auto invite = receivedInvite();
  ASSERT_NE(invite, nullptr);
  invite->header(h_From).param(p_tag) = "changed";
  invite->header(h_Vias).push_front(Via());
  invite->header(h_Vias).front().sentHost() = "198.51.100.7";
  auto ok = Helper::makeResponse(*invite, 200);
  // Must be taken before the reset below, after which the request can no longer be read.
  const Data callId = invite->header(h_CallId).value();
  // Destroys the request before the response is written out; text still borrowed from it would be
  // dangling by then.
  invite.reset();

  auto parsed = SipMessage::make(ok->toData(), true);
  ASSERT_NE(parsed, nullptr);
  EXPECT_EQ(parsed->header(h_From).param(p_tag), "changed");
  EXPECT_EQ(parsed->header(h_CallId).value(), callId);
  ASSERT_EQ(parsed->header(h_Vias).size(), 2u);
  EXPECT_EQ(parsed->header(h_Vias).front().sentHost(), "198.51.100.7");
  EXPECT_EQ(parsed->header(h_Vias).back().sentHost(), "192.0.2.1");
  EXPECT_EQ(parsed->header(h_CSeq).method(), INVITE);

  SipMessage noTo;
  noTo.header(h_RequestLine) = RequestLine(OPTIONS);
  EXPECT_THROW(Helper::makeResponse(noTo, 200), SipMessage::Exception);
}

// A CANCEL repeats the INVITE's sequence number with its own method in CSeq, and keeps the Route.
// The ACK takes its To tag from the 486, since the INVITE had none. Both must give the INVITE's
// transaction id, or they could not be matched to it.
TEST(HelperTest, CancelAndFailureAckMatchTheInvite) {
  auto invite = receivedInvite();
  ASSERT_NE(invite, nullptr);
  auto cancel = Helper::makeCancel(*invite);
  EXPECT_EQ(cancel->method(), CANCEL);
  EXPECT_EQ(cancel->header(h_CSeq).sequence(), invite->header(h_CSeq).sequence());
  EXPECT_EQ(cancel->header(h_CSeq).method(), CANCEL);
  EXPECT_EQ(cancel->getTransactionId(), invite->getTransactionId());
  EXPECT_EQ(cancel->header(h_Routes).size(), 1u);
  auto busy = Helper::makeResponse(*invite, 486);
  auto ack = Helper::makeFailureAck(*invite, *busy);
  EXPECT_EQ(ack->method(), ACK);
  EXPECT_EQ(ack->header(h_To).param(p_tag), busy->header(h_To).param(p_tag));
  EXPECT_EQ(ack->header(h_Vias).size(), 1u);
  EXPECT_EQ(ack->getTransactionId(), invite->getTransactionId());
  EXPECT_NE(SipMessage::make(ack->toData(), true), nullptr);
}
