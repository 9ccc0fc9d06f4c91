#ifndef LIBWEBRTC_RTC_PEERCONNECTION_FACTORY_H_
#define LIBWEBRTC_RTC_PEERCONNECTION_FACTORY_H_

#include "rtc_audio_device.h"
#include "rtc_audio_player.h"
#include "rtc_audio_source.h"
#include "rtc_audio_track.h"
#include "rtc_media_constraints.h"
#include "rtc_peerconnection.h"
#include "rtc_ref_count.h"
#include "rtc_rtp_transceiver.h"
#include "rtc_scoped_refptr.h"
#include "rtc_types.h"
#include "rtc_video_capturer.h"
#include "rtc_video_device.h"
#include "rtc_video_source.h"
#include "rtc_video_track.h"

namespace libwebrtc {

// Makes peer connections and media objects and owns the engines they share:
// the audio engine (devices, players, mixer) and the video engine (cameras).
// Thread-safe.
class RTCPeerConnectionFactory : public RefCountInterface {
 public:
  // Starts the engine of one media kind (kAudio, then kVideo). Each kind is
  // started once; a second call for it returns true and does nothing.
  virtual bool Initialize(RTCMediaType kind) = 0;
  // Stops both engines: their objects refuse further work and are released
  // by the factory. Peer connections already made stay usable until closed.
  virtual bool Terminate() = 0;

  // The engine objects; null before the matching Initialize and after Terminate.
  virtual scoped_refptr<RTCAudioPlayer> GetAudioPlayer() = 0;
  virtual scoped_refptr<RTCAudioDevice> GetAudioDevice() = 0;
  virtual scoped_refptr<RTCVideoDevice> GetVideoDevice() = 0;

  // The H264 profile-level-id values the video engine can code (six hex
  // characters each, comma-separated) and its packetization mode ("1").
  virtual void GetSupportedH264Parameters(string& profile_level_ids,
                                          string& packetization_mode) = 0;
  // The current microphone and speaker levels, 0 to 32767 (the highest
  // absolute sample of the last 100 ms), when the factory was configured
  // with audio_level_metering; otherwise both 0. Both are 0 while the
  // microphone, or the engine, is idle.
  virtual void GetAudioLevels(int& microphone_level, int& speaker_level) = 0;

  // Null unless the audio engine is running.
  virtual scoped_refptr<RTCPeerConnection> Create(
      const RTCConfiguration& configuration, scoped_refptr<RTCMediaConstraints> constraints) = 0;

  // channels: 1 mono, 2 stereo; processing: 1 runs echo cancellation (of
  // what the speaker played), noise suppression and gain control on the
  // microphone audio that calls sending this source's tracks take, 0 none.
  virtual scoped_refptr<RTCAudioSource> CreateAudioSource(int channels, int processing) = 0;
  virtual scoped_refptr<RTCAudioTrack> CreateAudioTrack(scoped_refptr<RTCAudioSource> source,
                                                        const string& track_id) = 0;
  virtual scoped_refptr<RTCVideoSource> CreateVideoSource(scoped_refptr<RTCVideoCapturer> capturer,
                                                          const string& label) = 0;
  virtual scoped_refptr<RTCVideoTrack> CreateVideoTrack(scoped_refptr<RTCVideoSource> source,
                                                        const string& track_id) = 0;

  // Orders the transceiver's codecs after `codec_ids`, one letter per codec
  // (A opus, B/C ISAC, D G722, E ILBC, F PCMU, G PCMA, H telephone-event,
  // I CN, J G729; P H264, Q VP8, R VP9, S AV1), keeping only those of `kind`
  // that the engine supports. An empty text keeps the engine's own order.
  virtual bool SetCodecPreferences(scoped_refptr<RTCRtpTransceiver> transceiver,
                                   const string& codec_ids, RTCMediaType kind) = 0;
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_RTC_PEERCONNECTION_FACTORY_H_
