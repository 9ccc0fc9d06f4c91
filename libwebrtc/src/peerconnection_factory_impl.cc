/*
 * Starts the audio and video engines on request and builds connections, sources and tracks for the
 * application. Initialize must have started audio before Create makes a connection, even one that
 * will carry only video. The first connection also brings up the network thread and the DTLS
 * certificate, which later ones share until Terminate drops them. The engine pointers, the thread
 * and the certificate are guarded by mutex_; callers get counted references, so an object in use
 * survives a concurrent Terminate.
 */
#include "peerconnection_factory_impl.h"

#include <algorithm>
#include <utility>

#include "audio_source_impl.h"
#include "audio_track_impl.h"
#include "base/ref_counted_object.h"
#include "codec_catalog.h"
#include "log_dispatcher.h"
#include "peerconnection_impl.h"
#include "video_source_impl.h"
#include "video_track_impl.h"

namespace libwebrtc {

namespace {

// The feature switch that limits the addresses media is gathered on, e.g.
// "Velto-MediaAddresses/127.0.0.1,::1/": tests keep their media on loopback.
std::vector<std::string> mediaAddressesOf(const std::string& field_trials) {
  const std::string key = "Velto-MediaAddresses/";
  const size_t start = field_trials.find(key);
  std::vector<std::string> addresses;
  if (start == std::string::npos) {
    return addresses;
  }
  const size_t begin = start + key.size();
  // Without a closing slash find returns npos, the count becomes huge and substr simply stops at
  // the end of the string, so the rest of it is the list.
  const std::string list = field_trials.substr(begin, field_trials.find('/', begin) - begin);
  size_t position = 0;
  // Splits at commas and skips empty entries. For "a,,b" (size 4): 0 to 1 gives "a", position 2
  // finds a comma at once and adds nothing, 3 to 4 gives "b", and position 5 ends the loop.
  while (position <= list.size()) {
    const size_t comma = std::min(list.find(',', position), list.size());
    if (comma > position) {
      addresses.push_back(list.substr(position, comma - position));
    }
    position = comma + 1;
  }
  return addresses;
}

}  // namespace

PeerConnectionFactoryImpl::PeerConnectionFactoryImpl(const RTCFactoryConfiguration& configuration,
                                                     std::shared_ptr<TaskQueue> signaling_thread)
    : configuration_(configuration),
      signaling_thread_(std::move(signaling_thread)),
      local_addresses_(mediaAddressesOf(configuration.field_trials.std_string())) {}

PeerConnectionFactoryImpl::~PeerConnectionFactoryImpl() {
  Terminate();
}

bool PeerConnectionFactoryImpl::Initialize(RTCMediaType kind) {
  MutexLock lock(mutex_);
  // Asking again for a running engine also answers true, since the start methods return early when
  // it exists.
  switch (kind) {
    case RTCMediaType::kAudio:
      startAudioEngine();
      return true;
    case RTCMediaType::kVideo:
      startVideoEngine();
      return true;
    case RTCMediaType::kUnsupported:
      break;
  }
  return false;
}

bool PeerConnectionFactoryImpl::Terminate() {
  scoped_refptr<AudioPlayerImpl> audio_player;
  scoped_refptr<AudioDeviceImpl> audio_device;
  {
    // The members are emptied under the lock but the player is shut down after it, so other
    // threads do not wait on mutex_ while the engine's thread stops. A second call, such as the
    // destructor's, finds null pointers and has nothing left to stop.
    MutexLock lock(mutex_);
    audio_player = std::move(audio_player_);
    audio_device = std::move(audio_device_);
    video_device_ = nullptr;
    network_thread_.reset();  // the connections still open keep it running
    certificate_.reset();
  }
  if (audio_player) {
    // Stops the engine's worker thread, the last user of the device's
    // sound card, before the device may go.
    audio_player->shutdown();
  }
  return true;
}

scoped_refptr<RTCAudioPlayer> PeerConnectionFactoryImpl::GetAudioPlayer() {
  return currentAudioPlayer();
}

scoped_refptr<AudioPlayerImpl> PeerConnectionFactoryImpl::currentAudioPlayer() {
  MutexLock lock(mutex_);
  return audio_player_;
}

scoped_refptr<RTCAudioDevice> PeerConnectionFactoryImpl::GetAudioDevice() {
  MutexLock lock(mutex_);
  return audio_device_;
}

scoped_refptr<RTCVideoDevice> PeerConnectionFactoryImpl::GetVideoDevice() {
  MutexLock lock(mutex_);
  return video_device_;
}

void PeerConnectionFactoryImpl::GetSupportedH264Parameters(string& profile_level_ids,
                                                           string& packetization_mode) {
  profile_level_ids = CodecCatalog::h264ProfileLevelIds();
  packetization_mode = CodecCatalog::h264PacketizationMode();
}

void PeerConnectionFactoryImpl::GetAudioLevels(int& microphone_level, int& speaker_level) {
  // The local reference keeps the player alive through both reads even if Terminate runs
  // meanwhile. Without a player both levels are 0.
  scoped_refptr<AudioPlayerImpl> audio_player = currentAudioPlayer();
  microphone_level = audio_player ? audio_player->engine()->microphoneLevel() : 0;
  speaker_level = audio_player ? audio_player->engine()->speakerLevel() : 0;
}

scoped_refptr<RTCPeerConnection> PeerConnectionFactoryImpl::Create(
    const RTCConfiguration& configuration, scoped_refptr<RTCMediaConstraints> constraints) {
  PeerConnectionEnvironment environment;
  {
    MutexLock lock(mutex_);
    if (!audio_player_) {
      logLine(RTCLoggingSeverity::kError, "No peer connection without a running audio engine");
      return nullptr;
    }
    // The two are made and dropped together, so testing the thread alone is enough. After
    // Terminate and a new Initialize the next connection gets a fresh pair.
    if (!network_thread_) {
      network_thread_ = std::make_shared<NetworkThread>("network");
      certificate_ = DtlsCertificate::Generate();
    }
    environment.signaling_thread = signaling_thread_;
    environment.engine = audio_player_->engine();
    environment.network_thread = network_thread_;
    environment.certificate = certificate_;
    environment.local_addresses = local_addresses_;
    environment.video_settings =
        VideoSettings::fromFieldTrials(configuration_.field_trials.std_string());
  }
  return makeRefCounted<PeerConnectionImpl>(configuration, std::move(constraints),
                                            std::move(environment));
}

scoped_refptr<RTCAudioSource> PeerConnectionFactoryImpl::CreateAudioSource(int channels,
                                                                           int processing) {
  // Mono or stereo, and processing as 0 or 1; other values yield null rather than being clamped.
  if ((channels != 1 && channels != 2) || (processing != 0 && processing != 1)) {
    return nullptr;
  }
  return makeRefCounted<AudioSourceImpl>(channels, processing);
}

scoped_refptr<RTCAudioTrack> PeerConnectionFactoryImpl::CreateAudioTrack(
    scoped_refptr<RTCAudioSource> source, const string& track_id) {
  if (!source) {
    return nullptr;
  }
  return makeRefCounted<AudioTrackImpl>(track_id, std::move(source));
}

scoped_refptr<RTCVideoSource> PeerConnectionFactoryImpl::CreateVideoSource(
    scoped_refptr<RTCVideoCapturer> capturer, const string& label) {
  if (!capturer) {
    return nullptr;
  }
  return makeRefCounted<VideoSourceImpl>(std::move(capturer), label);
}

scoped_refptr<RTCVideoTrack> PeerConnectionFactoryImpl::CreateVideoTrack(
    scoped_refptr<RTCVideoSource> source, const string& track_id) {
  if (!source) {
    return nullptr;
  }
  return makeRefCounted<VideoTrackImpl>(track_id, std::move(source));
}

bool PeerConnectionFactoryImpl::SetCodecPreferences(scoped_refptr<RTCRtpTransceiver> transceiver,
                                                    const string& codec_ids, RTCMediaType kind) {
  if (!transceiver || transceiver->media_type() != kind) {
    return false;
  }
  const auto names = CodecCatalog::namesFor(codec_ids.std_string(), kind);
  // A list that names no usable codec would leave the m-line without any.
  if (names.empty() && !codec_ids.empty()) {
    logLine(RTCLoggingSeverity::kWarning,
            "Codec ids '" + codec_ids.std_string() + "' name no supported codec");
    return false;
  }
  // An empty codec_ids passes the check above, which lets a caller go back to the engine's own
  // order. The transceiver answers with a text, and an empty one counts as success.
  std::vector<string> portable_names(names.begin(), names.end());
  return transceiver->SetCodecPreferences(portable_names).empty();
}

void PeerConnectionFactoryImpl::startAudioEngine() {
  if (audio_player_) {
    return;
  }
  // The device comes first because the player is built on its sound card. Both stay in place on
  // later calls.
  audio_device_ = makeRefCounted<AudioDeviceImpl>(configuration_.audio_layer);
  audio_player_ = makeRefCounted<AudioPlayerImpl>(audio_device_->soundCard(),
                                                  configuration_.audio_level_metering);
  logLine(RTCLoggingSeverity::kInfo,
          std::string("Audio engine started") +
              (configuration_.audio_level_metering ? " with level metering" : ""));
}

void PeerConnectionFactoryImpl::startVideoEngine() {
  if (video_device_) {
    return;
  }
  // The field trials are parsed here once for the device; Create parses them again for each
  // connection.
  video_device_ = makeRefCounted<VideoDeviceImpl>(
      VideoSettings::fromFieldTrials(configuration_.field_trials.std_string()));
  logLine(RTCLoggingSeverity::kInfo, "Video engine started");
}

}  // namespace libwebrtc
