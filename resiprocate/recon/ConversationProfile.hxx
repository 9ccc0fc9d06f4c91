#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dum/UserProfile.hxx"
#include "stack/Tuple.hxx"

namespace resip {
class SipMessage;
}

namespace recon {

// The profile of one account: the stack's user profile (identity,
// credentials, outbound proxy, registration time, keep-alive, extra REGISTER
// headers and Contact parameters) plus what the account's calls read (media
// and security settings) and the account's transport.
//
// Threads: filled on the host thread before the user agent takes it; from
// then on read and written on the SIP processing thread only. Always held
// through a shared pointer, on the master profile as base.
class ConversationProfile : public resip::UserProfile {
 public:
  // Secure media: 0 none, 1 SDES-SRTP, 2 DTLS-SRTP.
  enum SecureMediaMode : int32_t { NoSecureMedia = 0, Sdes = 1, Dtls = 2 };
  // Codec ids of the public settings interface, most preferred first.
  using CodecList = std::vector<uint8_t>;

  explicit ConversationProfile(std::shared_ptr<resip::Profile> baseProfile);
  ~ConversationProfile() override;

  uint32_t accId() const { return mAccId; }
  void setAccId(uint32_t accId) { mAccId = accId; }

  // Any value but 0, 2 and 3 stores 1.
  void setUpgradeToVideoMode(uint8_t mode);
  int32_t upgradeToVideoMode() const { return mUpgradeToVideoMode; }
  // Any value but 1 and 2 stores 0 (none).
  void setSecureMediaMode(uint8_t mode);
  int32_t secureMediaMode() const { return mSecureMediaMode; }
  bool isSecureMediaEnabled() const { return mSecureMediaMode != NoSecureMedia; }
  bool isSecureMediaSdes() const { return mSecureMediaMode == Sdes; }
  bool isSecureMediaDtls() const { return mSecureMediaMode == Dtls; }

  // Whether an incoming INVITE asks to be answered at once and this account
  // allows it: Priv-Answer-Mode "Auto" by the priority switch, else
  // Answer-Mode "Auto" or a Call-Info answer-after=0 by the plain switch.
  // required (may be null) tells whether the deciding header carried
  // "required".
  bool shouldAutoAnswer(const resip::SipMessage& invite, bool* required = nullptr) const;

  // Settings the account's calls read; plain fields, written when the
  // account is added or updated.
  bool allowAutoAnswer = false;
  bool allowPriorityAutoAnswer = false;
  bool challengeAutoAnswerRequests = false;
  bool challengeOutOfDialogRefer = false;
  bool inviteWithoutOffer = false;
  bool rtcpMuxEnabled = true;
  std::string stunServer;
  std::string turnServer;
  std::string turnUser;
  std::string turnPassword;
  bool iceEnabled = false;
  bool avpfEnabled = false;
  CodecList audioCodecs;
  CodecList videoCodecs;

  // Written by the user agent.
  // The local address through which the account's transport reaches its
  // server, once determined.
  std::string preferredLocalIp;
  // After a successful registration the Contact is rewritten from the Via's
  // received and rport parameters of the answer.
  bool rewriteContactIp = false;
  // Set on a registration success, cleared on a failure.
  bool registered = true;

  // The account's transport: its record id, also the stack's key.
  resip::TransportKey transportId = 0;
  bool udpTransport = false;
  bool tlsTransport = false;

 private:
  uint32_t mAccId = 0;
  int32_t mUpgradeToVideoMode = 1;
  int32_t mSecureMediaMode = NoSecureMedia;
};

}  // namespace recon
