#include "recon/ConversationProfile.hxx"

#include "stack/SipMessage.hxx"

namespace recon {

namespace {

const resip::ExtensionParameter answerAfterParam("answer-after");
const resip::ExtensionParameter requiredParam("required");
const resip::Data kAuto("Auto");

bool hasAnswerAfterZero(const resip::SipMessage& invite) {
  for (const resip::NameAddr& info : invite.header(resip::h_CallInfos)) {
    if (info.exists(answerAfterParam) && info.param(answerAfterParam) == "0") {
      return true;
    }
  }
  return false;
}

}  // namespace

ConversationProfile::ConversationProfile(std::shared_ptr<resip::Profile> baseProfile)
    : resip::UserProfile(std::move(baseProfile)) {}

ConversationProfile::~ConversationProfile() = default;

void ConversationProfile::setUpgradeToVideoMode(uint8_t mode) {
  mUpgradeToVideoMode = (mode == 0 || mode == 2 || mode == 3) ? mode : 1;
}

void ConversationProfile::setSecureMediaMode(uint8_t mode) {
  mSecureMediaMode = (mode == Sdes || mode == Dtls) ? int32_t(mode) : int32_t(NoSecureMedia);
}

// The header values are case-sensitive: "auto" is not "Auto" (RFC 5373
// tokens as the peers of this system send them).
bool ConversationProfile::shouldAutoAnswer(const resip::SipMessage& invite, bool* required) const {
  bool isRequired = false;
  bool autoAnswer = false;
  if (invite.exists(resip::h_PrivAnswerMode) &&
      invite.header(resip::h_PrivAnswerMode).value() == kAuto) {
    autoAnswer = allowPriorityAutoAnswer;
    isRequired = invite.header(resip::h_PrivAnswerMode).exists(requiredParam);
  } else if (invite.exists(resip::h_AnswerMode) &&
             invite.header(resip::h_AnswerMode).value() == kAuto) {
    autoAnswer = allowAutoAnswer;
    isRequired = invite.header(resip::h_AnswerMode).exists(requiredParam);
  } else if (allowAutoAnswer && invite.exists(resip::h_CallInfos)) {
    autoAnswer = hasAnswerAfterZero(invite);
  }
  if (required != nullptr) {
    *required = isRequired;
  }
  return autoAnswer;
}

}  // namespace recon
