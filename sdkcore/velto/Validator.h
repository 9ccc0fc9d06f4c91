#ifndef VELTO_VALIDATOR_H
#define VELTO_VALIDATOR_H

// The registry: the module's own book of the accounts, transports, calls,
// subscriptions and renderer adapters it asked for and of what the SIP side
// reported about them, plus the call the audio follows and the internal tones
// that play. It also holds the argument checks behind the account and
// destination error codes. It keeps no SIP state: module operations write it
// as they issue requests, the event reactions as results arrive.
//
// Threads: no lock of its own. Every caller holds the module mutex (host
// threads for the operations and state queries, the callback thread for the
// reactions); one registry exists per initialise.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "velto/AccData.h"
#include "velto/DestData.h"
#include "velto/DestinationText.h"
#include "velto/ErrorCode.h"
#include "velto/MsgData.h"
#include "velto/PlaybackControl.h"
#include "velto/RegistryRecords.h"
#include "velto/SubscrData.h"

namespace resip {
class NameAddr;
}

namespace Velto {

class AppRendererAdapter;
class IVeltoVideoRenderer;

class Validator {
 public:
  // Wall-clock milliseconds; replaceable so the register pacing can be tested.
  using WallClockMs = uint64_t (*)();
  // Number of Call_PlayTone for a name that the tone table lacks.
  static constexpr int kUnknownTone = 26;

  explicit Validator(WallClockMs wallClockMs = stackWallClockMs);
  ~Validator();

  Validator(const Validator&) = delete;
  Validator& operator=(const Validator&) = delete;

  // Accounts.
  // The account checks, first failure returned; may raise a short expiry to
  // 60. On -1021 accId names the account with the same server and extension.
  ErrorCode checkAccount(AccData& acc, uint32_t& accId);
  bool findAccount(const AccData& acc, uint32_t& accId) const;
  void addAccount(const AccData& acc, uint32_t accId, uint32_t transportId);
  bool hasAccount(uint32_t accId) const;
  // Removes the account and, when asked, the transport it uses.
  bool removeAccount(uint32_t accId, bool removeTransport);
  // -1022 with state 3 for an unknown account.
  ErrorCode getRegState(uint32_t accId, RegState& state) const;
  void setRegState(uint32_t accId, RegState state);
  // Records a register request now. Returns true (skip) when the previous one
  // is less than a second old, or when the account is unknown.
  bool markRegisterTime(uint32_t accId, bool& exists);
  // The stored server and extension (which never change) into the record.
  void getAccountSettings(uint32_t accId, AccData& acc) const;
  // A path naming no file is stored as empty.
  void setAccountRingTone(uint32_t accId, const std::string& path);
  std::string accountRingTone(uint32_t accId) const;
  bool verifiesIncomingCalls(uint32_t accId) const;
  void setVerifiesIncomingCalls(uint32_t accId, bool verifies);
  // True for an unknown account or one whose upgrade-to-video mode is 1.
  bool upgradeMutesCamera(uint32_t accId) const;
  void setUpgradeToVideoMode(uint32_t accId, uint8_t mode);
  bool accountHasCalls(uint32_t accId) const;
  bool hasSeveralUdpAccounts() const;
  bool isUdpAccount(uint32_t accId) const;
  // The account whose server names the same host as `server` (host[:port]),
  // 0 for none. Where both name a port it must be the same; an account with
  // the very same host and port comes first, then the first in id order.
  uint32_t findAccountByServer(const std::string& server) const;
  static std::string schemeName(const AccData& acc);
  static std::string transportName(const AccData& acc);

  // Transports.
  void addTransport(uint32_t transportId, uint8_t protocol, uint16_t port);
  bool findUdpTransport(uint32_t& transportId) const;
  // Moves a non-zero port past every port that a transport of the same
  // protocol asked for or holds. A port with no free one above it becomes 0
  // (the account set-up then chooses one).
  void adjustPort(uint8_t protocol, uint16_t& port) const;
  void setTransportActualPort(uint32_t transportId, uint16_t port);

  // Calls.
  void addCall(uint32_t callId, uint32_t accId, bool incoming);
  // The new call of a redirect: a copy of origCallId's record in state 0,
  // related to it, with nothing reported, pending, recorded or played yet.
  void addRelatedCall(uint32_t origCallId, uint32_t newCallId);
  // Both calls await the outcome of the attended transfer of fromCallId to
  // toCallId.
  void markAttendedTransfer(uint32_t fromCallId, uint32_t toCallId);
  // The transfer of callId ended (whatever its outcome): it and the other
  // call of an attended transfer await nothing more.
  void endTransfer(uint32_t callId);
  // Null for an unknown call. Valid until the call is removed.
  CallRecord* findCall(uint32_t callId);
  bool hasCall(uint32_t callId) const;
  bool hasCalls() const;
  void setCallSipMessage(uint32_t callId, std::string&& text);
  // The live call's text, else the ended call's, else null. Valid until the
  // registry changes.
  const std::string* findCallSipMessage(uint32_t callId) const;
  void keepEndedCallText(uint32_t callId);
  void forgetEndedCallText(uint32_t callId);
  // Also ends the attended transfer the call takes part in. The renderer
  // adapters go with takeRendererAdapters first.
  void removeCall(uint32_t callId);
  bool has2CallsConnected() const;
  // Whether a conference is on and two of its calls, endedCallId apart, are
  // still connected or held.
  bool conferenceOutlives(uint32_t endedCallId) const;
  // The call the audio should follow once endedCallId is gone: the connected
  // one with the highest id, else the lowest other id, else 0.
  uint32_t pickNextCall(uint32_t endedCallId) const;
  bool isSwitchedTo(uint32_t callId) const;
  void setSwitchedCall(uint32_t callId);
  void setConferenceMode();
  bool conferenceMode() const;
  bool switchedCallConnected() const;
  void stopCallPlayer(CallRecord& call, PlaybackControl& playback) const;

  // Tones.
  // Starts and stops the dial, ring and wait tones for the switched call.
  void updateTones(PlaybackControl& playback);
  void stopRingtone(PlaybackControl& playback);
  // kUnknownTone for a name outside the table.
  static int toneTypeByName(const std::string& name);

  // Renderers. The registry owns the adapters.
  AppRendererAdapter* rendererAdapterFor(uint32_t callId);
  // Whether any adapter, the call's own included, holds this host renderer.
  bool rendererInUse(const IVeltoVideoRenderer* renderer) const;
  // The adapters that go with the call, by call id: its own, and the
  // preview's (0) when no other call is left. The media side may still hold
  // them: the caller detaches them before they are deleted.
  using RendererAdapters = std::map<uint32_t, std::unique_ptr<AppRendererAdapter>>;
  RendererAdapters takeRendererAdapters(uint32_t callId);

  // Subscriptions.
  bool findSubscription(const SubscrData& subscr, uint32_t& subscrId) const;
  // Moves the target and event type out of the record.
  void addSubscription(uint32_t subscrId, SubscrData& subscr);
  bool hasSubscription(uint32_t subscrId) const;
  bool dropDestroyedSubscription(uint32_t subscrId);
  bool accountHasSubscriptions(uint32_t accId) const;

  // Destinations. Each resolves the text against an account (accId 0: the
  // account whose server is the text's host, written back), writes the
  // target text and the parsed address, and returns -1030 to -1034 or -1022.
  ErrorCode makeDestination(const std::string& input, uint32_t& accId, std::string& target,
                            resip::NameAddr& nameAddr, bool addTransportParam) const;
  ErrorCode makeCallDestination(DestData& dest, resip::NameAddr& nameAddr,
                                bool addTransportParam) const;
  ErrorCode makeSubscriptionTarget(SubscrData& subscr, resip::NameAddr& nameAddr,
                                   bool addTransportParam) const;
  ErrorCode makeMessageDestination(MsgData& msg, resip::NameAddr& nameAddr,
                                   bool addTransportParam) const;
  // scheme:[user@]host[:port], the defaults filling what the parts lack; an
  // IPv6 host is bracketed once.
  static std::string buildTargetText(const DestinationParts& parts, const std::string& defaultHost,
                                     const std::string& defaultScheme);

 private:
  static uint64_t stackWallClockMs();
  // Calls connected or held, leaving out ignoredCallId.
  size_t connectedCalls(uint32_t ignoredCallId) const;

  AccountRecord* findAccountRecord(uint32_t accId);
  const AccountRecord* findAccountRecord(uint32_t accId) const;
  // Clears the pending transfer of call's attended-transfer partner and
  // unlinks the two.
  void endPartnerTransfer(uint32_t callId, CallRecord& call);
  uint32_t findAccountByHost(const std::string& host, const std::string& port) const;
  bool portTaken(uint8_t protocol, uint16_t port) const;
  ErrorCode resolveAccount(const DestinationParts& parts, uint32_t& accId,
                           const AccountRecord*& account) const;

  WallClockMs wallClockMs;
  std::map<uint32_t, AccountRecord> accounts;
  std::map<uint32_t, CallRecord> calls;
  std::map<uint32_t, std::string> endedCallTexts;
  // Key 0 is the local camera preview.
  RendererAdapters rendererAdapters;
  std::map<uint32_t, SubscriptionRecord> subscriptions;
  std::map<uint32_t, TransportRecord> transports;
  uint32_t switchedCallId = 0;  // the call the audio follows, 0 for none
  bool conferenceActive = false;
  // Player ids of the internal tones, 0 while silent; call control writes them.
  uint32_t dialTonePlayer = 0;
  uint32_t ringTonePlayer = 0;
  uint32_t waitTonePlayer = 0;
};

// Keeps the first occurrence of every character (codec ids) and drops repeats.
void removeDuplicateChars(std::string& text);
void removeDuplicateChars(CodecList& ids);

HoldState makeHoldState(bool local, bool remote);

}  // namespace Velto

#endif
