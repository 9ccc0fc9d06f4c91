#include "secure_channel.h"

namespace libwebrtc {

SecureChannel::SecureChannel(MediaSecurity security, Link* link)
    : security_(security), link_(link) {}

SecureChannel::~SecureChannel() = default;

bool SecureChannel::acceptable(MediaSecurity security, const MediaTransportRemote& /*remote*/) {
  return security == MediaSecurity::kNone;
}

void SecureChannel::configure(const MediaTransportRemote& /*remote*/) {}

void SecureChannel::onDtlsRecord(int /*component*/, const uint8_t* /*data*/, size_t /*size*/) {
  dtls_failures_.fetch_add(1, std::memory_order_relaxed);
}

void SecureChannel::onPathSelected() {
  if (security_ == MediaSecurity::kNone && !ready()) {
    becomeReady();
  }
}

bool SecureChannel::protect(std::vector<uint8_t>& /*packet*/, bool /*rtcp*/) {
  return ready();
}

bool SecureChannel::unprotect(uint8_t* /*data*/, size_t& /*size*/, bool /*rtcp*/) {
  return ready();
}

std::string SecureChannel::stateName() const {
  return ready() ? "connected" : "new";
}

std::string SecureChannel::cipherName() const {
  return {};
}

void SecureChannel::becomeReady() {
  ready_.store(true, std::memory_order_release);
  link_->onSecureChannelReady();
}

}  // namespace libwebrtc
