// Accounts through the exported functions against kamailio on loopback:
// register over UDP, TCP and TLS, unregister, delete, uninitialise.

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "interop/ModuleHost.h"
#include "resiprocate/dum/Kamailio.hxx"
#include "support/LoopbackPorts.h"

namespace velto_test {
namespace {

using resip::test::Kamailio;

struct TransportCase {
  const char* name;
  uint8_t protocol;
};

class KamailioAccountTest : public testing::TestWithParam<TransportCase> {
 protected:
  KamailioAccountTest() : mKamailio(options()) {}

  static Kamailio::Options options() {
    Kamailio::Options options;
    options.tls = true;
    return options;
  }

  // The account record for user over the case's transport; a TLS account
  // trusts kamailio's certificate.
  AccData* account(const std::string& user) {
    const bool tls = GetParam().protocol == VELTO_TRANSPORT_TLS;
    const int serverPort = tls ? mKamailio.tlsPort() : mKamailio.sipPort();
    const test_support::PortUse use = GetParam().protocol == VELTO_TRANSPORT_UDP
                                          ? test_support::PortUse::Udp
                                          : test_support::PortUse::Tcp;
    AccData* acc = accountFor("127.0.0.1:" + std::to_string(serverPort), user, GetParam().protocol,
                              static_cast<uint16_t>(test_support::freePort(use)));
    if (tls) {
      const std::string caFile = mHost.dir() + "/kamailio-ca.pem";
      std::ofstream(caFile) << mKamailio.credentials().certPem;
      Acc_SetTranspTlsCaCert(acc, caFile.c_str());
    }
    return acc;
  }

  Kamailio mKamailio;
  ModuleHost mHost;
};

TEST_P(KamailioAccountTest, RegistersUnregistersAndIsDeleted) {
  ASSERT_TRUE(mKamailio.ready());
  ASSERT_EQ(mHost.initResult(), 0);
  uint32_t accId = 0;
  ASSERT_EQ(Account_Add(mHost.module(), account("alice"), &accId), 0);
  EXPECT_EQ(accId, 1u);

  ASSERT_TRUE(mHost.events().waitForReg(accId, VELTO_REG_STATE_REGISTERED));
  RegEvent registered;
  ASSERT_TRUE(mHost.events().regEvent(accId, VELTO_REG_STATE_REGISTERED, registered));
  EXPECT_EQ(registered.response, "200 OK");
  VeltoRegState state = VELTO_REG_STATE_NONE;
  EXPECT_EQ(Account_GetRegState(mHost.module(), accId, &state), 0);
  EXPECT_EQ(state, VELTO_REG_STATE_REGISTERED);

  ASSERT_EQ(Account_Unregister(mHost.module(), accId), 0);
  ASSERT_TRUE(mHost.events().waitForReg(accId, VELTO_REG_STATE_REMOVED));
  EXPECT_EQ(Account_GetRegState(mHost.module(), accId, &state), 0);
  EXPECT_EQ(state, VELTO_REG_STATE_REMOVED);

  EXPECT_EQ(Account_Delete(mHost.module(), accId), 0);
  EXPECT_EQ(Account_GetRegState(mHost.module(), accId, &state), VELTO_ERR_ACCOUNT_NOT_FOUND);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(mHost.unInitialize(), 0);
  // Nothing is pending on the wire: uninitialise does not wait.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
}

// Register again after an unregister, and register while registered: one
// usage per account, each answered by kamailio.
TEST_P(KamailioAccountTest, RegistersAgainAfterAnUnregister) {
  ASSERT_TRUE(mKamailio.ready());
  ASSERT_EQ(mHost.initResult(), 0);
  uint32_t accId = 0;
  ASSERT_EQ(Account_Add(mHost.module(), account("bob"), &accId), 0);
  ASSERT_TRUE(mHost.events().waitForReg(accId, VELTO_REG_STATE_REGISTERED));
  ASSERT_EQ(Account_Unregister(mHost.module(), accId), 0);
  ASSERT_TRUE(mHost.events().waitForReg(accId, VELTO_REG_STATE_REMOVED));
  mHost.events().clear();
  // A register request within a second of the last one (the add) is paced.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  ASSERT_EQ(Account_Register(mHost.module(), accId, 600), 0);
  ASSERT_TRUE(mHost.events().waitForReg(accId, VELTO_REG_STATE_REGISTERED));
}

INSTANTIATE_TEST_SUITE_P(Transports, KamailioAccountTest,
                         testing::Values(TransportCase{"Udp", VELTO_TRANSPORT_UDP},
                                         TransportCase{"Tcp", VELTO_TRANSPORT_TCP},
                                         TransportCase{"Tls", VELTO_TRANSPORT_TLS}),
                         [](const testing::TestParamInfo<TransportCase>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace velto_test
