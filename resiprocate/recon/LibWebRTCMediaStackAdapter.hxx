#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "recon/IRtcRenderer.hxx"
#include "recon/MediaStackAdapter.hxx"
#include "rtc_audio_device.h"
#include "rtc_audio_player.h"
#include "rtc_peerconnection_factory.h"
#include "rtc_scoped_refptr.h"
#include "rtc_types.h"
#include "rtc_video_capturer.h"
#include "rtc_video_device.h"
#include "rtc_video_source.h"
#include "rtc_video_track.h"
#include "rutil/Data.hxx"
#include "velto/vlto_rtc/thread_checker.h"

namespace recon {

// What module initialisation hands to the media back end.
struct MediaInitSettings {
  // The host's platform handles, passed to the media library unchanged.
  std::array<void*, 4> platformHandles{};
  // The SIP stack's log level (0 trace ... 6 off).
  int logLevel = 6;
  bool recordStereo = false;
  bool aes128Sha32Enabled = false;
  bool vuMeterEnabled = false;
  // The cleaned application name: prefix of track and source labels.
  std::string applicationName;
  // The media library's feature switches ("Name/Value/" pairs); empty for
  // its defaults.
  std::string fieldTrials;
};

// The media back end over the WebRTC wrapper: owns the peer-connection
// factory, the audio player, the audio device, the video device and the one
// local video source all calls share; turns the wrapper's player and device
// notices into conversation-manager notices and its log lines into ours.
//
// Threads: initialize, shutdown and the destructor on the host thread that
// initialises or uninitialises the module (the SIP processing thread does
// not run then); the observer callbacks and the log handler on wrapper
// threads (they only post); everything else on the SIP processing thread.
class LibWebRTCMediaStackAdapter : public MediaStackAdapter,
                                   public libwebrtc::RTCAudioPlayer::Observer,
                                   public libwebrtc::RTCAudioDevice::Observer {
 public:
  // Touches no wrapper function.
  explicit LibWebRTCMediaStackAdapter(ConversationManager& conversationManager);
  ~LibWebRTCMediaStackAdapter() override;

  // Installs the log handler, initialises the wrapper, makes the factory and
  // takes its audio player, audio device and video device. Once.
  bool initialize(const MediaInitSettings& settings);

  // MediaStackAdapter
  void shutdown() override;
  void recordCall(ParticipantHandle call, const std::string& path) override;
  void playAudio(uint32_t playerId, ParticipantHandle call, const std::string& path, int tone,
                 int durationMs) override;
  void playInternalTone(int kind, uint32_t playerId, const std::string& path) override;
  void stopPlayback(uint32_t playerId) override;
  void muteMic(ParticipantHandle call, bool mute) override;
  void switchToCall(ParticipantHandle call, bool on) override;
  void releaseCall(ParticipantHandle call) override;
  void makeConference() override;
  void setLocalVideoRenderer(IRtcRenderer* renderer) override;
  void setVideoParams(int deviceIndex, int width, int height, int frameRate, int bitrateKbps,
                      const std::optional<std::string>& noCameraImagePath, int rotation) override;
  bool isPlayoutStarted() const override;
  void initAndStartPlayout() override;
  void stopPlayout() override;
  bool vuMeterEnabled() const override;

  // The shared local video source, made with the capturer on first use;
  // null when no camera or image opens. Each successful acquire is paired
  // with one release.
  libwebrtc::scoped_refptr<libwebrtc::RTCVideoSource> acquireVideoSource();
  void releaseVideoSource();
  // Moves the renderer in slot off track and renderer onto it (either may
  // be null); slot then holds renderer.
  static void attachRenderer(const libwebrtc::scoped_refptr<libwebrtc::RTCVideoTrack>& track,
                             IRtcRenderer*& slot, IRtcRenderer* renderer);
  static void addRendererToTrack(const libwebrtc::scoped_refptr<libwebrtc::RTCVideoTrack>& track,
                                 IRtcRenderer* renderer);
  static void removeRendererFromTrack(
      const libwebrtc::scoped_refptr<libwebrtc::RTCVideoTrack>& track, IRtcRenderer*& slot);
  // Zips source into destination under entryName; false on failure.
  bool zipFile(const std::string& source, const std::string& destination,
               const std::string& entryName);

  libwebrtc::scoped_refptr<libwebrtc::RTCPeerConnectionFactory> factory() const;
  libwebrtc::scoped_refptr<libwebrtc::RTCAudioPlayer> audioPlayer() const;
  libwebrtc::scoped_refptr<libwebrtc::RTCAudioDevice> audioDevice() const;
  libwebrtc::scoped_refptr<libwebrtc::RTCVideoDevice> videoDevice() const;
  int videoBitrateKbps() const;
  const std::string& labelPrefix() const;
  bool aes128Sha32Enabled() const;
  const resip::Data& h264ProfileLevelIds() const;
  const resip::Data& h264PacketizationMode() const;

  // libwebrtc::RTCAudioPlayer::Observer (wrapper thread): becomes the
  // manager's player notice.
  void OnAudioPlayerState(uint32_t playerId, int state) override;
  // libwebrtc::RTCAudioDevice::Observer (wrapper thread): become the
  // manager's device notices.
  void OnAudioDevicesChanged() override;
  void OnDefaultAudioDeviceChanged(int kind, const libwebrtc::string& deviceId) override;

  // The wrapper's log handler (any wrapper thread): the line without its
  // line end, at severity + 1 in our log.
  static void forwardWrapperLog(libwebrtc::RTCLoggingSeverity severity,
                                const libwebrtc::string& message);

 private:
  void releaseLocalVideo();

  // The SIP processing thread, once initialize has handed the adapter to it.
  // A checker of its own, not the dialog usage manager's: the adapter is
  // made and initialised before the user agent exists and shut down after it
  // is gone, on the host thread (handed over by detach both times).
  vlto_rtc::ThreadChecker mSipThread;

  // Set by initialize and released by shutdown on the host thread while the
  // SIP processing thread does not run; read in between, through the
  // accessors, only on the SIP processing thread (the call legs, the
  // VU-meter hook), which starts after initialize and ends before shutdown:
  // no lock is needed.
  libwebrtc::scoped_refptr<libwebrtc::RTCPeerConnectionFactory> mFactory;
  libwebrtc::scoped_refptr<libwebrtc::RTCAudioPlayer> mAudioPlayer;
  libwebrtc::scoped_refptr<libwebrtc::RTCAudioDevice> mAudioDevice;
  libwebrtc::scoped_refptr<libwebrtc::RTCVideoDevice> mVideoDevice;
  resip::Data mH264ProfileLevelIds;
  resip::Data mH264PacketizationMode;
  bool mAes128Sha32Enabled = false;
  bool mVuMeterEnabled = false;
  std::string mLabelPrefix;

  // The camera shared by the calls that send video: present exactly while
  // mVideoSourceUsers is at least 1.
  libwebrtc::scoped_refptr<libwebrtc::RTCVideoSource> mLocalVideoSource VLTO_GUARDED_BY(mSipThread);
  libwebrtc::scoped_refptr<libwebrtc::RTCVideoCapturer> mVideoCapturer VLTO_GUARDED_BY(mSipThread);
  // The host's preview renderer (not owned); attached to the source while both exist.
  IRtcRenderer* mLocalRenderer VLTO_GUARDED_BY(mSipThread) = nullptr;
  int mVideoSourceUsers VLTO_GUARDED_BY(mSipThread) = 0;
  // Read when the capturer is next made (the bitrate: when a call next
  // builds its video sender).
  std::string mNoCamImgPath VLTO_GUARDED_BY(mSipThread);
  int mVideoDeviceIndex VLTO_GUARDED_BY(mSipThread) = 0;
  int mVideoWidth VLTO_GUARDED_BY(mSipThread) = 640;
  int mVideoHeight VLTO_GUARDED_BY(mSipThread) = 480;
  int mVideoFramerate VLTO_GUARDED_BY(mSipThread) = 15;
  int mVideoBitrateKbps VLTO_GUARDED_BY(mSipThread) = 600;
  int mVideoRotation VLTO_GUARDED_BY(mSipThread) = 0;
  // Mirrors the last start or stop asked of the audio device.
  bool mPlayoutStarted VLTO_GUARDED_BY(mSipThread) = false;
};

}  // namespace recon
