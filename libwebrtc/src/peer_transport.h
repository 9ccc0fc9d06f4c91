#ifndef LIBWEBRTC_SRC_PEER_TRANSPORT_H_
#define LIBWEBRTC_SRC_PEER_TRANSPORT_H_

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

// One media transport of a peer connection, for the m-line it was made for
// and those bundled onto it. Hands the packets it receives to the audio
// channel riding on it and sends that channel's packets; holds back the
// candidate and gathering notices of a new round of gathering until the
// local description that announces it is set.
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

  // The channel whose packets go over this transport (null: none). When it
  // returns no packet is being handed to the previous one.
  void attach(AudioChannel* channel);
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

  Mutex mutex_;
  AudioChannel* channel_ WEBRTC_GUARDED_BY(mutex_) = nullptr;  // not owned
  bool holding_ WEBRTC_GUARDED_BY(mutex_) = true;
  std::vector<HeldNotice> held_ WEBRTC_GUARDED_BY(mutex_);
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_PEER_TRANSPORT_H_
