#include "peer_transport.h"

#include <utility>

#include "log_dispatcher.h"
#include "rtp/ntp_time.h"

namespace libwebrtc {

std::unique_ptr<PeerTransport> PeerTransport::create(MediaTransportConfig config,
                                                     PeerTransportListener* listener,
                                                     size_t mline_index, std::string mid) {
  std::unique_ptr<PeerTransport> peer(
      new PeerTransport(listener, config.security, mline_index, std::move(mid)));
  peer->transport_ = MediaTransport::Create(std::move(config), peer.get());
  if (!peer->transport_) {
    return nullptr;
  }
  return peer;
}

PeerTransport::PeerTransport(PeerTransportListener* listener, MediaSecurity security,
                             size_t mline_index, std::string mid)
    : listener_(listener), security_(security), mline_index_(mline_index), mid_(std::move(mid)) {}

PeerTransport::~PeerTransport() {
  close();
}

void PeerTransport::attach(AudioChannel* channel) {
  MutexLock lock(mutex_);
  channel_ = channel;
}

void PeerTransport::release() {
  MutexLock lock(mutex_);
  holding_ = false;
  for (const HeldNotice& notice : held_) {
    if (notice.is_candidate) {
      listener_->onLocalCandidate(*this, notice.candidate);
    } else {
      listener_->onGatheringState(*this, notice.state);
    }
  }
  held_.clear();
}

void PeerTransport::hold() {
  MutexLock lock(mutex_);
  holding_ = true;
}

void PeerTransport::close() {
  if (transport_) {
    transport_->Close();
  }
}

bool PeerTransport::sendRtp(const uint8_t* data, size_t size) {
  return transport_->SendRtp(data, size);
}

bool PeerTransport::sendRtcp(const uint8_t* data, size_t size) {
  return transport_->SendRtcp(data, size);
}

void PeerTransport::OnRtpPacket(const uint8_t* data, size_t size) {
  MutexLock lock(mutex_);
  if (channel_ != nullptr) {
    channel_->deliverRtp(data, size, steadyMicros());
  }
}

void PeerTransport::OnRtcpPacket(const uint8_t* data, size_t size) {
  MutexLock lock(mutex_);
  if (channel_ != nullptr) {
    channel_->deliverRtcp(data, size, steadyMicros());
  }
}

void PeerTransport::OnLocalCandidate(const std::string& candidate) {
  MutexLock lock(mutex_);
  if (holding_) {
    held_.push_back({true, candidate, RTCIceGatheringState::kNew});
    return;
  }
  listener_->onLocalCandidate(*this, candidate);
}

void PeerTransport::OnGatheringState(RTCIceGatheringState state) {
  MutexLock lock(mutex_);
  if (holding_) {
    held_.push_back({false, std::string(), state});
    return;
  }
  listener_->onGatheringState(*this, state);
}

void PeerTransport::OnIceConnectionState(RTCIceConnectionState state) {
  listener_->onIceConnectionState(*this, state);
}

void PeerTransport::OnSelectedPairChanged(int component, const std::string& local,
                                          const std::string& remote) {
  listener_->onSelectedPair(*this, component, local, remote);
}

void PeerTransport::OnWritable() {
  logLine(RTCLoggingSeverity::kVerbose, "Transport of mid " + mid_ + " is writable");
}

void PeerTransport::OnSecurityFailed(const std::string& reason) {
  listener_->onSecurityFailed(*this, reason);
}

}  // namespace libwebrtc
