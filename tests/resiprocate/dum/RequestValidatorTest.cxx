/*
 * Checks which requests a RequestValidator refuses, with which code, and what the refusal's
 * headers say. request() writes a request as text and parses it, codeOf() hands it to the
 * validator and turns the outcome into a number, and mLast keeps the refusal for a closer look.
 * The validator remembers requests between calls, so the branch and Call-ID a test picks affect
 * its later calls too.
 */
#include "dum/RequestValidator.hxx"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dum/MasterProfile.hxx"
#include "resiprocate/dum/DumHarness.hxx"
#include "stack/SipMessage.hxx"

namespace resip {
namespace {

using test::DumHarness;

// A peer's request to this side with extra header lines; branch and Call-ID
// name its transaction.
std::unique_ptr<SipMessage> request(const std::string& method, const std::string& extra = "",
                                    const std::string& body = "",
                                    const std::string& branch = "z9hG4bKv1",
                                    const std::string& callId = "v1",
                                    const std::string& uri = "sip:dum@127.0.0.1:5060") {
  const std::string text = method + " " + uri +
                           " SIP/2.0\r\n"
                           "Via: SIP/2.0/UDP 127.0.0.1:5070;branch=" +
                           branch +
                           "\r\n"
                           "Max-Forwards: 70\r\n"
                           "From: <sip:peer@127.0.0.1>;tag=peer1\r\n"
                           "To: <sip:dum@127.0.0.1>\r\n"
                           "Call-ID: " +
                           callId + "\r\nCSeq: 1 " + method + "\r\n" + extra +
                           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  std::unique_ptr<SipMessage> msg = SipMessage::make(Data(text));
  // EXPECT, because ASSERT only works in functions returning void. A text that does not parse is
  // reported here and still comes back as null, so callers that dereference the result may check
  // again.
  EXPECT_NE(msg, nullptr) << text;
  return msg;
}

class RequestValidatorTest : public ::testing::Test {
 protected:
  RequestValidatorTest() : mValidator(mHarness.dum()) {
    mHarness.master()->setValidateAcceptEnabled(true);
  }

  int codeOf(const SipMessage& msg) {
    // No refusal means the request passed and gives 0, which is no SIP status code. Each call
    // replaces mLast, so a refusal's headers have to be read before the next call.
    std::unique_ptr<SipMessage> refusal = mValidator.check(msg);
    mLast = std::move(refusal);
    return mLast ? mLast->header(h_StatusLine).statusCode() : 0;
  }

  DumHarness mHarness;
  // Declared after mHarness because it is constructed from the harness's manager.
  RequestValidator mValidator;
  std::unique_ptr<SipMessage> mLast;
};

TEST_F(RequestValidatorTest, EachCheckRefusesWithItsCodeAndAnythingElsePasses) {
  // The rows share one validator and, but for one, the same branch and Call-ID. The http row
  // brings its own branch and so needs its own Call-ID: a known Call-ID on a new branch could
  // count as a merged copy.
  const struct {
    const char* name;
    std::unique_ptr<SipMessage> msg;
    int code;  // 0: passes
  } cases[] = {
      {"plain OPTIONS", request("OPTIONS"), 0},
      {"unknown method", request("FOO"), 405},
      {"method without handler", request("PUBLISH"), 405},
      {"unsupported scheme", request("OPTIONS", "", "", "z9hG4bKv2", "v2", "http://example.com/"),
       416},
      {"unsupported option", request("OPTIONS", "Require: foo, 100rel\r\n"), 420},
      {"CANCEL requires nothing", request("CANCEL", "Require: foo\r\n"), 0},
      {"unsupported body", request("OPTIONS", "Content-Type: application/x-foo\r\n", "hello"), 415},
      {"nothing acceptable", request("OPTIONS", "Accept: application/x-foo\r\n"), 406},
      {"anything acceptable", request("OPTIONS", "Accept: */*\r\n"), 0},
      {"unreadable header", request("OPTIONS", "Content-Type: \x01\r\n", "hello"), 400},
      {"ACK is never refused", request("ACK", "Require: foo\r\n"), 0},
  };
  for (const auto& c : cases) {
    ASSERT_NE(c.msg, nullptr) << c.name;
    EXPECT_EQ(codeOf(*c.msg), c.code) << c.name;
  }
}

TEST_F(RequestValidatorTest, RefusalsNameWhatThisSideTakes) {
  ASSERT_EQ(codeOf(*request("FOO")), 405);
  ASSERT_TRUE(mLast->exists(h_Allows));
  bool hasOptions = false;
  for (const Token& method : mLast->header(h_Allows)) {
    hasOptions = hasOptions || method.value() == "OPTIONS";
    // PUBLISH is refused with 405 for want of a handler, so offering it in Allow would contradict
    // that.
    EXPECT_NE(method.value(), "PUBLISH");
  }
  EXPECT_TRUE(hasOptions);

  ASSERT_EQ(codeOf(*request("OPTIONS", "Require: foo, 100rel\r\n")), 420);
  // Neither option is supported, so both come back, foo first as in Require. The size check also
  // keeps front() off an empty list.
  ASSERT_EQ(mLast->header(h_Unsupporteds).size(), 2u);
  EXPECT_EQ(mLast->header(h_Unsupporteds).front().value(), "foo");

  ASSERT_EQ(codeOf(*request("OPTIONS", "Content-Type: application/x-foo\r\n", "hello")), 415);
  ASSERT_TRUE(mLast->exists(h_Accepts));
  EXPECT_EQ(mLast->header(h_Accepts).front(), Mime("application", "sdp"));
  EXPECT_TRUE(mLast->exists(h_AcceptEncodings));
}

// RFC 3261 section 8.2.2.2: the same request (From tag, Call-ID, CSeq)
// in another transaction is a loop; a retransmission in the same one, or
// a request inside a dialog, is not.
TEST_F(RequestValidatorTest, AMergedCopyOfARequestOutsideADialogGets482) {
  // From tag and CSeq are fixed in request(), so with Call-ID m1 only the branch differs: new,
  // then repeated, then changed to z9hG4bKsecond, which gives 482.
  EXPECT_EQ(codeOf(*request("OPTIONS", "", "", "z9hG4bKfirst", "m1")), 0);
  EXPECT_EQ(codeOf(*request("OPTIONS", "", "", "z9hG4bKfirst", "m1")), 0);
  EXPECT_EQ(codeOf(*request("OPTIONS", "", "", "z9hG4bKsecond", "m1")), 482);
  std::unique_ptr<SipMessage> inDialog = request("OPTIONS", "", "", "z9hG4bKthird", "m1");
  // request() writes To without a tag. Setting one puts the request inside a dialog, so it passes
  // although m1 arrives on a third branch.
  inDialog->header(h_To).param(p_tag) = "dum1";
  EXPECT_EQ(codeOf(*inDialog), 0);
}

}  // namespace
}  // namespace resip
