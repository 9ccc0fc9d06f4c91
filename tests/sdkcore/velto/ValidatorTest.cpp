/*
 * Exercises Validator, which keeps the records of accounts, transports, calls, renderers and
 * subscriptions and answers questions about them. The tests fill it directly, without a network:
 * time comes from fakeClock and tones go to RecordingPlayback. Accounts come first, since
 * destinations are resolved against them and a ringing call takes its tone file from its account.
 * Checking and storing are separate steps: checkAccount judges and adjusts a record, addAccount
 * keeps it. The tones follow from the switched call and the states of the calls at the moment
 * updateTones runs.
 */
#include "velto/Validator.h"

#include <stdio.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "stack/NameAddr.hxx"
#include "velto/video/AppRendererAdapter.h"

namespace Velto {
namespace {

// Shared by all tests in the file, because the clock is a plain function without state of its own.
// A test that depends on the time has to set it first.
uint64_t fakeNowMs = 0;
uint64_t fakeClock() {
  return fakeNowMs;
}

// Fills in just what an account needs to pass checkAccount, using set so that the flags are raised
// as well.
AccData account(const std::string& server, const std::string& extension,
                VeltoTransportProtocol protocol = VELTO_TRANSPORT_UDP) {
  AccData acc;
  acc.sipServer.set(server);
  acc.sipExtension.set(extension);
  acc.transpProtocol.set(protocol);
  return acc;
}

// Call control's side of the tone slots: a tone starts only into an empty
// slot and stops only from a full one.
class RecordingPlayback : public PlaybackControl {
 public:
  // Player numbers start well above 0, because 0 in a slot means that it is empty.
  static constexpr uint32_t kFirstTonePlayer = 21;

  struct ToneRequest {
    InternalTone tone;
    bool start;
    std::string ringToneFile;
  };

  // Holds every request, including those that change nothing because the tone already plays or is
  // already silent.
  std::vector<ToneRequest> requests;
  std::vector<uint32_t> stoppedPlayers;
  // Indexed by the tone itself.
  bool playing[3] = {false, false, false};

  void playInternalTone(InternalTone tone, uint32_t* playerSlot, bool start,
                        const std::string& ringToneFile) override {
    requests.push_back({tone, start, ringToneFile});
    // The slot belongs to the caller and carries the state from one call to the next, so a
    // repeated start neither takes a new player nor loses the old one.
    if (start && *playerSlot == 0) {
      *playerSlot = kFirstTonePlayer + tone;
      playing[tone] = true;
    } else if (!start && *playerSlot != 0) {
      *playerSlot = 0;
      playing[tone] = false;
    }
  }
  void stopPlayback(uint32_t playerId) override { stoppedPlayers.push_back(playerId); }
};

// ---- Account checks -------------------------------------------------------

struct AccountCase {
  const char* label;
  // Alters an account that is valid to begin with, so the expected code comes from this change
  // alone.
  std::function<void(AccData&)> change;
  ErrorCode code;
};

class CheckAccountTest : public testing::TestWithParam<AccountCase> {};

TEST_P(CheckAccountTest, ReturnsFirstFailure) {
  Validator registry(fakeClock);
  AccData acc = account("pbx.example.com", "100");
  GetParam().change(acc);
  uint32_t accId = 0;
  EXPECT_EQ(registry.checkAccount(acc, accId), GetParam().code);
}

// Ports 1 and 1023 are refused while 1024 passes. Port 0 passes as well, so the lower limit holds
// only for a port that was really chosen. The value 3 is the first one past the known protocols
// and media modes.
INSTANTIATE_TEST_SUITE_P(
    Records, CheckAccountTest,
    testing::Values(
        AccountCase{"Valid", [](AccData&) {}, VELTO_SUCCESS},
        AccountCase{"EmptyServerTestedFirst",
                    [](AccData& acc) {
                      // Breaks the server and the protocol together: the code that comes back
                      // tells which is tested first.
                      acc.sipServer.set("");
                      acc.transpProtocol.set(static_cast<VeltoTransportProtocol>(3));
                    },
                    VELTO_ERR_SIP_SERVER_EMPTY},
        AccountCase{"EmptyExtension", [](AccData& acc) { acc.sipExtension.set(""); },
                    VELTO_ERR_SIP_EXTENSION_EMPTY},
        AccountCase{
            "SecureMediaMode3",
            [](AccData& acc) { acc.secureMediaMode.set(static_cast<VeltoSecureMediaMode>(3)); },
            VELTO_ERR_BAD_SECURE_MEDIA_MODE},
        AccountCase{
            "Protocol3",
            [](AccData& acc) { acc.transpProtocol.set(static_cast<VeltoTransportProtocol>(3)); },
            VELTO_ERR_BAD_TRANSPORT_PROTOCOL},
        AccountCase{"Port1", [](AccData& acc) { acc.transpPort.set(1); }, VELTO_ERR_BAD_SIP_PORT},
        AccountCase{"Port1023", [](AccData& acc) { acc.transpPort.set(1023); },
                    VELTO_ERR_BAD_SIP_PORT},
        AccountCase{"Port1024", [](AccData& acc) { acc.transpPort.set(1024); }, VELTO_SUCCESS},
        AccountCase{"Port0", [](AccData& acc) { acc.transpPort.set(0); }, VELTO_SUCCESS}),
    [](const testing::TestParamInfo<AccountCase>& info) { return info.param.label; });

TEST(ValidatorAccountTest, ShortExpiryRaisedAndZeroKept) {
  Validator registry(fakeClock);
  uint32_t accId = 0;
  AccData shortExpiry = account("pbx.example.com", "100");
  // Written past set, so the flag is still down and its later state is the work of checkAccount.
  shortExpiry.expireTime.value = 30;
  ASSERT_EQ(registry.checkAccount(shortExpiry, accId), VELTO_SUCCESS);
  EXPECT_EQ(shortExpiry.expireTime.value, 60);
  // The raised time, 60 in place of 30, has to be marked as set, or it would look like an
  // untouched default.
  EXPECT_TRUE(shortExpiry.expireTime.isSet);

  AccData noRegister = account("pbx.example.com", "101");
  noRegister.expireTime.value = 0;
  ASSERT_EQ(registry.checkAccount(noRegister, accId), VELTO_SUCCESS);
  // Zero is exempt from the minimum: it is neither raised to 60 nor marked as set.
  EXPECT_EQ(noRegister.expireTime.value, 0);
  EXPECT_FALSE(noRegister.expireTime.isSet);

  registry.addAccount(shortExpiry, 1, 51);
  registry.addAccount(noRegister, 2, 51);
  // Starts with a value that none of the calls below should return, so a state left unwritten is
  // noticed.
  RegState state = VELTO_REG_STATE_REGISTERED;
  EXPECT_EQ(registry.getRegState(1, state), VELTO_SUCCESS);
  EXPECT_EQ(state, VELTO_REG_STATE_NONE);
  EXPECT_EQ(registry.getRegState(2, state), VELTO_SUCCESS);
  // An account with an expiry of zero starts as removed, the other one as none.
  EXPECT_EQ(state, VELTO_REG_STATE_REMOVED);
  EXPECT_EQ(registry.getRegState(3, state), VELTO_ERR_ACCOUNT_NOT_FOUND);
  // The state is written even on failure: it goes from removed back to none.
  EXPECT_EQ(state, VELTO_REG_STATE_NONE);
}

TEST(ValidatorAccountTest, SameServerAndExtensionNamesTheExistingAccount) {
  Validator registry(fakeClock);
  registry.addAccount(account("pbx.example.com", "100"), 4, 51);
  registry.addAccount(account("pbx.example.com", "101"), 5, 51);
  AccData again = account("pbx.example.com", "101");
  uint32_t accId = 0;
  EXPECT_EQ(registry.checkAccount(again, accId), VELTO_ERR_ACCOUNT_EXISTS);
  // Both accounts share the server, so only a comparison that includes the extension arrives at 5
  // and not at 4.
  EXPECT_EQ(accId, 5u);
}

TEST(ValidatorAccountTest, SchemeAndTransportNames) {
  AccData tls = account("pbx", "1", VELTO_TRANSPORT_TLS);
  EXPECT_EQ(Validator::schemeName(tls), "sips");
  EXPECT_EQ(Validator::transportName(tls), "tls");
  // Changes the scheme only; the account's transport protocol remains TLS.
  tls.useSipSchemeForTls.set(true);
  EXPECT_EQ(Validator::schemeName(tls), "sip");
  EXPECT_EQ(Validator::transportName(account("pbx", "1", VELTO_TRANSPORT_TCP)), "tcp");
  EXPECT_EQ(Validator::transportName(account("pbx", "1")), "udp");
}

TEST(ValidatorAccountTest, RemoveAccountDropsItsTransportOnlyWhenAsked) {
  Validator registry(fakeClock);
  registry.addAccount(account("a.example", "1"), 1, 51);
  registry.addAccount(account("b.example", "2"), 2, 52);
  registry.addTransport(51, VELTO_TRANSPORT_UDP, 5060);
  registry.addTransport(52, VELTO_TRANSPORT_UDP, 5062);
  EXPECT_TRUE(registry.hasSeveralUdpAccounts());
  EXPECT_TRUE(registry.removeAccount(1, false));
  // The account went with the call before, so this one returns false, and its true must not take
  // transport 51 along either.
  EXPECT_FALSE(registry.removeAccount(1, true));
  EXPECT_TRUE(registry.removeAccount(2, true));
  uint32_t transportId = 0;
  ASSERT_TRUE(registry.findUdpTransport(transportId));
  // Transport 52 was dropped with its account, while 51 outlived account 1.
  EXPECT_EQ(transportId, 51u);
  EXPECT_FALSE(registry.hasSeveralUdpAccounts());
}

TEST(ValidatorAccountTest, RegisterRequestsWithinASecondAreSkipped) {
  Validator registry(fakeClock);
  // Starts far above 1000, so that a stored time of 0 could not pass for a recent one.
  fakeNowMs = 100000;
  AccData acc = account("pbx.example.com", "100");
  registry.addAccount(acc, 1, 51);
  bool exists = false;
  // True means too early: the clock still shows the time at which addAccount ran, so adding an
  // account counts as its first request.
  EXPECT_TRUE(registry.markRegisterTime(1, exists));
  EXPECT_TRUE(exists);
  fakeNowMs += 999;
  EXPECT_TRUE(registry.markRegisterTime(1, exists));
  // The clock is now at 101999, which is 1000 after the last request and 1999 after the account
  // was added.
  fakeNowMs += 1000;
  EXPECT_FALSE(registry.markRegisterTime(1, exists));
  // An unknown account returns true as well, so a caller has to look at exists to tell the two
  // apart.
  EXPECT_TRUE(registry.markRegisterTime(9, exists));
  EXPECT_FALSE(exists);
}

TEST(ValidatorAccountTest, RingToneNamingNoFileIsDropped) {
  Validator registry(fakeClock);
  registry.addAccount(account("pbx.example.com", "100"), 1, 51);
  // The path is checked when it is set: a missing file leaves the account without a ring tone.
  registry.setAccountRingTone(1, "/nonexistent/ring.wav");
  EXPECT_EQ(registry.accountRingTone(1), "");
  const std::string existing = testing::TempDir() + "validator_ring.wav";
  // An empty file will do, as only its existence counts here.
  FILE* file = fopen(existing.c_str(), "w");
  ASSERT_NE(file, nullptr);
  fclose(file);
  registry.setAccountRingTone(1, existing);
  EXPECT_EQ(registry.accountRingTone(1), existing);
  remove(existing.c_str());
}

TEST(ValidatorAccountTest, StoredIdentityReplacesTheRecords) {
  Validator registry(fakeClock);
  registry.addAccount(account("pbx.example.com", "100"), 1, 51);
  AccData update;
  // The caller's own server must not survive: the stored identity replaces it and both fields are
  // marked as set.
  update.sipServer.value = "other";
  registry.getAccountSettings(1, update);
  EXPECT_EQ(update.sipServer.value, "pbx.example.com");
  EXPECT_TRUE(update.sipExtension.isSet);
  EXPECT_EQ(update.sipExtension.value, "100");
}

// ---- Destinations ---------------------------------------------------------

struct DestinationCase {
  const char* label;
  std::string input;
  // Zero means that no account was given and that the host has to lead to one.
  uint32_t accId;
  ErrorCode code;
  // This and the target are compared only when the case expects success.
  uint32_t resolvedAccId;
  std::string target;
};

class MakeDestinationTest : public testing::TestWithParam<DestinationCase> {
 protected:
  // The servers are chosen to compete. Accounts 2 and 5 have the same host and differ in the port,
  // account 3 is a bracketed IPv6 address with a port, and account 4 is a bare IPv6 address whose
  // colons must not be read as one. Account 3 uses TLS, so its scheme is sips.
  MakeDestinationTest() {
    registry.addAccount(account("pbx.example.com", "100"), 1, 51);
    registry.addAccount(account("10.0.0.5:5070", "100", VELTO_TRANSPORT_TCP), 2, 52);
    registry.addAccount(account("[2001:db8::1]:5080", "100", VELTO_TRANSPORT_TLS), 3, 53);
    registry.addAccount(account("2001:db8::2", "100"), 4, 51);
    registry.addAccount(account("10.0.0.5:5090", "100"), 5, 51);
  }

  Validator registry{fakeClock};
};

TEST_P(MakeDestinationTest, ResolvesAgainstAccounts) {
  const DestinationCase& c = GetParam();
  DestData dest;
  dest.extension = c.input;
  dest.accountId = c.accId;
  resip::NameAddr nameAddr;
  ASSERT_EQ(registry.makeCallDestination(dest, nameAddr, false), c.code);
  // After a refusal, the target and the account in the record are not looked at.
  if (c.code != VELTO_SUCCESS) {
    return;
  }
  EXPECT_EQ(dest.accountId, c.resolvedAccId);
  EXPECT_EQ(dest.resolvedTarget, c.target);
  // The parsed address must give the same text as the stored target.
  EXPECT_EQ(nameAddr.uri().toData(), resip::Data(c.target));
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, MakeDestinationTest,
    testing::Values(
        DestinationCase{"Empty", "", 1, VELTO_ERR_DEST_EMPTY, 0, ""},
        DestinationCase{"Blanks", "   ", 1, VELTO_ERR_DEST_ONLY_SPACES, 0, ""},
        DestinationCase{"SchemeOnly", "sip:", 1, VELTO_ERR_DEST_ONLY_SCHEME, 0, ""},
        DestinationCase{"UnknownAccount", "200", 9, VELTO_ERR_ACCOUNT_NOT_FOUND, 0, ""},
        DestinationCase{"ExtensionWithoutAccount", "200", 0, VELTO_ERR_ACCOUNT_NOT_FOUND, 0, ""},
        DestinationCase{"NoAccountForHost", "200@other.example.com", 0, VELTO_ERR_ACCOUNT_NOT_FOUND,
                        0, ""},
        DestinationCase{"SchemeMismatch", "sips:200@pbx.example.com", 1,
                        VELTO_ERR_DEST_SCHEME_MISMATCH, 0, ""},
        DestinationCase{"BadPort", "200@pbx.example.com:abc", 1, VELTO_ERR_DEST_BAD_FORMAT, 0, ""},
        DestinationCase{"BlankInUser", "2 00@pbx.example.com", 1, VELTO_ERR_DEST_BAD_FORMAT, 0, ""},
        DestinationCase{"HeaderInjection", "200@pbx.example.com\r\nX-Evil: 1", 1,
                        VELTO_ERR_DEST_BAD_FORMAT, 0, ""},
        DestinationCase{"ExtensionTakesServer", " 200 ", 1, VELTO_SUCCESS, 1,
                        "sip:200@pbx.example.com"},
        DestinationCase{"HostFillsAccount", "200@pbx.example.com", 0, VELTO_SUCCESS, 1,
                        "sip:200@pbx.example.com"},
        DestinationCase{"OtherHostOnGivenAccount", "sip:200@other.example.com", 1, VELTO_SUCCESS, 1,
                        "sip:200@other.example.com"},
        DestinationCase{"HostOnly", "pbx.example.com", 0, VELTO_SUCCESS, 1, "sip:pbx.example.com"},
        DestinationCase{"ServerPortMatchesHost", "200@10.0.0.5", 0, VELTO_SUCCESS, 2,
                        "sip:200@10.0.0.5:5070"},
        DestinationCase{"ServerPortPicksAccount", "200@10.0.0.5:5090", 0, VELTO_SUCCESS, 5,
                        "sip:200@10.0.0.5:5090"},
        DestinationCase{"OtherPortNoAccount", "200@10.0.0.5:5555", 0, VELTO_ERR_ACCOUNT_NOT_FOUND,
                        0, ""},
        DestinationCase{"ExtensionOnBracketedServer", "200", 3, VELTO_SUCCESS, 3,
                        "sips:200@[2001:db8::1]:5080"},
        DestinationCase{"BracketedHostFillsAccount", "200@[2001:db8::1]", 0, VELTO_SUCCESS, 3,
                        "sips:200@[2001:db8::1]:5080"},
        DestinationCase{"BracketedHostWrongScheme", "sip:200@[2001:db8::1]", 0,
                        VELTO_ERR_DEST_SCHEME_MISMATCH, 0, ""},
        DestinationCase{"BareIpv6Bracketed", "200@2001:db8::2", 0, VELTO_SUCCESS, 4,
                        "sip:200@[2001:db8::2]"},
        DestinationCase{"BracketedIpv6NoPort", "[2001:db8::2]", 0, VELTO_SUCCESS, 4,
                        "sip:[2001:db8::2]"}),
    [](const testing::TestParamInfo<DestinationCase>& info) { return info.param.label; });

TEST_F(MakeDestinationTest, TransportParameterNamesTheAccountsTransport) {
  SubscrData subscr;
  subscr.extension = "200@10.0.0.5";
  resip::NameAddr nameAddr;
  ASSERT_EQ(registry.makeSubscriptionTarget(subscr, nameAddr, true), VELTO_SUCCESS);
  EXPECT_EQ(subscr.accountId, 2u);
  // The transport goes into the parsed address only; the stored target stays free of it, as the
  // next check shows.
  EXPECT_EQ(nameAddr.uri().param(resip::p_transport), resip::Data("tcp"));
  EXPECT_EQ(subscr.resolvedTarget, "sip:200@10.0.0.5:5070");
  EXPECT_EQ(registry.findAccountByServer("10.0.0.5:5090"), 5u);
}

// ---- Transports -----------------------------------------------------------

// The port of a transport whose account went is reported late: it must not
// bring the transport back, or its port would be skipped for ever.
TEST(ValidatorTransportTest, ALateActualPortOfARemovedTransportIsIgnored) {
  Validator registry(fakeClock);
  registry.addTransport(51, VELTO_TRANSPORT_TCP, 5070);
  // The registry holds no transport 52, just as after its removal. Were it created here with port
  // 5060, the adjustment below would have to move on.
  registry.setTransportActualPort(52, 5060);
  uint16_t port = 5060;
  registry.adjustPort(VELTO_TRANSPORT_UDP, port);
  EXPECT_EQ(port, 5060);
}

TEST(ValidatorTransportTest, AdjustPortSkipsPortsOfTheSameProtocol) {
  Validator registry(fakeClock);
  registry.addTransport(51, VELTO_TRANSPORT_UDP, 5060);
  registry.addTransport(52, VELTO_TRANSPORT_UDP, 5070);
  // The transport asked for 5070 and got 5061. Both count as taken from now on, as the first two
  // cases show.
  registry.setTransportActualPort(52, 5061);
  registry.addTransport(53, VELTO_TRANSPORT_TCP, 5062);
  // UDP 5060 is taken, 5061 is the actual port of 52, and 5062 belongs to TCP only, so the result
  // is 5062. TCP 5062 moves to 5063. A request for 0 is left alone.
  struct {
    uint8_t protocol;
    uint16_t requested;
    uint16_t adjusted;
  } const cases[] = {
      {VELTO_TRANSPORT_UDP, 5060, 5062}, {VELTO_TRANSPORT_UDP, 5070, 5071},
      {VELTO_TRANSPORT_TCP, 5060, 5060}, {VELTO_TRANSPORT_TCP, 5062, 5063},
      {VELTO_TRANSPORT_UDP, 0, 0},
  };
  for (const auto& c : cases) {
    uint16_t port = c.requested;
    registry.adjustPort(c.protocol, port);
    // Without the conversion to int, the 8-bit protocol would be printed as a character.
    EXPECT_EQ(port, c.adjusted) << int{c.protocol} << " " << c.requested;
  }
}

TEST(ValidatorTransportTest, AdjustPortNeverWrapsRound) {
  Validator registry(fakeClock);
  registry.addTransport(51, VELTO_TRANSPORT_UDP, 65534);
  registry.addTransport(52, VELTO_TRANSPORT_UDP, 65535);
  registry.addTransport(53, VELTO_TRANSPORT_UDP, 1);
  uint16_t port = 65534;
  registry.adjustPort(VELTO_TRANSPORT_UDP, port);
  // Past 65535 the result is 0 and the search stops; it does not go on to the low ports, where 1
  // is taken as well.
  EXPECT_EQ(port, 0);
}

// ---- Calls ----------------------------------------------------------------

TEST(ValidatorCallTest, PickNextCallPrefersHighestConnected) {
  // The highest connected call wins, whether its number is below or above that of the ended one.
  // With none connected, the lowest of the remaining calls is taken: 202 out of 202 and 203. The
  // ended call is still on record but is never the answer, so a single call gives 0.
  struct {
    const char* label;
    std::vector<std::pair<uint32_t, CallState>> calls;
    uint32_t ended;
    uint32_t next;
  } const cases[] = {
      {"HighestConnected",
       {{201, kCallConnected}, {202, kCallIncoming}, {203, kCallConnected}, {204, kCallHeld}},
       203,
       201},
      {"ConnectedAboveEnded", {{201, kCallHeld}, {205, kCallConnected}}, 201, 205},
      {"LowestWhenNoneConnected",
       {{201, kCallHeld}, {202, kCallIncoming}, {203, kCallHeld}},
       201,
       202},
      {"NoOtherCall", {{201, kCallConnected}}, 201, 0},
      {"NoCalls", {}, 201, 0},
  };
  for (const auto& c : cases) {
    Validator registry(fakeClock);
    for (const auto& [callId, state] : c.calls) {
      registry.addCall(callId, 1, false);
      // Overwrites the state that addCall gave the call, to set up the mix each case needs.
      registry.findCall(callId)->state = state;
    }
    EXPECT_EQ(registry.pickNextCall(c.ended), c.next) << c.label;
  }
}

TEST(ValidatorCallTest, EndedCallTextOutlivesTheRecord) {
  Validator registry(fakeClock);
  registry.addCall(201, 1, true);
  registry.setCallSipMessage(201, "INVITE sip:a@b SIP/2.0\r\n\r\n");
  // Has to come before removeCall, because the text is taken from the record that goes away there.
  registry.keepEndedCallText(201);
  registry.removeCall(201);
  EXPECT_FALSE(registry.hasCall(201));
  // With the call gone, the lookup falls back to the kept text, until it is forgotten explicitly.
  const std::string* text = registry.findCallSipMessage(201);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(*text, "INVITE sip:a@b SIP/2.0\r\n\r\n");
  registry.forgetEndedCallText(201);
  EXPECT_EQ(registry.findCallSipMessage(201), nullptr);
}

// The new call keeps the account, the hold and mute flags and the last
// message, but none of the old call's reports, player, recording or
// transfer.
TEST(ValidatorCallTest, RelatedCallCopiesTheOriginalButStartsFresh) {
  Validator registry(fakeClock);
  registry.addCall(201, 7, true);
  registry.addCall(202, 7, false);
  // Gives the original a pending transfer and a partner, so the checks at the end can show that
  // neither is copied.
  registry.markAttendedTransfer(201, 202);
  CallRecord* original = registry.findCall(201);
  original->state = kCallConnected;
  original->holdState = VELTO_HOLD_LOCAL;
  original->micMuted = true;
  original->playerId = 301;
  original->recording = true;
  original->terminatedReported = true;
  original->earlyMedia = true;
  original->sipMessage = "text";
  registry.addRelatedCall(201, 205);
  const CallRecord* related = registry.findCall(205);
  ASSERT_NE(related, nullptr);
  // The state is set anew to outgoing, although the incoming flag is copied from the original and
  // stays true.
  EXPECT_EQ(related->state, kCallOutgoing);
  EXPECT_EQ(related->relatedCallId, 201u);
  EXPECT_EQ(related->accId, 7u);
  EXPECT_TRUE(related->incoming);
  EXPECT_EQ(related->holdState, VELTO_HOLD_LOCAL);
  EXPECT_TRUE(related->micMuted);
  EXPECT_EQ(related->sipMessage, "text");
  EXPECT_EQ(related->playerId, 0u);
  EXPECT_FALSE(related->recording);
  EXPECT_FALSE(related->terminatedReported);
  EXPECT_FALSE(related->earlyMedia);
  EXPECT_FALSE(related->transferPending);
  EXPECT_EQ(related->transferPartnerId, 0u);
  EXPECT_TRUE(registry.accountHasCalls(7));
}

// An attended transfer ends for both calls with its outcome, or with the
// other call's record.
TEST(ValidatorCallTest, AnAttendedTransferEndsForBothCalls) {
  Validator registry(fakeClock);
  for (const uint32_t callId : {201, 202, 203}) {
    registry.addCall(callId, 1, false);
  }
  registry.markAttendedTransfer(201, 202);
  EXPECT_TRUE(registry.findCall(201)->transferPending);
  EXPECT_TRUE(registry.findCall(202)->transferPending);
  EXPECT_FALSE(registry.findCall(203)->transferPending);
  // Naming one of the two calls is enough: the flag goes down on its partner too.
  registry.endTransfer(201);
  EXPECT_FALSE(registry.findCall(201)->transferPending);
  EXPECT_FALSE(registry.findCall(202)->transferPending);

  registry.markAttendedTransfer(202, 203);
  // Removing a call ends its transfer, so 202 does not go on waiting for a partner that no longer
  // exists.
  registry.removeCall(203);
  EXPECT_FALSE(registry.findCall(202)->transferPending);
  EXPECT_EQ(registry.findCall(202)->transferPartnerId, 0u);

  // A blind transfer's flag is the call's own.
  registry.findCall(201)->transferPending = true;
  // Calls 201 and 202 were partners earlier. That link was cut by endTransfer, so this removal
  // must not reach 201.
  registry.removeCall(202);
  EXPECT_TRUE(registry.findCall(201)->transferPending);
}

TEST(ValidatorCallTest, StopCallPlayerStopsOnce) {
  Validator registry(fakeClock);
  RecordingPlayback playback;
  registry.addCall(201, 1, false);
  CallRecord& call = *registry.findCall(201);
  call.playerId = 301;
  registry.stopCallPlayer(call, playback);
  // Finds no player left in the record, so just one stop is passed on.
  registry.stopCallPlayer(call, playback);
  EXPECT_EQ(playback.stoppedPlayers, std::vector<uint32_t>{301});
}

// ---- Tones ----------------------------------------------------------------

TEST(ValidatorToneTest, ToneNames) {
  // Single letters match in either case, whole words do not: "A" is 3 like "a", but "Busy" is
  // unknown. Unknown names give 26, among them "10", since digits are looked up as single keys.
  const std::pair<const char*, int> cases[] = {
      {"1", 0},     {"a", 3},     {"A", 3},       {"0", 13},    {"#", 14},
      {"d", 15},    {"busy", 17}, {"failed", 20}, {"wait", 22}, {"fastbusy", 24},
      {"Busy", 26}, {"", 26},     {"e", 26},      {"10", 26},
  };
  for (const auto& [name, number] : cases) {
    EXPECT_EQ(Validator::toneTypeByName(name), number) << name;
  }
}

class ValidatorTonesTest : public testing::Test {
 protected:
  void expectPlaying(bool dial, bool ring, bool wait) {
    EXPECT_EQ(playback.playing[kToneDial], dial);
    EXPECT_EQ(playback.playing[kToneRing], ring);
    EXPECT_EQ(playback.playing[kToneWait], wait);
  }

  Validator registry{fakeClock};
  RecordingPlayback playback;
};

TEST_F(ValidatorTonesTest, NoSwitchedCallStopsAllThree) {
  // Stops are requested although nothing plays; it is up to the playback side to ignore them on an
  // empty slot. The order is fixed: dial, ring, wait.
  registry.updateTones(playback);
  ASSERT_EQ(playback.requests.size(), 3u);
  for (const auto& request : playback.requests) {
    EXPECT_FALSE(request.start);
  }
  EXPECT_EQ(playback.requests[0].tone, kToneDial);
  EXPECT_EQ(playback.requests[1].tone, kToneRing);
  EXPECT_EQ(playback.requests[2].tone, kToneWait);
}

TEST_F(ValidatorTonesTest, RingbackUntilMediaArrives) {
  registry.addCall(201, 1, false);
  registry.setSwitchedCall(201);
  CallRecord& call = *registry.findCall(201);
  call.state = kCallProceeding;
  // Status 100 is not yet a reason for a tone; 183 below is.
  call.lastStatusCode = 100;
  registry.updateTones(playback);
  expectPlaying(false, false, false);
  call.lastStatusCode = 183;
  registry.updateTones(playback);
  expectPlaying(true, false, false);
  // Media from the other side takes the place of the local tone, which would otherwise play over
  // it.
  call.earlyMedia = true;
  registry.updateTones(playback);
  expectPlaying(false, false, false);
}

TEST_F(ValidatorTonesTest, RingUsesTheAccountsFileAndWaitFollowsAnotherIncomingCall) {
  // The file has to exist, as setAccountRingTone drops a path that leads nowhere.
  const std::string ringFile = testing::TempDir() + "validator_tones_ring.wav";
  FILE* file = fopen(ringFile.c_str(), "w");
  ASSERT_NE(file, nullptr);
  fclose(file);
  registry.addAccount(account("pbx.example.com", "100"), 1, 51);
  registry.setAccountRingTone(1, ringFile);
  registry.addCall(201, 1, true);
  registry.setSwitchedCall(201);
  registry.updateTones(playback);
  expectPlaying(false, true, false);
  // The first update sends its requests in the order dial, ring, wait, so index 1 is the ring
  // tone.
  EXPECT_EQ(playback.requests[1].ringToneFile, ringFile);

  // With the switched call connected, a second incoming call must not ring: it is announced by the
  // wait tone, and the ring tone stops.
  registry.findCall(201)->state = kCallConnected;
  registry.addCall(202, 1, true);
  registry.updateTones(playback);
  expectPlaying(false, false, true);

  registry.stopRingtone(playback);
  EXPECT_FALSE(playback.requests.back().start);
  remove(ringFile.c_str());
}

TEST_F(ValidatorTonesTest, ConferenceClearedBySwitch) {
  registry.setSwitchedCall(201);
  EXPECT_TRUE(registry.isSwitchedTo(201));
  registry.setConferenceMode();
  // In conference mode no single call counts as switched to, not even the one chosen before.
  EXPECT_FALSE(registry.isSwitchedTo(201));
  registry.setSwitchedCall(201);
  EXPECT_FALSE(registry.conferenceMode());
}

// ---- Renderers and subscriptions ------------------------------------------

class NullRenderer : public IVeltoVideoRenderer {
 public:
  // Drops the frames; the tests need the renderer only for its address.
  void OnFrame(IVideoFrame*) override {}
};

// The adapters leave with their call (the preview's with the last call),
// handed to the caller, which detaches them before they go.
TEST(ValidatorRendererTest, AdaptersLeaveWithTheirCalls) {
  Validator registry(fakeClock);
  NullRenderer renderer;
  registry.addCall(201, 1, false);
  registry.addCall(202, 1, false);
  EXPECT_FALSE(registry.rendererInUse(nullptr));
  AppRendererAdapter* call = registry.rendererAdapterFor(201);
  call->setAppRenderer(&renderer);
  // Number 0 stands for the preview, which belongs to no single call.
  AppRendererAdapter* preview = registry.rendererAdapterFor(0);
  preview->setAppRenderer(&renderer);
  EXPECT_TRUE(registry.rendererInUse(&renderer));
  call->setAppRenderer(nullptr);
  EXPECT_TRUE(registry.rendererInUse(&renderer));  // the preview still holds it

  // Call 202 is still there, so only the adapter of 201 is handed over and the preview's stays.
  Validator::RendererAdapters taken = registry.takeRendererAdapters(201);
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[201].get(), call);
  registry.removeCall(201);
  EXPECT_TRUE(registry.rendererInUse(&renderer)) << "another call is left";

  // Call 202 had no adapter of its own; as the last call it brings out the preview's, under key 0.
  // The assignment lets go of the one from 201, so call is not used from here on.
  taken = registry.takeRendererAdapters(202);
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0].get(), preview);
  EXPECT_EQ(preview->appRenderer(), &renderer) << "still to be detached";
  registry.removeCall(202);
  // The adapter still lives in taken and holds the renderer, but the registry no longer counts it.
  EXPECT_FALSE(registry.rendererInUse(&renderer));
  EXPECT_TRUE(registry.takeRendererAdapters(202).empty());
}

TEST(ValidatorSubscriptionTest, SameAccountTargetAndEventFound) {
  Validator registry(fakeClock);
  SubscrData subscr;
  subscr.accountId = 1;
  subscr.resolvedTarget = "sip:200@pbx.example.com";
  subscr.eventType = "dialog";
  // Copied before the original is handed over, so the search is made with a record of its own.
  SubscrData same = subscr;
  registry.addSubscription(601, subscr);
  uint32_t subscrId = 0;
  EXPECT_TRUE(registry.findSubscription(same, subscrId));
  EXPECT_EQ(subscrId, 601u);
  // The event type is part of the comparison: another one for the same account and target is a new
  // subscription.
  same.eventType = "presence";
  EXPECT_FALSE(registry.findSubscription(same, subscrId));
  EXPECT_TRUE(registry.accountHasSubscriptions(1));
  EXPECT_TRUE(registry.dropDestroyedSubscription(601));
  // Reports false the second time, so a caller can tell that there was nothing left to drop.
  EXPECT_FALSE(registry.dropDestroyedSubscription(601));
}

TEST(ValidatorHelpersTest, DuplicatesAndHoldState) {
  // The first of each value stays and the order is kept: 65, 70, 65, 71, 70 becomes 65, 70, 71.
  // The same function handles strings.
  CodecList ids{65, 70, 65, 71, 70};
  removeDuplicateChars(ids);
  EXPECT_EQ(ids, (CodecList{65, 70, 71}));
  std::string text = "AFAGF";
  removeDuplicateChars(text);
  EXPECT_EQ(text, "AFG");
  EXPECT_EQ(makeHoldState(true, true), VELTO_HOLD_BOTH);
  // The first argument is the local side and the second the remote one.
  EXPECT_EQ(makeHoldState(false, true), VELTO_HOLD_REMOTE);
}

}  // namespace
}  // namespace Velto
