/*
 * Keeps maps of accounts, transports, calls, subscriptions and renderer adapters keyed by numeric
 * id, and answers questions about them by lookup or scan. Account settings are checked first and
 * stored by addAccount only after that; the stored server, scheme and transport name later turn
 * typed destinations into full SIP targets. Calls are linked by id, not by pointer, so the
 * switched call, transfer partners and related calls are looked up again at each use and may turn
 * out to be gone. Tones are worked out afresh from the call states on each updateTones. An id of 0
 * stands for none, except among the adapters, where it is the preview.
 */
#include "velto/Validator.h"

#include <algorithm>
#include <unordered_map>

#include "rutil/ParseException.hxx"
#include "rutil/ResipClock.hxx"
#include "stack/NameAddr.hxx"
#include "velto/FileUtil.h"
#include "velto/LogLine.h"
#include "velto/video/AppRendererAdapter.h"
#include "velto/video/VideoRendererLin.h"

namespace Velto {
namespace {

constexpr int32_t kMinExpireTime = 60;  // seconds
// Requested ports 1 to 1023 are refused. 0 passes, because it means that no particular port is
// asked for.
constexpr uint16_t kFirstUnprivilegedPort = 1024;
// The comparison is strict: a register request exactly 1000 ms after the previous one is not
// skipped.
constexpr uint64_t kRegisterPacingMs = 1000;
constexpr uint8_t kUpgradeMutesCamera = 1;
constexpr uint32_t kRingback = 180;
constexpr uint32_t kSessionProgress = 183;

// A destination on the account's server host without a port goes to the
// server's port, as a bare extension does.
void takeServerPort(const std::string& server, DestinationParts& parts) {
  // With the server "pbx:5070", the destination host "pbx" gets port 5070. A port the user typed
  // is kept, and another host gets none, since the server's port says nothing about it.
  if (parts.host.empty() || !parts.port.empty()) {
    return;
  }
  HostPort serverParts = splitHostPort(server);
  if (serverParts.host == parts.host) {
    parts.port = std::move(serverParts.port);
  }
}

bool isUdp(const AccData& acc) {
  return acc.transpProtocol.value == VELTO_TRANSPORT_UDP;
}

// The server's host and port against a destination's: the same host, and the
// same port where both name one.
bool sameHost(const HostPort& server, const std::string& host, const std::string& port) {
  // Ports are compared as text, and two missing ports count as the same.
  return server.host == host && server.port == port;
}

// A missing port on either side matches anything: "pbx" fits "pbx:5070", but "pbx:5060" does not.
bool sameHostAnyPort(const HostPort& server, const std::string& host, const std::string& port) {
  return server.host == host && (server.port.empty() || port.empty() || server.port == port);
}

}  // namespace

// The clock is called without a null check by addAccount and markRegisterTime, so a replacement
// must be a real function.
Validator::Validator(WallClockMs wallClockMs) : wallClockMs(wallClockMs) {}

// Defined here and not in the header, where AppRendererAdapter is only declared: deleting the
// adapters through unique_ptr needs the complete type.
Validator::~Validator() = default;

// The resip clock counts microseconds, hence the division by 1000.
uint64_t Validator::stackWallClockMs() {
  return resip::ResipClock::getSystemTime() / 1000U;
}

// ---- Accounts -------------------------------------------------------------

ErrorCode Validator::checkAccount(AccData& acc, uint32_t& accId) {
  if (acc.sipServer.value.empty()) {
    return VELTO_ERR_SIP_SERVER_EMPTY;
  }
  if (acc.sipExtension.value.empty()) {
    return VELTO_ERR_SIP_EXTENSION_EMPTY;
  }
  if (static_cast<int>(acc.secureMediaMode.value) > VELTO_SECURE_MEDIA_DTLS_SRTP) {
    return VELTO_ERR_BAD_SECURE_MEDIA_MODE;
  }
  if (static_cast<int>(acc.transpProtocol.value) > VELTO_TRANSPORT_TLS) {
    return VELTO_ERR_BAD_TRANSPORT_PROTOCOL;
  }
  const uint16_t port = acc.transpPort.value;
  if (port != 0 && port < kFirstUnprivilegedPort) {
    return VELTO_ERR_BAD_SIP_PORT;
  }
  // 0 means the account does not register; anything shorter than a minute
  // would only be answered 423 by the registrar.
  if (acc.expireTime.value > 0 && acc.expireTime.value < kMinExpireTime) {
    // Changes the caller's record, so whatever uses it afterwards sees the raised value: 30
    // becomes 60, while 0 stays 0.
    acc.expireTime.set(kMinExpireTime);
  }
  // The duplicate search comes last, so accId is written only for an account that passed the other
  // checks.
  if (findAccount(acc, accId)) {
    return VELTO_ERR_ACCOUNT_EXISTS;
  }
  return VELTO_SUCCESS;
}

// Matches the stored text exactly: the servers "pbx" and "pbx:5060" make two different accounts
// even with the same extension. accId is left alone when nothing matches.
bool Validator::findAccount(const AccData& acc, uint32_t& accId) const {
  for (const auto& [id, account] : accounts) {
    if (account.server == acc.sipServer.value && account.extension == acc.sipExtension.value) {
      accId = id;
      return true;
    }
  }
  return false;
}

void Validator::addAccount(const AccData& acc, uint32_t accId, uint32_t transportId) {
  const bool registers = acc.expireTime.value != 0;
  AccountRecord& account = accounts[accId];
  // Resets the whole record, so an id used before does not pass on its ring tone or other old
  // settings.
  account = AccountRecord{};
  account.scheme = schemeName(acc);
  account.extension = acc.sipExtension.value;
  account.server = acc.sipServer.value;
  account.transportName = transportName(acc);
  account.transportId = transportId;
  account.isUdp = isUdp(acc);
  // An account with expiry 0 never registers, so it starts as removed and not as waiting for a
  // first result.
  account.regState = registers ? VELTO_REG_STATE_NONE : VELTO_REG_STATE_REMOVED;
  account.verifiesIncomingCalls = acc.verifyIncomingCall.value;
  account.upgradeToVideoMode = acc.upgradeToVideoMode.value;
  // Setting up a registering account counts as its first register request, so a refresh within the
  // next second is skipped. The 0 of a non-registering account lies far in the past and lets its
  // first request through.
  account.lastRegisterMs = registers ? wallClockMs() : 0;
}

bool Validator::hasAccount(uint32_t accId) const {
  return accounts.count(accId) != 0;
}

bool Validator::removeAccount(uint32_t accId, bool removeTransport) {
  const auto found = accounts.find(accId);
  if (found == accounts.end()) {
    return false;
  }
  // The transport id is read from the account record, so this must happen before the record is
  // erased. Whether another account still uses that transport is not checked here; the caller
  // decides with the flag.
  if (removeTransport) {
    transports.erase(found->second.transportId);
  }
  accounts.erase(found);
  return true;
}

ErrorCode Validator::getRegState(uint32_t accId, RegState& state) const {
  const AccountRecord* account = findAccountRecord(accId);
  if (account == nullptr) {
    state = VELTO_REG_STATE_NONE;
    return VELTO_ERR_ACCOUNT_NOT_FOUND;
  }
  state = account->regState;
  return VELTO_SUCCESS;
}

// An id that is no longer known is ignored, so a late result cannot bring a removed account back.
void Validator::setRegState(uint32_t accId, RegState state) {
  if (AccountRecord* account = findAccountRecord(accId)) {
    account->regState = state;
  }
}

bool Validator::markRegisterTime(uint32_t accId, bool& exists) {
  AccountRecord* account = findAccountRecord(accId);
  exists = account != nullptr;
  if (!exists) {
    // An unknown account also answers skip; only `exists` tells the caller this apart from pacing.
    return true;
  }
  const uint64_t now = wallClockMs();
  // Unsigned: a clock set back makes the difference huge, so it never skips.
  const bool skip = now - account->lastRegisterMs < kRegisterPacingMs;
  // The time is stored for skipped requests too, so pacing runs from the latest request and not
  // from the latest one let through. Requests at 0, 900 and 1800 ms: the second and third are both
  // skipped, being 900 ms after the one before.
  account->lastRegisterMs = now;
  return skip;
}

void Validator::getAccountSettings(uint32_t accId, AccData& acc) const {
  if (const AccountRecord* account = findAccountRecord(accId)) {
    acc.sipServer.set(account->server);
    acc.sipExtension.set(account->extension);
  }
}

void Validator::setAccountRingTone(uint32_t accId, const std::string& path) {
  AccountRecord* account = findAccountRecord(accId);
  if (account == nullptr) {
    return;
  }
  // The condition groups as (empty or file exists) ? path : empty. An empty path thus clears the
  // tone without touching the file system. The file is looked for only now, not again when the
  // tone is due.
  account->ringToneFile = path.empty() || fileExists(path) ? path : std::string();
}

// Empty means either no tone set or no such account; updateTones passes the text on without
// telling the two apart.
std::string Validator::accountRingTone(uint32_t accId) const {
  const AccountRecord* account = findAccountRecord(accId);
  return account != nullptr ? account->ringToneFile : std::string();
}

bool Validator::verifiesIncomingCalls(uint32_t accId) const {
  const AccountRecord* account = findAccountRecord(accId);
  return account != nullptr && account->verifiesIncomingCalls;
}

void Validator::setVerifiesIncomingCalls(uint32_t accId, bool verifies) {
  if (AccountRecord* account = findAccountRecord(accId)) {
    account->verifiesIncomingCalls = verifies;
  }
}

bool Validator::upgradeMutesCamera(uint32_t accId) const {
  const AccountRecord* account = findAccountRecord(accId);
  return account == nullptr || account->upgradeToVideoMode == kUpgradeMutesCamera;
}

// The mode is stored unchecked. Only the value 1 makes upgradeMutesCamera answer true for a known
// account; other values all behave alike there.
void Validator::setUpgradeToVideoMode(uint32_t accId, uint8_t mode) {
  if (AccountRecord* account = findAccountRecord(accId)) {
    account->upgradeToVideoMode = mode;
  }
}

bool Validator::accountHasCalls(uint32_t accId) const {
  return std::any_of(calls.begin(), calls.end(),
                     [accId](const auto& entry) { return entry.second.accId == accId; });
}

bool Validator::hasSeveralUdpAccounts() const {
  const auto udpAccounts = std::count_if(accounts.begin(), accounts.end(),
                                         [](const auto& entry) { return entry.second.isUdp; });
  return udpAccounts >= 2;
}

bool Validator::isUdpAccount(uint32_t accId) const {
  const AccountRecord* account = findAccountRecord(accId);
  return account != nullptr && account->isUdp;
}

uint32_t Validator::findAccountByServer(const std::string& server) const {
  const HostPort wanted = splitHostPort(server);
  return findAccountByHost(wanted.host, wanted.port);
}

// Say account 1 has server "pbx" and account 2 "pbx:5070". Port 5070 finds account 2 in the first
// pass, although account 1 comes earlier in the map. Port 5080 finds no exact match and falls to
// account 1 in the second pass, because that one names no port.
uint32_t Validator::findAccountByHost(const std::string& host, const std::string& port) const {
  // An account whose server names the same port wins over one that names none,
  // so two accounts on one host with different ports stay apart.
  for (const auto& [id, account] : accounts) {
    if (sameHost(splitHostPort(account.server), host, port)) {
      return id;
    }
  }
  for (const auto& [id, account] : accounts) {
    if (sameHostAnyPort(splitHostPort(account.server), host, port)) {
      return id;
    }
  }
  return 0;
}

// makeDestination compares a typed scheme with this value and uses it where none was typed, so a
// TLS account takes "sips" unless its settings ask for plain "sip".
std::string Validator::schemeName(const AccData& acc) {
  const bool tls = acc.transpProtocol.value == VELTO_TRANSPORT_TLS;
  return tls && !acc.useSipSchemeForTls.value ? "sips" : "sip";
}

// The text becomes the value of the URI's transport parameter in makeDestination.
std::string Validator::transportName(const AccData& acc) {
  switch (acc.transpProtocol.value) {
    case VELTO_TRANSPORT_TCP:
      return "tcp";
    case VELTO_TRANSPORT_TLS:
      return "tls";
    default:
      return "udp";
  }
}

// The pointer leads into a map node: adding or removing other accounts leaves it valid, erasing
// this one does not. Null for an unknown id.
AccountRecord* Validator::findAccountRecord(uint32_t accId) {
  const auto found = accounts.find(accId);
  return found != accounts.end() ? &found->second : nullptr;
}

const AccountRecord* Validator::findAccountRecord(uint32_t accId) const {
  const auto found = accounts.find(accId);
  return found != accounts.end() ? &found->second : nullptr;
}

// ---- Transports -----------------------------------------------------------

void Validator::addTransport(uint32_t transportId, uint8_t protocol, uint16_t port) {
  // For an id already present, only the protocol and requested port are replaced; the reported
  // actual port stays.
  TransportRecord& transport = transports[transportId];
  transport.protocol = protocol;
  transport.requestedPort = port;
}

// Takes the UDP transport with the lowest id, as the map is ordered by id. transportId is
// untouched when there is none.
bool Validator::findUdpTransport(uint32_t& transportId) const {
  for (const auto& [id, transport] : transports) {
    if (transport.protocol == VELTO_TRANSPORT_UDP) {
      transportId = id;
      return true;
    }
  }
  return false;
}

// With UDP transports on 5060 and 5061, a UDP request for 5060 ends at 5062. If 65535 itself is
// taken, the result is 0.
void Validator::adjustPort(uint8_t protocol, uint16_t& port) const {
  if (port == 0) {
    return;
  }
  // Stops at the top of the range instead of wrapping round to 0 and the
  // privileged ports.
  while (portTaken(protocol, port)) {
    if (port == UINT16_MAX) {
      port = 0;
      return;
    }
    ++port;
  }
}

// Checks both ports of a record: the requested one blocks others before the actual one has been
// reported, and the two may differ afterwards. Protocols are kept apart, so TCP on 5060 does not
// block UDP on 5060.
bool Validator::portTaken(uint8_t protocol, uint16_t port) const {
  return std::any_of(transports.begin(), transports.end(), [protocol, port](const auto& entry) {
    const TransportRecord& transport = entry.second;
    return transport.protocol == protocol &&
           (transport.requestedPort == port || transport.actualPort == port);
  });
}

// A transport's port may be reported after its account was deleted: the
// record stays gone rather than come back as a transport nobody asked for.
void Validator::setTransportActualPort(uint32_t transportId, uint16_t port) {
  const auto found = transports.find(transportId);
  if (found == transports.end()) {
    return;
  }
  TransportRecord& transport = found->second;
  transport.actualPort = port;
  if (port != transport.requestedPort) {
    VELTO_LOG_INFO(<< "setTransportActualPort " << port << " vs:" << transport.requestedPort);
  }
}

// ---- Calls ----------------------------------------------------------------

void Validator::addCall(uint32_t callId, uint32_t accId, bool incoming) {
  CallRecord& call = calls[callId];
  // Clears whatever an earlier call with the same id left behind before the new values go in.
  call = CallRecord{};
  call.accId = accId;
  call.incoming = incoming;
  call.state = incoming ? kCallIncoming : kCallOutgoing;
}

// The new call is a dialog and a media stream of its own: what the old one
// reported, recorded, played or awaited is not carried over, or the new
// call's end would go unreported, its transfers refused and its recording
// taken as running.
void Validator::addRelatedCall(uint32_t origCallId, uint32_t newCallId) {
  // Works on a copy, so the original call keeps its own flags, player and transfer link.
  CallRecord copy = calls[origCallId];
  copy.state = kCallOutgoing;
  copy.relatedCallId = origCallId;
  copy.terminatedReported = false;
  copy.transferPending = false;
  copy.transferPartnerId = 0;
  copy.recording = false;
  copy.playerId = 0;
  copy.earlyMedia = false;
  calls[newCallId] = std::move(copy);
}

// The link is stored in both directions, so whichever call ends first can release the other. If
// either call is unknown, neither is marked.
void Validator::markAttendedTransfer(uint32_t fromCallId, uint32_t toCallId) {
  CallRecord* from = findCall(fromCallId);
  CallRecord* to = findCall(toCallId);
  if (from == nullptr || to == nullptr) {
    return;
  }
  from->transferPending = true;
  from->transferPartnerId = toCallId;
  to->transferPending = true;
  to->transferPartnerId = fromCallId;
}

// Also serves a transfer without a second call: transferPartnerId is then 0, no partner is found
// and only this call's flag is cleared.
void Validator::endTransfer(uint32_t callId) {
  CallRecord* call = findCall(callId);
  if (call == nullptr) {
    return;
  }
  call->transferPending = false;
  endPartnerTransfer(callId, *call);
}

void Validator::endPartnerTransfer(uint32_t callId, CallRecord& call) {
  CallRecord* partner = findCall(call.transferPartnerId);
  // The partner is released only if it still points back. If call 1 was linked to 2 and then 2 to
  // 3, ending call 1 leaves call 2 waiting for its transfer with 3. The caller's own
  // transferPending is not cleared here; endTransfer does that, and removeCall erases the record
  // anyway.
  if (partner != nullptr && partner->transferPartnerId == callId) {
    partner->transferPending = false;
    partner->transferPartnerId = 0;
  }
  call.transferPartnerId = 0;
}

CallRecord* Validator::findCall(uint32_t callId) {
  const auto found = calls.find(callId);
  return found != calls.end() ? &found->second : nullptr;
}

bool Validator::hasCall(uint32_t callId) const {
  return calls.count(callId) != 0;
}

bool Validator::hasCalls() const {
  return !calls.empty();
}

// For an unknown call the text is not moved from, so the caller's string stays intact.
void Validator::setCallSipMessage(uint32_t callId, std::string&& text) {
  if (CallRecord* call = findCall(callId)) {
    call->sipMessage = std::move(text);
  }
}

// A live call answers even when its text is empty: the result then points to an empty string, and
// the kept texts are not searched.
const std::string* Validator::findCallSipMessage(uint32_t callId) const {
  const auto call = calls.find(callId);
  if (call != calls.end()) {
    return &call->second.sipMessage;
  }
  const auto ended = endedCallTexts.find(callId);
  return ended != endedCallTexts.end() ? &ended->second : nullptr;
}

// Must run before removeCall, since it takes the text out of the live record. findCallSipMessage
// looks at that live record first, so the kept text is reached only once the call is removed. An
// empty text is not kept.
void Validator::keepEndedCallText(uint32_t callId) {
  CallRecord* call = findCall(callId);
  if (call != nullptr && !call->sipMessage.empty()) {
    endedCallTexts[callId] = std::move(call->sipMessage);
  }
}

// Nothing else in this class erases a kept text, so each one stays until this is called for its
// id.
void Validator::forgetEndedCallText(uint32_t callId) {
  endedCallTexts.erase(callId);
}

// A call that goes ends the attended transfer it takes part in: call control
// reports no outcome for a transfer whose other call is gone.
void Validator::removeCall(uint32_t callId) {
  // The partner is released before the erase because the link sits in the record that goes.
  // switchedCallId may keep naming the removed call; its users look it up in the map and treat a
  // missing call as none.
  if (CallRecord* call = findCall(callId)) {
    endPartnerTransfer(callId, *call);
  }
  calls.erase(callId);
}

bool Validator::has2CallsConnected() const {
  return connectedCalls(0) >= 2;
}

// With calls 1, 2 and 3 connected, the end of 3 leaves two and the conference goes on. With only 1
// and 2, the end of 2 leaves one and the answer is false. The ended call may still be in the map,
// which is why it is left out of the count.
bool Validator::conferenceOutlives(uint32_t endedCallId) const {
  return conferenceActive && connectedCalls(endedCallId) >= 2;
}

size_t Validator::connectedCalls(uint32_t ignoredCallId) const {
  return static_cast<size_t>(std::count_if(calls.begin(), calls.end(), [&](const auto& entry) {
    return entry.first != ignoredCallId &&
           (entry.second.state == kCallConnected || entry.second.state == kCallHeld);
  }));
}

// Walks from the highest id down, relying on the map's order. With 1 held, 2 and 3 connected and 4
// incoming, the end of 3 passes over 4 and returns 2.
uint32_t Validator::pickNextCall(uint32_t endedCallId) const {
  uint32_t lowest = 0;
  for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
    if (it->first == endedCallId) {
      continue;
    }
    if (it->second.state == kCallConnected) {
      return it->first;
    }
    // Overwritten at each step downwards, so after a full walk without a connected call it holds
    // the lowest id. It stays 0 when no other call exists.
    lowest = it->first;
  }
  return lowest;
}

// During a conference the answer is false for any call, even the one that switchedCallId still
// names.
bool Validator::isSwitchedTo(uint32_t callId) const {
  return !conferenceActive && switchedCallId == callId;
}

// Switching to one call always leaves conference mode, so a caller that wants the conference to go
// on must call setConferenceMode afterwards.
void Validator::setSwitchedCall(uint32_t callId) {
  switchedCallId = callId;
  conferenceActive = false;
}

// switchedCallId is kept, so updateTones and switchedCallConnected go on looking at the last
// switched call.
void Validator::setConferenceMode() {
  conferenceActive = true;
}

bool Validator::conferenceMode() const {
  return conferenceActive;
}

// A held call does not count here, unlike in connectedCalls.
bool Validator::switchedCallConnected() const {
  const auto found = calls.find(switchedCallId);
  return found != calls.end() && found->second.state == kCallConnected;
}

void Validator::stopCallPlayer(CallRecord& call, PlaybackControl& playback) const {
  if (call.playerId != 0) {
    playback.stopPlayback(call.playerId);
    // Cleared so that a second stop for the same call does nothing.
    call.playerId = 0;
  }
}

// ---- Tones ----------------------------------------------------------------

void Validator::updateTones(PlaybackControl& playback) {
  // All three start as false, so without a switched call the requests below stop whatever tone is
  // playing.
  bool dial = false;
  bool ring = false;
  bool wait = false;
  std::string ringText;
  const auto switched = calls.find(switchedCallId);
  if (switched != calls.end()) {
    const CallRecord& call = switched->second;
    // The local dial tone plays for a 180 or 183 only while the call has no early media; otherwise
    // it would sound over the audio already arriving.
    dial = call.state == kCallProceeding && !call.earlyMedia &&
           (call.lastStatusCode == kRingback || call.lastStatusCode == kSessionProgress);
    ring = call.state == kCallIncoming;
    // Sounds when a call other than the switched one is incoming. If the switched call is itself
    // still incoming, ring and wait are both wanted.
    wait = call.state != kCallOutgoing &&
           std::any_of(calls.begin(), calls.end(), [this](const auto& entry) {
             return entry.first != switchedCallId && entry.second.state == kCallIncoming;
           });
    ringText = accountRingTone(call.accId);
  }
  // The wanted state is passed on each time, changed or not, together with the address of the
  // stored player id, which tells whether that tone already plays.
  playback.playInternalTone(kToneDial, &dialTonePlayer, dial, std::string());
  playback.playInternalTone(kToneRing, &ringTonePlayer, ring, ringText);
  playback.playInternalTone(kToneWait, &waitTonePlayer, wait, std::string());
}

// Silences the tone without changing any call: the next updateTones asks for it again while the
// switched call is still incoming.
void Validator::stopRingtone(PlaybackControl& playback) {
  playback.playInternalTone(kToneRing, &ringTonePlayer, false, std::string());
}

int Validator::toneTypeByName(const std::string& name) {
  // The numbers of the media side's tone generator: DTMF digits first, then
  // the call-progress tones. Kept for the life of the process.
  static const std::unordered_map<std::string, int> kTones = {
      {"1", 0},     {"2", 1},         {"3", 2},     {"A", 3},       {"a", 3},          {"4", 4},
      {"5", 5},     {"6", 6},         {"B", 7},     {"b", 7},       {"7", 8},          {"8", 9},
      {"9", 10},    {"C", 11},        {"c", 11},    {"*", 12},      {"0", 13},         {"#", 14},
      {"D", 15},    {"d", 15},        {"busy", 17}, {"failed", 20}, {"backspace", 21}, {"wait", 22},
      {"held", 23}, {"fastbusy", 24},
  };
  // The match is exact: the letters A to D are listed in both cases, the named tones in lower case
  // only, so "Busy" gives kUnknownTone.
  const auto found = kTones.find(name);
  return found != kTones.end() ? found->second : kUnknownTone;
}

// ---- Renderers ------------------------------------------------------------

AppRendererAdapter* Validator::rendererAdapterFor(uint32_t callId) {
  // Creates an empty slot on first use, which is filled just below; later calls for the same id
  // get the same adapter. The caller must not delete it.
  std::unique_ptr<AppRendererAdapter>& adapter = rendererAdapters[callId];
  if (!adapter) {
    adapter = createRendererAdapter();
  }
  return adapter.get();
}

Validator::RendererAdapters Validator::takeRendererAdapters(uint32_t callId) {
  RendererAdapters taken;
  // Moves the map node with its adapter into the result. Nothing is destroyed, so pointers the
  // media side holds stay good until the caller drops the result.
  auto take = [this, &taken](uint32_t id) {
    const auto found = rendererAdapters.find(id);
    if (found != rendererAdapters.end()) {
      taken.insert(rendererAdapters.extract(found));
    }
  };
  take(callId);
  const bool otherCalls = std::any_of(
      calls.begin(), calls.end(), [callId](const auto& entry) { return entry.first != callId; });
  // The ending call was left out of the scan, so the answer is the same whether or not it has been
  // removed yet.
  if (!otherCalls) {
    take(0);
  }
  return taken;
}

bool Validator::rendererInUse(const IVeltoVideoRenderer* renderer) const {
  // Every adapter without a host renderer holds null; null is never "in use".
  if (renderer == nullptr) {
    return false;
  }
  return std::any_of(rendererAdapters.begin(), rendererAdapters.end(),
                     [renderer](const auto& entry) {
                       return entry.second && entry.second->appRenderer() == renderer;
                     });
}

// ---- Subscriptions --------------------------------------------------------

bool Validator::findSubscription(const SubscrData& subscr, uint32_t& subscrId) const {
  for (const auto& [id, subscription] : subscriptions) {
    // Account, target and event type must all agree: the same target may be subscribed once for
    // each event type. The target is the resolved text, so makeSubscriptionTarget has to run
    // first.
    if (subscription.accId == subscr.accountId && subscription.target == subscr.resolvedTarget &&
        subscription.eventType == subscr.eventType) {
      subscrId = id;
      return true;
    }
  }
  return false;
}

void Validator::addSubscription(uint32_t subscrId, SubscrData& subscr) {
  // Any lookup that needs the target or event type, such as findSubscription, has to come before
  // this move.
  subscriptions[subscrId] = SubscriptionRecord{subscr.accountId, std::move(subscr.resolvedTarget),
                                               std::move(subscr.eventType)};
}

bool Validator::hasSubscription(uint32_t subscrId) const {
  return subscriptions.count(subscrId) != 0;
}

// True only for the call that really removed the record, so a repeated report for the same id can
// be told from the first.
bool Validator::dropDestroyedSubscription(uint32_t subscrId) {
  return subscriptions.erase(subscrId) != 0;
}

bool Validator::accountHasSubscriptions(uint32_t accId) const {
  return std::any_of(subscriptions.begin(), subscriptions.end(),
                     [accId](const auto& entry) { return entry.second.accId == accId; });
}

// ---- Destinations ---------------------------------------------------------

ErrorCode Validator::makeDestination(const std::string& input, uint32_t& accId, std::string& target,
                                     resip::NameAddr& nameAddr, bool addTransportParam) const {
  if (input.empty()) {
    return VELTO_ERR_DEST_EMPTY;
  }
  DestinationParts parts;
  ErrorCode result = parseDestination(input, parts);
  if (result != VELTO_SUCCESS) {
    return result;
  }
  const AccountRecord* account = nullptr;
  // accId is written back here and keeps its new value even if a later step fails.
  result = resolveAccount(parts, accId, account);
  if (result != VELTO_SUCCESS) {
    return result;
  }
  // A typed scheme must be the account's own: "sip:" is refused for an account that uses "sips".
  if (!parts.scheme.empty() && parts.scheme != account->scheme) {
    return VELTO_ERR_DEST_SCHEME_MISMATCH;
  }
  // Needs the account found above and must precede the text building. With the server "pbx:5070",
  // both "100" and "100@pbx" then give "sip:100@pbx:5070", so the two spellings compare equal as
  // targets.
  takeServerPort(account->server, parts);
  target = buildTargetText(parts, account->server, account->scheme);
  try {
    // Parsed into a local first, so nameAddr is unchanged when the text is malformed; `target` has
    // already been written by then.
    resip::NameAddr parsed{resip::Data(target)};
    if (addTransportParam) {
      // Only the parsed address carries the parameter. The target text stays without it, so
      // comparing targets does not depend on addTransportParam.
      parsed.uri().param(resip::p_transport) = resip::Data(account->transportName);
    }
    nameAddr = parsed;
  } catch (const resip::ParseException&) {
    return VELTO_ERR_DEST_BAD_FORMAT;
  }
  return VELTO_SUCCESS;
}

ErrorCode Validator::resolveAccount(const DestinationParts& parts, uint32_t& accId,
                                    const AccountRecord*& account) const {
  // An account id given by the caller wins, even if the typed host belongs to another account's
  // server. With id 0 and no host, as for a bare extension, there is nothing to choose by and the
  // account counts as not found.
  if (accId == 0) {
    accId = parts.host.empty() ? 0 : findAccountByHost(parts.host, parts.port);
  }
  account = findAccountRecord(accId);
  return account != nullptr ? VELTO_SUCCESS : VELTO_ERR_ACCOUNT_NOT_FOUND;
}

std::string Validator::buildTargetText(const DestinationParts& parts,
                                       const std::string& defaultHost,
                                       const std::string& defaultScheme) {
  std::string text = parts.scheme.empty() ? defaultScheme : parts.scheme;
  text += ':';
  if (!parts.user.empty()) {
    text += parts.user + '@';
  }
  const std::string& host = parts.host.empty() ? defaultHost : parts.host;
  // A server given as "[v6]:port" is already bracketed.
  if (looksLikeIpv6(host) && host.front() != '[') {
    text += '[' + host + ']';
  } else {
    text += host;
  }
  if (!parts.port.empty()) {
    text += ':' + parts.port;
  }
  return text;
}

ErrorCode Validator::makeCallDestination(DestData& dest, resip::NameAddr& nameAddr,
                                         bool addTransportParam) const {
  return makeDestination(dest.extension, dest.accountId, dest.resolvedTarget, nameAddr,
                         addTransportParam);
}

// The resolvedTarget written here is what findSubscription compares and addSubscription stores.
ErrorCode Validator::makeSubscriptionTarget(SubscrData& subscr, resip::NameAddr& nameAddr,
                                            bool addTransportParam) const {
  return makeDestination(subscr.extension, subscr.accountId, subscr.resolvedTarget, nameAddr,
                         addTransportParam);
}

ErrorCode Validator::makeMessageDestination(MsgData& msg, resip::NameAddr& nameAddr,
                                            bool addTransportParam) const {
  return makeDestination(msg.extension, msg.accountId, msg.resolvedTarget, nameAddr,
                         addTransportParam);
}

// ---- Free helpers ---------------------------------------------------------

namespace {

template <typename Sequence>
void keepFirstOccurrences(Sequence& items) {
  // Searches the kept items for each new one, which is quadratic but keeps the order: "112321"
  // becomes "123".
  Sequence kept;
  for (const auto item : items) {
    if (std::find(kept.begin(), kept.end(), item) == kept.end()) {
      kept.push_back(item);
    }
  }
  items = std::move(kept);
}

}  // namespace

// Case matters: "aA" stays as it is.
void removeDuplicateChars(std::string& text) {
  keepFirstOccurrences(text);
}

void removeDuplicateChars(CodecList& ids) {
  keepFirstOccurrences(ids);
}

HoldState makeHoldState(bool local, bool remote) {
  // The two flags are joined as bits, so a call held by both sides gets both and one held by
  // neither gets 0.
  return static_cast<HoldState>((local ? VELTO_HOLD_LOCAL : 0) | (remote ? VELTO_HOLD_REMOTE : 0));
}

}  // namespace Velto
