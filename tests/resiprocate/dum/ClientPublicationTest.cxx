/*
 * Publishes a presence state to a SIPp server and updates it after the server has dropped the
 * entity tag. The tag of each success names the state that the next update refers to. When the
 * server no longer knows it, the publication is sent again as a new one, and the handler hears
 * "stale" and then a second success.
 */
#include "dum/ClientPublication.hxx"

#include <gtest/gtest.h>

#include <string>

#include "resiprocate/dum/DumHarness.hxx"
#include "resiprocate/dum/Recorders.hxx"
#include "stack/PlainContents.hxx"
#include "stack/SipMessage.hxx"
#include "support/Sipp.h"

namespace resip {
namespace {

using test::DumHarness;
using test::PublicationRecorder;

TEST(SippPublicationServerTest, AForgottenEntityTagStartsThePublicationAfresh) {
  DumHarness harness;
  harness.addTransport(UDP);
  PublicationRecorder recorder;
  harness.dum().addClientPublicationHandler("presence", &recorder);
  auto server = test_support::startSipp(
      std::string(VELTO_TEST_DATA_DIR) + "/sipp/publication_server_forgets.xml", "u1");
  ASSERT_TRUE(server);

  auto profile = harness.makeProfile("<sip:alice@127.0.0.1>");
  const NameAddr target(Data("<sip:alice@127.0.0.1:" + std::to_string(server.port) + ">"));
  harness.dum().send(
      harness.dum().makePublication(target, profile, PlainContents("open"), "presence", 60));
  ASSERT_TRUE(harness.runUntil([&] { return recorder.count("success") == 1; })) << recorder.names();
  // The update below is sent under this tag.
  EXPECT_EQ(recorder.handle->getEtag(), "e1");

  const PlainContents closed("closed");
  recorder.handle->update(&closed);
  ASSERT_TRUE(harness.runUntil([&] { return recorder.count("success") == 2; })) << recorder.names();
  EXPECT_EQ(recorder.count("stale"), 1u);
  // A new tag shows that the state was created anew and not merely refreshed.
  EXPECT_EQ(recorder.handle->getEtag(), "e2");
  // Losing the tag is recovered from within the publication and must not reach the handler as a
  // failure.
  EXPECT_EQ(recorder.count("failure"), 0u);
  EXPECT_EQ(server.process->waitForExit(15000), 0);
}

}  // namespace
}  // namespace resip
