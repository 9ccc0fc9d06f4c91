#ifndef LIBWEBRTC_SRC_PEER_TRANSPORT_H_
#define LIBWEBRTC_SRC_PEER_TRANSPORT_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/mutex.h"
#include "media/audio_channel.h"
#include "media_transport.h"

namespace libwebrtc {

class PeerTransport;

// What a peer connection hears from its transports, on the network thread.
class PeerTransportListener {
 public:
  virtual void onLocalCandidate(PeerTransport& transport, const std::string& candidate) = 0;
  virtual void onGatheringState(PeerTransport& transport, RTCIceGatheringState state) = 0;
  virtual void onIceConnectionState(PeerTransport& transport, RTCIceConnectionState state) = 0;
  virtual void onSelectedPair(PeerTransport& transport, int component, const std::string& local,
                              const std::string& remote) = 0;
  virtual void onSecurityFailed(PeerTransport& transport, const std::string& reason) = 0;

 protected:
  ~PeerTransportListener() = default;
};

// Where the packets of one m-line riding on a transport go, on the
// network thread.
struct MediaRoute {
  using Deliver = std::function<void(const uint8_t* data, size_t size, int64_t arrival_us)>;
  std::vector<int> payload_types;  // those the m-line receives
  Deliver rtp;
  Deliver rtcp;
};

// One media transport of a peer connection, for the m-line it was made for
// and those bundled onto it. Hands each RTP packet it receives to the
// channel of one m-line (RFC 8843 9.2: by the SSRC once known, else by the
// payload type, which binds the SSRC) and each RTCP packet to all, and
// sends their packets; holds back the candidate and gathering notices of a
// new round of gathering until the local description that announces it
// is set.
class PeerTransport : public MediaTransport::Observer, public RtpPacketSink {
 public:
  // Null when the transport cannot be made. `listener` outlives close().
  static std::unique_ptr<PeerTransport> create(MediaTransportConfig config,
                                               PeerTransportListener* listener, size_t mline_index,
                                               std::string mid);
  ~PeerTransport();

  MediaTransport& transport() { return *transport_; }
  MediaSecurity security() const { return security_; }
  size_t mlineIndex() const { return mline_index_; }
  const std::string& mid() const { return mid_; }

  // Routes the packets of m-line `mid` (replacing its route); unroute()
  // and unrouteAll() stop them. When each returns no packet is being
  // handed to a route it removed.
  void route(const std::string& mid, MediaRoute route);
  void unroute(const std::string& mid);
  void unrouteAll();
  // Notices held since the last release() now go out, and later ones at once.
  void release();
  // Notices are held again (an ICE restart before its offer is set).
  void hold();
  // Stops the transport: no notice runs after it returns.
  void close();

  // RtpPacketSink, on the worker thread.
  bool sendRtp(const uint8_t* data, size_t size) override;
  bool sendRtcp(const uint8_t* data, size_t size) override;

 private:
  PeerTransport(PeerTransportListener* listener, MediaSecurity security, size_t mline_index,
                std::string mid);

  // MediaTransport::Observer, on the network thread.
  void OnRtpPacket(const uint8_t* data, size_t size) override;
  void OnRtcpPacket(const uint8_t* data, size_t size) override;
  void OnLocalCandidate(const std::string& candidate) override;
  void OnGatheringState(RTCIceGatheringState state) override;
  void OnIceConnectionState(RTCIceConnectionState state) override;
  void OnSelectedPairChanged(int component, const std::string& local,
                             const std::string& remote) override;
  void OnWritable() override;
  void OnSecurityFailed(const std::string& reason) override;

  struct HeldNotice {
    bool is_candidate;
    std::string candidate;
    RTCIceGatheringState state;
  };

  PeerTransportListener* const listener_;  // not owned
  const MediaSecurity security_;
  const size_t mline_index_;
  const std::string mid_;
  std::unique_ptr<MediaTransport> transport_;

  // The route of an RTP packet, null for none.
  const MediaRoute* routeOf(const uint8_t* data, size_t size) WEBRTC_REQUIRES(mutex_);

  Mutex mutex_;
  std::map<std::string, MediaRoute> routes_ WEBRTC_GUARDED_BY(mutex_);  // by mid
  std::map<uint32_t, std::string> ssrc_mids_ WEBRTC_GUARDED_BY(mutex_);
  bool holding_ WEBRTC_GUARDED_BY(mutex_) = true;
  std::vector<HeldNotice> held_ WEBRTC_GUARDED_BY(mutex_);
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_PEER_TRANSPORT_H_
