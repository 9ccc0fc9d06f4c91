#ifndef LIBWEBRTC_RTC_TYPES_H_
#define LIBWEBRTC_RTC_TYPES_H_

#include <cstdint>

#include "portable_string.h"
#include "portable_vector.h"

namespace libwebrtc {

using string = portable::string;
template <typename T>
using vector = portable::vector<T>;

// Severity of the library's log lines; a handler receives lines at or above
// its threshold.
enum class RTCLoggingSeverity : int {
  kVerbose = 0,
  kInfo = 1,
  kWarning = 2,
  kError = 3,
  kNone = 4,
};

enum class RTCMediaType : int {
  kUnsupported = 0,
  kAudio = 1,
  kVideo = 2,
};

enum class RTCRtpTransceiverDirection : int {
  kSendRecv = 0,
  kSendOnly = 1,
  kRecvOnly = 2,
  kInactive = 3,
  kStopped = 4,
};

enum class RTCSignalingState : int {
  kStable = 0,
  kHaveLocalOffer = 1,
  kHaveLocalPrAnswer = 2,
  kHaveRemoteOffer = 3,
  kHaveRemotePrAnswer = 4,
  kClosed = 5,
};

enum class RTCIceGatheringState : int {
  kNew = 0,
  kGathering = 1,
  kComplete = 2,
};

enum class RTCIceConnectionState : int {
  kNew = 0,
  kChecking = 1,
  kCompleted = 2,
  kConnected = 3,
  kFailed = 4,
  kDisconnected = 5,
  kClosed = 6,
};

enum class RTCPeerConnectionState : int {
  kNew = 0,
  kConnecting = 1,
  kConnected = 2,
  kDisconnected = 3,
  kFailed = 4,
  kClosed = 5,
};

// Which local candidates ICE may use.
enum class IceTransportsType : int {
  kNone = 0,
  kRelay = 1,
  kNoHost = 2,
  kAll = 3,
};

enum class BundlePolicy : int {
  kBalanced = 0,
  kMaxBundle = 1,
  kMaxCompat = 2,
};

enum class RtcpMuxPolicy : int {
  kNegotiate = 0,
  kRequire = 1,
};

// How the media of a peer connection is secured.
enum class SrtpMode : int {
  kNone = 0,
  kSdes = 1,
  kDtls = 2,
};

// Size of the name and id buffers of the audio device queries.
constexpr int kAdmMaxDeviceNameSize = 128;
constexpr int kAdmMaxGuidSize = 128;
// Index that selects the system's default audio device.
constexpr uint16_t kAdmDefaultDeviceIndex = 0xFFFF;
constexpr int kMaxIceServerSize = 8;

struct IceServer {
  string uri;
  string username;
  string password;
};

// The set-up of one peer connection. A plain record of portable members, so
// the caller may allocate, keep and reuse it.
struct RTCConfiguration {
  IceServer ice_servers[kMaxIceServerSize];
  IceTransportsType type = IceTransportsType::kAll;
  BundlePolicy bundle_policy = BundlePolicy::kMaxBundle;
  RtcpMuxPolicy rtcp_mux_policy = RtcpMuxPolicy::kNegotiate;
  SrtpMode srtp_mode = SrtpMode::kDtls;
  bool offer_extmap_allow_mixed = true;
  bool continual_gathering = true;
  bool prune_turn_ports = true;
  int audio_jitter_buffer_max_packets = 128;
  int ice_check_interval_ms = 512;
  // The caller's id for the connection; it appears in the connection's log lines.
  uint32_t call_id = 0;
  // Also offer the AES_CM_128_HMAC_SHA1_32 crypto suite for SDES.
  bool srtp_aes128_sha1_32 = false;
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_RTC_TYPES_H_
