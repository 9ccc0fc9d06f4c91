#ifndef LIBWEBRTC_SRC_SDP_SESSION_DESCRIPTION_H_
#define LIBWEBRTC_SRC_SDP_SESSION_DESCRIPTION_H_

#include <cstdint>
#include <string>
#include <vector>

namespace libwebrtc {
namespace sdp {

// The typed form of an SDP session description (RFC 8866) with the
// attributes that offer/answer (RFC 3264, RFC 8829) reads: ICE (RFC 8839),
// DTLS (RFC 8842), SDES (RFC 4568), RTCP (RFC 3605, RFC 5761), BUNDLE
// (RFC 9143), feedback (RFC 4585) and header extensions (RFC 8285).
// Attributes nothing reads are dropped. Plain values: copy freely.

enum class Direction { kSendRecv, kSendOnly, kRecvOnly, kInactive };

const char* directionName(Direction direction);
// The direction the far end of an m-line with `direction` takes.
Direction reversed(Direction direction);
bool sends(Direction direction);
bool receives(Direction direction);
Direction makeDirection(bool send, bool receive);

struct Codec {
  int payload_type = -1;
  std::string name;  // as written in rtpmap, e.g. "opus", "PCMU"
  int clock_rate = 0;
  int channels = 1;
  std::string fmtp;                   // the format parameters, empty for none
  std::vector<std::string> feedback;  // rtcp-fb values, e.g. "nack pli"

  bool isNamed(const char* other) const;  // ignoring ASCII case
};

struct Crypto {
  int tag = 0;
  std::string suite;       // e.g. "AES_CM_128_HMAC_SHA1_80"
  std::string key_params;  // "inline:<base64 key and salt>[|lifetime][|MKI:len]"
  std::string session_params;
};

struct Extmap {
  int id = 0;
  std::string uri;
};

struct SsrcAttribute {
  uint32_t ssrc = 0;
  std::string attribute;  // "cname", "msid", ...
  std::string value;
};

struct MediaDescription {
  std::string kind;  // "audio", "video", "application", ...
  int port = 0;
  std::string protocol;              // e.g. "UDP/TLS/RTP/SAVPF", "RTP/AVP"
  std::vector<std::string> formats;  // the m-line's format list as written
  std::string connection_address;    // from the m-line's c= line; empty: the session's
  int bandwidth_as_kbps = -1;        // b=AS, -1 when absent
  std::string mid;
  Direction direction = Direction::kSendRecv;
  std::vector<Codec> codecs;  // in the m-line's format order
  std::string ice_ufrag;
  std::string ice_pwd;
  std::string ice_options;
  std::string fingerprint_algorithm;  // e.g. "sha-256"
  std::string fingerprint;            // colon-separated hex
  std::string setup;                  // "actpass", "active", "passive" or empty
  std::vector<Crypto> cryptos;
  bool rtcp_mux = false;
  bool rtcp_rsize = false;
  int rtcp_port = 0;  // from a=rtcp, 0 when absent
  std::string rtcp_address;
  std::vector<Extmap> extmaps;
  std::vector<SsrcAttribute> ssrcs;
  std::string msid;                     // "stream track", empty for none
  std::vector<std::string> candidates;  // attribute values, without "candidate:"
  bool end_of_candidates = false;
  int ptime_ms = 0;

  bool isRejected() const { return port == 0; }
  bool isRtp() const;        // the profile is one of RTP's
  bool isSecure() const;     // the profile names SRTP (SAVP or SAVPF)
  bool isDtls() const;       // the profile runs RTP over DTLS ("UDP/TLS/...")
  bool hasFeedback() const;  // the profile ends in "F" (AVPF, SAVPF)
  const Codec* findCodec(int payload_type) const;
  // The first SSRC the m-line announces, 0 for none.
  uint32_t firstSsrc() const;
};

struct SessionDescription {
  std::string origin_username = "-";
  std::string session_id;
  uint64_t session_version = 0;
  std::string origin_address = "127.0.0.1";
  std::string session_name = "-";
  std::string connection_address;                       // session-level c=, empty for none
  std::vector<std::vector<std::string>> bundle_groups;  // mids of each "group:BUNDLE"
  bool extmap_allow_mixed = false;
  bool has_msid_semantic = false;
  std::string msid_semantic;  // the value after "msid-semantic:"
  bool ice_lite = false;
  std::vector<MediaDescription> media;

  // The BUNDLE group holding `mid`, null when the mid is in none.
  const std::vector<std::string>* bundleGroupOf(const std::string& mid) const;
};

}  // namespace sdp
}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_SDP_SESSION_DESCRIPTION_H_
