/*
 * Sorts the packets arriving on one media transport to the m-lines that share it, and passes the
 * transport's events on to the peer connection. Routes, SSRC bindings and held notices share
 * mutex_, which stays locked while a packet or a candidate is handed over; that is how unroute()
 * can promise that no packet is still inside a removed route. A new transport starts out holding
 * its candidate and gathering notices, so release() must be called before the listener hears of
 * them.
 */
#include "peer_transport.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "log_dispatcher.h"
#include "rtp/ntp_time.h"

namespace libwebrtc {

namespace {

constexpr size_t kRtpFixedHeaderBytes = 12;
constexpr size_t kMaxBoundSources = 64;

}  // namespace

std::unique_ptr<PeerTransport> PeerTransport::create(MediaTransportConfig config,
                                                     PeerTransportListener* listener,
                                                     size_t mline_index, std::string mid) {
  std::unique_ptr<PeerTransport> peer(
      new PeerTransport(listener, config.security, mline_index, std::move(mid)));
  // The object is built before its transport because it is the observer the transport reports to.
  // If Create fails, the object is destroyed again and close() finds no transport to stop.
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

void PeerTransport::route(const std::string& mid, MediaRoute route) {
  MutexLock lock(mutex_);
  routes_[mid] = std::move(route);
}

void PeerTransport::unroute(const std::string& mid) {
  MutexLock lock(mutex_);
  routes_.erase(mid);
  // SSRCs bound to this mid go with the route, so that a later packet from such a source is sorted
  // afresh by its payload type.
  for (auto it = ssrc_mids_.begin(); it != ssrc_mids_.end();) {
    it = it->second == mid ? ssrc_mids_.erase(it) : std::next(it);
  }
}

void PeerTransport::unrouteAll() {
  MutexLock lock(mutex_);
  routes_.clear();
  ssrc_mids_.clear();
}

const MediaRoute* PeerTransport::routeOf(const uint8_t* data, size_t size) {
  if (routes_.size() == 1) {
    return &routes_.begin()->second;  // alone on its transport: the channel sorts its packets
  }
  if (size < kRtpFixedHeaderBytes) {
    return nullptr;
  }
  // The SSRC is bytes 8 to 11, big-endian: 12 34 56 78 gives 0x12345678. The first byte is cast
  // before the shift because a value of 0x80 or more would overflow a signed int.
  const uint32_t ssrc =
      (static_cast<uint32_t>(data[8]) << 24) | (data[9] << 16) | (data[10] << 8) | data[11];
  auto bound = ssrc_mids_.find(ssrc);
  if (bound != ssrc_mids_.end()) {
    auto found = routes_.find(bound->second);
    return found != routes_.end() ? &found->second : nullptr;
  }
  // Masks off the marker bit: a second byte of 0xEF is payload type 111 with the marker set.
  const int payload_type = data[1] & 0x7f;
  for (const auto& entry : routes_) {
    const auto& types = entry.second.payload_types;
    if (std::find(types.begin(), types.end(), payload_type) != types.end()) {
      // A peer sending from ever new sources cannot grow the table unbounded.
      if (ssrc_mids_.size() >= kMaxBoundSources) {
        ssrc_mids_.clear();
      }
      ssrc_mids_.emplace(ssrc, entry.first);
      return &entry.second;
    }
  }
  return nullptr;
}

void PeerTransport::release() {
  MutexLock lock(mutex_);
  holding_ = false;
  // Held notices go out in arrival order while mutex_ is still locked, so a new one from the
  // network thread cannot overtake them. The listener must therefore not call back into a method
  // here that takes the lock.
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
  if (const MediaRoute* route = routeOf(data, size)) {
    route->rtp(data, size, steadyMicros());
  }
}

void PeerTransport::OnRtcpPacket(const uint8_t* data, size_t size) {
  MutexLock lock(mutex_);
  // Each channel takes from a compound what is about its own sources.
  const int64_t now_us = steadyMicros();
  for (const auto& entry : routes_) {
    entry.second.rtcp(data, size, now_us);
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
