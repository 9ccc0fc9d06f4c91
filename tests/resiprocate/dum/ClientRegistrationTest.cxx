/*
 * Drives client registrations through their life: the first REGISTER, digest answers, timed
 * refresh, retry after a failure, removal and the loss of the connection. Kamailio serves as a
 * real registrar, SIPp checks the requests it gets, and a raw UDP socket on virtual time lets send
 * times be compared to the millisecond. Each test sends what makeRegistration() builds and runs
 * the loop until its recorder has counted the awaited callback. The recorder's handle then serves
 * for refresh and removal. Handlers and managers are installed before the first send.
 */
#include "dum/ClientRegistration.hxx"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "dum/ClientAuthManager.hxx"
#include "dum/KeepAliveManager.hxx"
#include "resiprocate/dum/DumHarness.hxx"
#include "resiprocate/dum/Kamailio.hxx"
#include "resiprocate/dum/Recorders.hxx"
#include "resiprocate/dum/SteppedDum.hxx"
#include "resiprocate/stack/LoopbackPeer.hxx"
#include "stack/BaseSecurity.hxx"
#include "stack/Helper.hxx"
#include "stack/SipMessage.hxx"
#include "support/Sipp.h"

namespace resip {
namespace {

using test::DumHarness;
using test::Kamailio;
using test::RegistrationRecorder;

// A registering account against kamailio: transport and digest algorithm
// vary.
class KamailioRegistrationTest
    : public ::testing::TestWithParam<std::tuple<TransportType, const char*>> {
 protected:
  // The server starts with the parameter's digest algorithm before the harness gets a transport,
  // so each combination of parameters has its own kamailio.
  KamailioRegistrationTest() : mKamailio(options()) {
    mHarness.addTransport(type());
    mHarness.dum().setClientAuthManager(std::make_unique<ClientAuthManager>());
    mHarness.dum().setClientRegistrationHandler(&mRecorder);
  }

  // Static, as is type(), because it runs while the first member is still being built and must not
  // touch the object.
  static Kamailio::Options options() {
    Kamailio::Options options;
    options.algorithm = std::get<1>(GetParam());
    return options;
  }
  static TransportType type() { return std::get<0>(GetParam()); }

  std::shared_ptr<UserProfile> account(const std::string& user, const std::string& password) {
    auto profile = mHarness.makeProfile("<sip:" + user + "@127.0.0.1>");
    // Stored under the server text, as the module does; kamailio's realm is
    // the bare host.
    profile->setDigestCredential(Data(mKamailio.hostPort()), Data(user), Data(password));
    Uri proxy(Data("sip:" + mKamailio.hostPort()));
    // Without the parameter a SIP URI with a numeric host and a port means UDP, for which the TCP
    // cases have no transport.
    if (type() == TCP) {
      proxy.param(p_transport) = "tcp";
    }
    profile->setOutboundProxy(proxy);
    return profile;
  }

  void registerAccount(const std::shared_ptr<UserProfile>& profile, uint32_t expires) {
    mHarness.dum().send(
        mHarness.dum().makeRegistration(profile->getDefaultFrom(), profile, expires));
  }

  Kamailio mKamailio;
  DumHarness mHarness;
  RegistrationRecorder mRecorder;
};

TEST_P(KamailioRegistrationTest, RegistersRefreshesBeforeExpiryAndRemoves) {
  ASSERT_TRUE(mKamailio.ready());
  // Two seconds keep the test short while leaving a whole refresh cycle to watch.
  registerAccount(account("alice", Kamailio::password()), 2);
  ASSERT_TRUE(mHarness.runUntil([&] { return mRecorder.count("success") == 1; }))
      << mRecorder.names();
  EXPECT_EQ(mRecorder.last().code, 200);
  EXPECT_EQ(mRecorder.allContacts, 1u);
  // The copy is kept to see, after the removal, that the registration behind it is gone.
  ClientRegistrationHandle handle = mRecorder.handle;
  ASSERT_TRUE(handle.isValid());
  // Part of the two seconds may have passed already, so 1 is accepted as well as 2.
  EXPECT_GE(handle->whenExpires(), 1u);

  // The refresh is timed before the two seconds are over (no bound on it
  // here: sanitizers on a loaded machine delay it).
  ASSERT_TRUE(mHarness.runUntil([&] { return mRecorder.count("success") == 2; }))
      << mRecorder.names();

  handle->end();
  ASSERT_TRUE(mHarness.runUntil([&] { return mRecorder.count("removed") == 1; }))
      << mRecorder.names();
  EXPECT_EQ(mRecorder.last().code, 200);
  EXPECT_EQ(mRecorder.count("failure"), 0u);
  // The usage may still exist just after its "removed" callback, so the loop runs on until the
  // handle goes invalid.
  EXPECT_TRUE(mHarness.runUntil([&] { return !handle.isValid(); }));
}

TEST_P(KamailioRegistrationTest, AWrongPasswordFailsOnce) {
  ASSERT_TRUE(mKamailio.ready());
  registerAccount(account("mallory", "wrong"), 60);
  ASSERT_TRUE(mHarness.runUntil([&] { return mRecorder.count("failure") == 1; }))
      << mRecorder.names();
  EXPECT_EQ(mRecorder.last().code, 401);
  // The recorded failure is the 401 with its challenge. Finding the algorithm there shows that
  // kamailio really asked for the one this case is about.
  EXPECT_NE(mRecorder.lastFailure.find(std::string("algorithm=") + std::get<1>(GetParam())),
            std::string::npos);
  // A further attempt would show up in this time. The single recorded event means one failure,
  // without retries or repeated callbacks.
  mHarness.runFor(300);
  EXPECT_EQ(mRecorder.all().size(), 1u) << mRecorder.names();
}

INSTANTIATE_TEST_SUITE_P(TransportsAndAlgorithms, KamailioRegistrationTest,
                         ::testing::Combine(::testing::Values(UDP, TCP),
                                            ::testing::Values("MD5", "SHA-256")),
                         [](const auto& info) {
                           // GoogleTest allows letters, digits and underscores in these names, so
                           // the hyphen of "SHA-256" has to go: UDP with it becomes "UDP_SHA256".
                           std::string name = std::string(toData(std::get<0>(info.param)).c_str()) +
                                              "_" + std::get<1>(info.param);
                           name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                           return name;
                         });

// A dialog layer on virtual time registering with a registrar on a raw UDP
// socket, which answers the n-th REGISTER (from 0) with what the test's
// function makes of it and notes when each arrived.
class SteppedRegistration {
 public:
  using Answer = std::function<std::unique_ptr<SipMessage>(const SipMessage& request, size_t n)>;

  explicit SteppedRegistration(Answer answer)
      : mAnswer(std::move(answer)), mRegistrar(V4, SOCK_DGRAM) {
    mParty.dum().setClientRegistrationHandler(&recorder);
    // The registrar's reading is hooked into the stepped loop, so requests are answered in the
    // same thread and on the same virtual clock.
    mParty.stepped().addWork([this] { return registrarReads(); });
    profile = mParty.makeProfile("<sip:alice@127.0.0.1>");
  }

  // The address names the raw socket's port, so the REGISTER arrives there without a proxy. The
  // seconds asked for here may differ from what the answer grants.
  void registerFor(uint32_t expires) {
    const NameAddr aor(Data("<sip:alice@127.0.0.1:" + std::to_string(mRegistrar.port()) + ">"));
    mParty.dum().send(mParty.dum().makeRegistration(aor, profile, expires));
  }
  // Runs until count REGISTERs arrived (true) or ms have passed.
  bool runUntilRegisters(size_t count, uint64_t ms) {
    // The limit is in virtual milliseconds, so a wait of an hour costs little real time.
    return mParty.stepped().runUntil([&] { return registersAtMs.size() == count; }, ms);
  }

  // A 200 granting the REGISTER's Contact seconds.
  static std::unique_ptr<SipMessage> grant(const SipMessage& request, uint32_t seconds) {
    // makeResponse() copies the headers that tie a response to its request, but the granted
    // Contact has to be added by hand.
    std::unique_ptr<SipMessage> ok = Helper::makeResponse(request, 200);
    // The client finds its own binding by comparing Contacts, so the request's is sent back
    // unchanged apart from its expires parameter.
    NameAddr contact = request.header(h_Contacts).front();
    contact.param(p_expires) = seconds;
    ok->header(h_Contacts).push_back(contact);
    return ok;
  }

  // Made before the manager, which holds the recorder and the profile.
  RegistrationRecorder recorder;
  std::shared_ptr<UserProfile> profile;
  // Virtual arrival times, one for each REGISTER in order of arrival.
  std::vector<uint64_t> registersAtMs;

 private:
  bool registrarReads() {
    bool read = false;
    // Reads until the socket is empty, since more than one datagram may wait.
    while (mRegistrar.readable()) {
      const std::unique_ptr<SipMessage> request =
          SipMessage::make(Data(mRegistrar.receive()), true);
      // Noted before answering, so that the size less one is the index of this request: 0 for the
      // first REGISTER.
      registersAtMs.push_back(mParty.stepped().elapsedMs());
      mRegistrar.sendTo(mParty.port(),
                        mAnswer(*request, registersAtMs.size() - 1)->toData().toString());
      read = true;
    }
    // Tells the stepped loop whether this pass had anything to do.
    return read;
  }

  Answer mAnswer;
  test::SteppedDum mParty;
  test::LoopbackPeer mRegistrar;
};

// A registration is refreshed a minute before the granted interval ends, or
// at 90% of intervals up to ten minutes, so that the binding never lapses
// (RFC 3261 section 10.2.4 leaves the time to the client). On virtual time
// each REGISTER goes out exactly then.
TEST(RegistrationRefreshTest, EachGrantedIntervalIsRefreshedAtTheTimeItFixes) {
  // The two rules meet at 600 s, where 90% and a minute less both give 540 s. For 120 s, 90% gives
  // 108 s; for 601 s, a minute less gives 541 s and not the 540.9 s of 90%.
  struct Case {
    uint32_t grantedSecs;
    uint64_t refreshMs;
  } cases[] = {{1, 900}, {2, 1800}, {120, 108000}, {600, 540000}, {601, 541000}, {3600, 3540000}};
  for (const Case& c : cases) {
    SteppedRegistration registration([&](const SipMessage& request, size_t) {
      return SteppedRegistration::grant(request, c.grantedSecs);
    });
    // An hour is asked for in each case, so a refresh at any other time than 3540 s shows that the
    // granted interval counts and not the requested one.
    registration.registerFor(3600);
    // The third REGISTER is due at twice the refresh time, which leaves one more interval as
    // margin. For 120 s the arrivals are 0, 108000 and 216000 ms, with the limit at 324000.
    ASSERT_TRUE(registration.runUntilRegisters(3, 3 * c.refreshMs))
        << c.grantedSecs << " s: " << registration.recorder.names();
    EXPECT_EQ(registration.registersAtMs, (std::vector<uint64_t>{0, c.refreshMs, 2 * c.refreshMs}))
        << c.grantedSecs << " s";
    EXPECT_EQ(registration.recorder.count("success"), 3u) << registration.recorder.names();
    // No virtual time has passed since the third grant, so the full interval is still left.
    EXPECT_EQ(registration.recorder.handle->whenExpires(), c.grantedSecs);
  }
}

// A failed REGISTER is sent again after the wait the handler asks for, or
// else the profile's retry time, but never before the registrar's
// Retry-After (RFC 3261 section 21.5.4); a failure no new attempt may cure
// is not retried.
TEST(RegistrationRetryTest, AFailureIsRetriedAfterTheWaitTheHandlerAndRetryAfterFix) {
  // Each case sets the three sources of the wait and lists the expected arrivals. The handler or
  // profile supplies a wait and Retry-After raises it if longer: 4 s over a Retry-After of 1 gives
  // 4000 ms, 30 s under a Retry-After of 40 gives 40000.
  struct Case {
    const char* name;
    int status;
    int retryAfterSecs;  // -1: no Retry-After
    int handlerSecs;     // -1: the profile decides
    int profileSecs;
    std::vector<uint64_t> registersAtMs;
  } cases[] = {
      {"Retry-After over the handler", 503, 1, 0, 0, {0, 1000}},
      {"handler over Retry-After", 503, 1, 4, 0, {0, 4000}},
      {"at once", 503, -1, 0, 0, {0, 0}},
      {"profile over Retry-After", 503, 2, -1, 30, {0, 30000}},
      {"Retry-After over the profile", 503, 40, -1, 30, {0, 40000}},
      {"not retryable", 404, -1, 0, 0, {0}},
  };
  for (const Case& c : cases) {
    SteppedRegistration registration([&](const SipMessage& request, size_t n) {
      // The first REGISTER fails and later ones are granted an hour. Their refresh would come
      // after 3540 s, far beyond the 60 s watched here, so it cannot be mistaken for a retry.
      if (n > 0) {
        return SteppedRegistration::grant(request, 3600);
      }
      std::unique_ptr<SipMessage> failure = Helper::makeResponse(request, c.status);
      // Zero would still be written as a header; -1 leaves it out.
      if (c.retryAfterSecs >= 0) {
        failure->header(h_RetryAfter).value() = static_cast<uint32_t>(c.retryAfterSecs);
      }
      return failure;
    });
    // A negative answer hands the decision to the profile's time set below, while 0 asks for a
    // retry at once.
    registration.recorder.retryAnswer = c.handlerSecs;
    registration.profile->setDefaultRegistrationRetryTime(c.profileSecs);
    registration.registerFor(3600);
    // Waits for one REGISTER more than expected, so a correct run uses up the whole minute and
    // returns false. That is why the result is not checked: a surplus REGISTER would show in the
    // comparison below.
    registration.runUntilRegisters(c.registersAtMs.size() + 1, 60000);
    EXPECT_EQ(registration.registersAtMs, c.registersAtMs) << c.name;
    // Every expected REGISTER but the first succeeds. The case that is not retried has one arrival
    // and so no success.
    EXPECT_EQ(registration.recorder.count("success"), c.registersAtMs.size() - 1)
        << c.name << ": " << registration.recorder.names();
  }
}

// SIPp plays the registrar and checks what it receives.
class SippRegistrarTest : public ::testing::Test {
 protected:
  // There is no auth manager here, so the scenarios have to do without digest challenges.
  SippRegistrarTest() {
    mHarness.addTransport(UDP);
    mHarness.dum().setClientRegistrationHandler(&mRecorder);
    mProfile = mHarness.makeProfile("<sip:alice@127.0.0.1>");
  }

  static test_support::PortPeer startRegistrar(const std::string& scenario) {
    return test_support::startSipp(std::string(VELTO_TEST_DATA_DIR) + "/sipp/" + scenario, "u1");
  }

  void registerWith(const test_support::PortPeer& registrar, uint32_t expires) {
    // SIPp's port is part of the address of record, which sends the REGISTER directly to it.
    const NameAddr target(Data("<sip:alice@127.0.0.1:" + std::to_string(registrar.port) + ">"));
    mHarness.dum().send(mHarness.dum().makeRegistration(target, mProfile, expires));
  }

  DumHarness mHarness;
  RegistrationRecorder mRecorder;
  std::shared_ptr<UserProfile> mProfile;
};

TEST_F(SippRegistrarTest, IntervalTooBriefIsAskedAgainWithMinExpires) {
  auto registrar = startRegistrar("registrar_min_expires.xml");
  ASSERT_TRUE(registrar);
  // One second is less than this registrar accepts, which provokes the refusal.
  registerWith(registrar, 1);
  ASSERT_TRUE(mHarness.runUntil([&] { return mRecorder.count("success") == 1; }))
      << mRecorder.names();
  // At least three seconds are left although one was asked for, so the interval was raised to the
  // registrar's minimum.
  EXPECT_GE(mRecorder.handle->whenExpires(), 3u);
  // The correction happens inside the registration; the handler is neither asked about a retry nor
  // told of a failure.
  EXPECT_EQ(mRecorder.count("retry") + mRecorder.count("failure"), 0u);
  EXPECT_EQ(registrar.process->waitForExit(15000), 0);
}

TEST_F(SippRegistrarTest, ServiceUnavailableIsRetriedNoSoonerThanRetryAfter) {
  auto registrar = startRegistrar("registrar_retry_after.xml");
  ASSERT_TRUE(registrar);
  // The handler asks for a retry at once, so any delay measured below is due to Retry-After.
  mRecorder.retryAnswer = 0;
  const auto start = std::chrono::steady_clock::now();
  registerWith(registrar, 60);
  ASSERT_TRUE(mHarness.runUntil([&] { return mRecorder.count("success") == 1; }))
      << mRecorder.names();
  // The wait is one second; the bound is 50 ms lower to allow for timer granularity. There is no
  // upper bound, because a loaded machine may be late.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(950));
  EXPECT_EQ(mRecorder.count("retry"), 1u);
  // The handler is told the registrar's Retry-After in seconds when it is asked for its own wait.
  EXPECT_EQ(mRecorder.lastRetryMinimum, 1);
  EXPECT_EQ(registrar.process->waitForExit(15000), 0);
}

TEST_F(SippRegistrarTest, ExtraHeadersContactParametersAndOutboundGoOutInOrder) {
  auto registrar = startRegistrar("registrar_extras.xml");
  ASSERT_TRUE(registrar);
  // Ordered by name; Expires overrides the registration time; the Contact
  // header is the dialog layer's and is refused.
  mProfile->setExtraHeaders(
      {{"X-B", "2"}, {"X-A", "1"}, {"Expires", "120"}, {"Contact", "<sip:evil@192.0.2.66>"}});
  // rinstance replaces the one the dialog layer sets.
  mProfile->setContactUriParams({{"x-line", "7"}, {"rinstance", "fixed"}, {"x-bad", "a>b"}});
  // The instance id and the reg-id belong together: SIP outbound uses the pair to tell one flow of
  // a device from another.
  mProfile->setInstanceId("<urn:uuid:00000000-0000-0000-0000-000000000001>");
  mProfile->setRegId(1);
  registerWith(registrar, 60);
  ASSERT_TRUE(mHarness.runUntil([&] { return mRecorder.count("success") == 1; }))
      << mRecorder.names();
  EXPECT_EQ(registrar.process->waitForExit(15000), 0);
  // The registrar's answer must still be matched to our own Contact after its URI parameters were
  // changed, or this list would not hold it.
  ASSERT_EQ(mRecorder.handle->myContacts().size(), 1u);
  EXPECT_EQ(mRecorder.handle->myContacts().front().uri().param(p_rinstance), "fixed");
}

TEST_F(SippRegistrarTest, RefreshWithOverrideContactSendsTheLearnedAddress) {
  auto registrar = startRegistrar("registrar_override_contact.xml");
  ASSERT_TRUE(registrar);
  registerWith(registrar, 60);
  ASSERT_TRUE(mHarness.runUntil([&] { return mRecorder.count("success") == 1; }))
      << mRecorder.names();
  ClientRegistrationHandle handle = mRecorder.handle;

  // Without an override nothing is sent.
  handle->refreshWithOverrideContact();
  // A REGISTER under way would have moved the state away from Registered.
  EXPECT_EQ(handle->getState(), ClientRegistration::Registered);

  // The learned address differs from the local one in host, port and transport, so that a Contact
  // still built from the UDP socket cannot match it.
  Uri learned(Data("sip:203.0.113.5:5062"));
  learned.param(p_transport) = "tcp";
  mProfile->setOverrideHostAndPort(learned);
  handle->refreshWithOverrideContact();
  // While that REGISTER is under way a second one is not sent.
  handle->refreshWithOverrideContact();
  ASSERT_TRUE(mHarness.runUntil([&] { return mRecorder.count("success") == 2; }))
      << mRecorder.names();
  // The scenario has to finish cleanly as well, after two successes from three calls of the
  // refresh.
  EXPECT_EQ(registrar.process->waitForExit(15000), 0);
}

TEST_F(SippRegistrarTest, InTheBackgroundAFailureIsNotRetried) {
  auto registrar = startRegistrar("registrar_retry_after.xml");
  ASSERT_TRUE(registrar);
  // Outside the background this would bring a retry after one second.
  mProfile->setDefaultRegistrationRetryTime(1);
  // Set before sending, since the failure may arrive as soon as the loop runs.
  mRecorder.inBackground = true;
  registerWith(registrar, 60);
  ASSERT_TRUE(mHarness.runUntil([&] { return mRecorder.count("failure") == 1; }))
      << mRecorder.names();
  // Waits past the one second of the retry time, so that a retry would have had the time to
  // succeed.
  mHarness.runFor(1200);
  EXPECT_EQ(mRecorder.count("success"), 0u) << mRecorder.names();
}

TEST_F(SippRegistrarTest, InTheBackgroundARefreshSendsNothingAndKeepsItsState) {
  auto registrar = startRegistrar("registrar_min_expires.xml");
  ASSERT_TRUE(registrar);
  registerWith(registrar, 1);
  ASSERT_TRUE(mHarness.runUntil([&] { return mRecorder.count("success") == 1; }))
      << mRecorder.names();
  // The first registration has to succeed in the foreground; the switch comes between it and the
  // refresh.
  mRecorder.inBackground = true;
  mRecorder.handle->requestRefresh();
  // Checked without running the loop: a refresh that started would have changed the state within
  // the call.
  EXPECT_EQ(mRecorder.handle->getState(), ClientRegistration::Registered);
}

TEST(KamailioRemoveAllTest, RemoveAllDropsEveryBindingOfTheAddress) {
  Kamailio kamailio;
  ASSERT_TRUE(kamailio.ready());
  DumHarness harness;
  harness.addTransport(UDP);
  harness.dum().setClientAuthManager(std::make_unique<ClientAuthManager>());
  RegistrationRecorder recorder;
  harness.dum().setClientRegistrationHandler(&recorder);
  auto profile = harness.makeProfile("<sip:alice@127.0.0.1>");
  profile->setDigestCredential(Data(kamailio.hostPort()), "alice", Kamailio::password());
  profile->setOutboundProxy(Uri(Data("sip:" + kamailio.hostPort())));
  // Each pass makes a new registration with a Contact of its own, so the registrar lists one
  // binding and then two. Without the second binding, removing the address would look the same as
  // removing a single Contact.
  for (size_t bindings = 1; bindings <= 2; ++bindings) {
    harness.dum().send(harness.dum().makeRegistration(profile->getDefaultFrom(), profile, 60));
    ASSERT_TRUE(harness.runUntil([&] { return recorder.count("success") == bindings; }))
        << recorder.names();
    EXPECT_EQ(recorder.allContacts, bindings);
  }
  // Removal uses the Contact "*" with an expiry of 0, which covers the bindings of both
  // registrations. The argument ends this registration when that is done, so its handle goes
  // invalid afterwards.
  recorder.handle->removeAll(true);
  ASSERT_TRUE(harness.runUntil([&] { return recorder.count("removed") == 1; })) << recorder.names();
  EXPECT_TRUE(harness.runUntil([&] { return !recorder.handle.isValid(); }));
}

// A TCP registration's flow is kept alive; when the registrar goes, the
// handler hears that the flow broke.
TEST(KamailioFlowTest, TheFlowIsKeptAliveAndItsEndIsReported) {
  // Held by pointer so that the server can be stopped in the middle of the test.
  auto kamailio = std::make_unique<Kamailio>();
  ASSERT_TRUE(kamailio->ready());
  DumHarness harness;
  harness.addTransport(TCP);
  harness.dum().setClientAuthManager(std::make_unique<ClientAuthManager>());
  // Needed before the registration succeeds, since that is when the flow is handed over to be kept
  // alive.
  harness.dum().setKeepAliveManager(std::make_unique<KeepAliveManager>());
  RegistrationRecorder recorder;
  harness.dum().setClientRegistrationHandler(&recorder);
  auto profile = harness.makeProfile("<sip:alice@127.0.0.1>");
  profile->setDigestCredential(Data(kamailio->hostPort()), "alice", Kamailio::password());
  Uri proxy(Data("sip:" + kamailio->hostPort()));
  proxy.param(p_transport) = "tcp";
  profile->setOutboundProxy(proxy);
  // One second, so that a ping falls within the short run below.
  profile->setKeepAliveTimeForStream(1);
  harness.dum().send(harness.dum().makeRegistration(profile->getDefaultFrom(), profile, 60));
  ASSERT_TRUE(harness.runUntil([&] { return recorder.count("success") == 1; })) << recorder.names();
  // Address, port and transport identify the flow; the same address over UDP would be another one.
  const Tuple registrar("127.0.0.1", kamailio->sipPort(), V4, TCP);
  EXPECT_TRUE(harness.dum().getKeepAliveManager()->isKeptAlive(registrar));
  harness.runFor(1200);  // a ping went out; the connection stays

  // Destroying the server closes its end of the TCP connection, which is how the client notices.
  kamailio.reset();
  ASSERT_TRUE(harness.runUntil([&] { return recorder.count("flow terminated") == 1; }))
      << recorder.names();
  // A broken flow must leave the manager too, or pings would go on for a connection that no longer
  // exists.
  EXPECT_FALSE(harness.dum().getKeepAliveManager()->isKeptAlive(registrar));
}

// TLS with the registrar's certificate verified against a root the test made.
class KamailioTlsRegistrationTest : public ::testing::Test {
 protected:
  KamailioTlsRegistrationTest() : mKamailio(options()) {}

  static Kamailio::Options options() {
    Kamailio::Options options;
    options.tls = true;
    return options;
  }

  // Registers alice over TLS with root as the only trusted certificate.
  void registerTrusting(const std::string& rootPem, RegistrationRecorder& recorder) {
    // The root goes in before the harness takes over the security object and before the TLS
    // transport is added. This is why the harness is built here and not in the constructor.
    auto security = std::make_unique<BaseSecurity>();
    security->addRootCertPEM(Data(rootPem));
    mHarness = std::make_unique<DumHarness>(500, std::move(security));
    mHarness->addTransport(TLS);
    mHarness->dum().setClientAuthManager(std::make_unique<ClientAuthManager>());
    mHarness->dum().setClientRegistrationHandler(&recorder);
    auto profile = mHarness->makeProfile("<sip:alice@127.0.0.1>");
    profile->setDigestCredential("127.0.0.1", "alice", Kamailio::password());
    // The TLS port differs from the plain SIP port, and the transport parameter below is needed to
    // select TLS for it.
    Uri proxy(Data("sip:127.0.0.1:" + std::to_string(mKamailio.tlsPort())));
    proxy.param(p_transport) = "tls";
    profile->setOutboundProxy(proxy);
    mHarness->dum().send(mHarness->dum().makeRegistration(profile->getDefaultFrom(), profile, 60));
  }

  Kamailio mKamailio;
  std::unique_ptr<DumHarness> mHarness;
};

TEST_F(KamailioTlsRegistrationTest, RegistersAndRemovesWithAVerifiedRegistrar) {
  ASSERT_TRUE(mKamailio.ready());
  RegistrationRecorder recorder;
  // The registrar's own certificate serves as the root, so verification succeeds without a
  // separate authority.
  registerTrusting(mKamailio.credentials().certPem, recorder);
  ASSERT_TRUE(mHarness->runUntil([&] { return recorder.count("success") == 1; }))
      << recorder.names();
  recorder.handle->end();
  ASSERT_TRUE(mHarness->runUntil([&] { return recorder.count("removed") == 1; }))
      << recorder.names();
}

TEST_F(KamailioTlsRegistrationTest, AnUntrustedRegistrarIsNeverReached) {
  ASSERT_TRUE(mKamailio.ready());
  RegistrationRecorder recorder;
  // The other certificate carries the same name and address but has a different key. The refusal
  // is thus due to missing trust and not to a name that does not match.
  registerTrusting(test::makeCertificate("127.0.0.1", "IP:127.0.0.1").certPem, recorder);
  // The failed handshake reaches the handler as a failed registration, not as silence.
  ASSERT_TRUE(mHarness->runUntil([&] { return recorder.count("failure") == 1; }, 10000))
      << recorder.names();
  EXPECT_EQ(recorder.count("success"), 0u);
}

}  // namespace
}  // namespace resip
