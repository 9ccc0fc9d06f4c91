// SIP MESSAGE (RFC 3428) through the exported functions, via kamailio both
// ways: the final status of each message the host sends, the sender and
// body of each it receives, a body's type kept end to end; and a NOTIFY
// outside any dialog reaching the host.

#include <string>

#include <gtest/gtest.h>

#include "interop/ExtraEvents.h"
#include "interop/ModuleHost.h"
#include "resiprocate/dum/Kamailio.hxx"
#include "support/LoopbackPorts.h"
#include "support/Sipp.h"

namespace velto_test {
namespace {

using resip::test::Kamailio;

MsgData* messageTo(const std::string& extension, uint32_t accId, const std::string& body,
                   const std::string& contentType) {
  MsgData* msg = Msg_GetDefault();
  Msg_SetExtension(msg, extension.c_str());
  Msg_SetAccountId(msg, accId);
  Msg_SetBody(msg, body.c_str());
  if (!contentType.empty()) {
    Msg_SetContentType(msg, contentType.c_str());
  }
  return msg;
}

// alice and bob, both registered at kamailio in the one module.
class MessageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kamailio.ready());
    ASSERT_EQ(host.initResult(), 0);
    listenToTransfersAndMessages(host);
    ASSERT_EQ(host.addUdpAccount(kamailio.hostPort(), "alice", &alice), 0);
    ASSERT_EQ(host.addUdpAccount(kamailio.hostPort(), "bob", &bob), 0);
    ASSERT_TRUE(host.events().waitForReg(alice, VELTO_REG_STATE_REGISTERED, kPeerWaitMs));
    ASSERT_TRUE(host.events().waitForReg(bob, VELTO_REG_STATE_REGISTERED, kPeerWaitMs));
  }

  // Sends the message from alice; the message-sent event of its id.
  TextEvent send(const std::string& to, const std::string& body,
                 const std::string& contentType = "") {
    uint32_t msgId = 0;
    EXPECT_EQ(Message_Send(host.module(), messageTo(to, alice, body, contentType), &msgId), 0);
    TextEvent sent{};
    EXPECT_TRUE(TextEventLog::instance().waitFor(
        "sent", sent, [msgId](const TextEvent& e) { return e.id == msgId; }, kPeerWaitMs));
    return sent;
  }

  Kamailio kamailio;
  ModuleHost host;
  uint32_t alice = 0;
  uint32_t bob = 0;
};

struct SentCase {
  const char* name;
  const char* to;
  const char* contentType;
  const char* success;
  const char* response;
};

class MessageSentTest : public MessageTest, public ::testing::WithParamInterface<SentCase> {};

// The final status comes back once; a MESSAGE that could not even be built
// (a content type that does not parse) fails with an empty response rather
// than leaving the host waiting.
const SentCase kSent[] = {
    {"Delivered", "bob", "", "1", "200 OK"},
    {"NobodyThere", "nobody", "", "0", "404 Not Found"},
    {"ContentTypeThatDoesNotParse", "bob", "te xt/plain", "0", ""},
};

TEST_P(MessageSentTest, TheHostHearsTheFinalStatus) {
  const SentCase& c = GetParam();
  const TextEvent sent = send(c.to, "hello", c.contentType);
  EXPECT_EQ(sent.first, c.success);
  EXPECT_EQ(sent.second, c.response);
  EXPECT_EQ(TextEventLog::instance().count("sent"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Messages, MessageSentTest, ::testing::ValuesIn(kSent),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MessageTest, AMessageBetweenTwoAccountsReachesTheOther) {
  const TextEvent sent = send("bob", "hello bob");
  EXPECT_EQ(sent.first, "1");
  TextEvent incoming;
  ASSERT_TRUE(TextEventLog::instance().waitFor("incoming", incoming, nullptr, kPeerWaitMs));
  EXPECT_EQ(incoming.first, "sip:alice@" + kamailio.hostPort());
  EXPECT_EQ(incoming.second, "hello bob");
}

// Registered at kamailio under carol, SIPp takes the MESSAGE: it arrives
// with the type the host gave it.
TEST_F(MessageTest, AJsonBodyKeepsItsType) {
  const std::string body = R"({"text":"hi carol"})";
  auto carol = test_support::startSipp(sippScenario("module/message_taker.xml"), "u1",
                                       {"-key", "ctype", "application/json", "-key", "text", body});
  ASSERT_TRUE(carol);
  auto registration = test_support::startSipp(
      sippScenario("module/register_contact.xml"), "u1",
      {kamailio.hostPort(), "-s", "carol", "-au", "carol", "-ap", Kamailio::password(), "-key",
       "contactport", std::to_string(carol.port)});
  ASSERT_TRUE(registration);
  ASSERT_EQ(registration.process->waitForExit(kPeerWaitMs), 0);
  const TextEvent sent = send("carol", body, "application/json");
  EXPECT_EQ(sent.first, "1");
  EXPECT_EQ(sent.second, "200 OK");
  EXPECT_EQ(carol.process->waitForExit(kPeerWaitMs), 0);
}

TEST_F(MessageTest, AMessageFromOutsideReachesTheHost) {
  auto carol = test_support::startSipp(
      sippScenario("module/message_sender.xml"), "u1",
      {kamailio.hostPort(), "-s", "alice", "-au", "carol", "-ap", Kamailio::password()});
  ASSERT_TRUE(carol);
  EXPECT_EQ(carol.process->waitForExit(kPeerWaitMs), 0);
  TextEvent incoming;
  ASSERT_TRUE(TextEventLog::instance().waitFor("incoming", incoming, nullptr, kPeerWaitMs));
  EXPECT_EQ(incoming.first, "sip:carol@127.0.0.1");
  EXPECT_EQ(incoming.second, "{\"text\":\"hi alice\"}\r\n");  // as SIPp ends its last line
}

// A NOTIFY outside any dialog (message-summary, RFC 3842): the host hears
// its account, its event package and its body.
TEST(OutOfDialogNotifyTest, ReachesTheHost) {
  ModuleHost host;
  ASSERT_EQ(host.initResult(), 0);
  listenToTransfersAndMessages(host);
  const uint16_t localPort = freeUdpPort();
  const uint32_t accId = addDirectAccount(host, localPort);
  ASSERT_NE(accId, 0u);
  auto bob = test_support::startSipp(sippScenario("call/ood_notify.xml"), "u1",
                                     {"127.0.0.1:" + std::to_string(localPort), "-s", "alice"});
  ASSERT_TRUE(bob);
  EXPECT_EQ(bob.process->waitForExit(kPeerWaitMs), 0);
  TextEvent notify;
  ASSERT_TRUE(TextEventLog::instance().waitFor("notify", notify, nullptr, kPeerWaitMs));
  EXPECT_EQ(notify.id, accId);
  EXPECT_EQ(notify.first, "message-summary");
  EXPECT_EQ(notify.second, "Messages-Waiting: yes\r\n");
}

}  // namespace
}  // namespace velto_test
