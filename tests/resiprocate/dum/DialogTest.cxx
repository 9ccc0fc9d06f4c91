#include "dum/Dialog.hxx"

#include <gtest/gtest.h>

#include <string>

#include "resiprocate/dum/SteppedPeerCall.hxx"

namespace resip {
namespace {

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
  InDialogCSeqTest() { mCall.callee().master()->addSupportedMethod(INFO); }

  test::SteppedPeerCall mCall;
};

TEST_P(InDialogCSeqTest, IsHandledOnlyWhenItsCSeqIsInOrder) {
  const InDialogCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(mCall.establish());
  const std::string body = std::string(c.method) == "INVITE"
                               ? test::audioSdp("sendonly", 2)->getBodyData().toString()
                               : "";
  ASSERT_TRUE(mCall.peerSends(c.method, c.cseq, body));
  EXPECT_EQ(
      mCall.finalResponse(c.cseq, getMethodType(Data(c.method)))->header(h_StatusLine).statusCode(),
      c.status);
  EXPECT_EQ(mCall.recorder().count(c.event), c.events) << mCall.recorder().names();
}

INSTANTIATE_TEST_SUITE_P(Requests, InDialogCSeqTest, ::testing::ValuesIn(kInDialogCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace resip
