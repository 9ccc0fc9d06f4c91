#ifndef LIBWEBRTC_SRC_PEERCONNECTION_FACTORY_IMPL_H_
#define LIBWEBRTC_SRC_PEERCONNECTION_FACTORY_IMPL_H_

#include <memory>
#include <string>
#include <vector>

#include "audio_device_impl.h"
#include "audio_player_impl.h"
#include "base/mutex.h"
#include "base/task_queue.h"
#include "dtls_certificate.h"
#include "network_thread.h"
#include "rtc_factory_configuration.h"
#include "rtc_peerconnection_factory.h"
#include "video_device_impl.h"

namespace libwebrtc {

// Owns the engines: the audio devices and the audio engine's worker thread
// (players, mixer, media of every call), which plays and captures through
// the devices' sound card and so is stopped before they go. The signalling thread (peer-connection
// notices and completions) is the library's, which LibWebRTC::Terminate joins, so connections still
// open after this factory's Terminate go on answering.
class PeerConnectionFactoryImpl : public RTCPeerConnectionFactory {
 public:
  PeerConnectionFactoryImpl(const RTCFactoryConfiguration& configuration,
                            std::shared_ptr<TaskQueue> signaling_thread);
  ~PeerConnectionFactoryImpl() override;

  bool Initialize(RTCMediaType kind) override;
  bool Terminate() override;
  scoped_refptr<RTCAudioPlayer> GetAudioPlayer() override;
  scoped_refptr<RTCAudioDevice> GetAudioDevice() override;
  scoped_refptr<RTCVideoDevice> GetVideoDevice() override;
  void GetSupportedH264Parameters(string& profile_level_ids, string& packetization_mode) override;
  void GetAudioLevels(int& microphone_level, int& speaker_level) override;
  scoped_refptr<RTCPeerConnection> Create(const RTCConfiguration& configuration,
                                          scoped_refptr<RTCMediaConstraints> constraints) override;
  scoped_refptr<RTCAudioSource> CreateAudioSource(int channels, int processing) override;
  scoped_refptr<RTCAudioTrack> CreateAudioTrack(scoped_refptr<RTCAudioSource> source,
                                                const string& track_id) override;
  scoped_refptr<RTCVideoSource> CreateVideoSource(scoped_refptr<RTCVideoCapturer> capturer,
                                                  const string& label) override;
  scoped_refptr<RTCVideoTrack> CreateVideoTrack(scoped_refptr<RTCVideoSource> source,
                                                const string& track_id) override;
  bool SetCodecPreferences(scoped_refptr<RTCRtpTransceiver> transceiver, const string& codec_ids,
                           RTCMediaType kind) override;

 private:
  scoped_refptr<AudioPlayerImpl> currentAudioPlayer() WEBRTC_EXCLUDES(mutex_);
  void startAudioEngine() WEBRTC_REQUIRES(mutex_);
  void startVideoEngine() WEBRTC_REQUIRES(mutex_);

  const RTCFactoryConfiguration configuration_;
  Mutex mutex_;
  const std::shared_ptr<TaskQueue> signaling_thread_;
  // The media sockets' thread and the DTLS certificate of every connection.
  std::shared_ptr<NetworkThread> network_thread_ WEBRTC_GUARDED_BY(mutex_);
  std::shared_ptr<const DtlsCertificate> certificate_ WEBRTC_GUARDED_BY(mutex_);
  const std::vector<std::string> local_addresses_;
  scoped_refptr<AudioPlayerImpl> audio_player_ WEBRTC_GUARDED_BY(mutex_);
  scoped_refptr<AudioDeviceImpl> audio_device_ WEBRTC_GUARDED_BY(mutex_);
  scoped_refptr<VideoDeviceImpl> video_device_ WEBRTC_GUARDED_BY(mutex_);
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_PEERCONNECTION_FACTORY_IMPL_H_
