#ifndef LIBWEBRTC_SRC_PC_DESCRIPTION_FACTORY_H_
#define LIBWEBRTC_SRC_PC_DESCRIPTION_FACTORY_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sdp/session_description.h"

namespace libwebrtc {

// How a connection secures its media.
enum class MediaSecurityKind { kNone, kSdes, kDtls };

// The local end of one m-line's transport as a description shows it.
struct LocalTransportInfo {
  std::string ice_ufrag;
  std::string ice_pwd;
  std::string fingerprint;  // "sha-256 AB:CD:..."; used for kDtls
  // Once the transport has gathered: the default address and port of RTP
  // and of RTCP (empty when it rides on RTP) and the candidates, attribute
  // values without "candidate:". Empty before: the placeholders stand.
  std::string rtp_address;
  int rtp_port = 0;
  std::string rtcp_address;
  int rtcp_port = 0;
  std::vector<std::string> candidates;
};

// What the local side has for one m-line.
struct LocalMediaInfo {
  std::string kind;  // "audio" or "video"
  std::string mid;
  sdp::Direction direction = sdp::Direction::kSendRecv;
  std::vector<std::string> codec_preferences;  // SDP names; empty: the engine's order
  uint32_t ssrc = 0;  // of what it sends; 0 while there is no track to send
  std::string track_id;
  bool rejected = false;  // a stopped transceiver, or a kind nothing here takes
};

// Writes the offers and answers of one peer connection in WebRTC's shape:
// BUNDLE group, mids, ICE credentials, DTLS fingerprint and setup or SDES
// crypto lines, rtcp and rtcp-mux, header extensions, per-codec feedback,
// SSRC and msid lines. Until a transport has gathered, placeholder
// addresses (0.0.0.0, port 9) stand where its default candidate goes.
class DescriptionFactory {
 public:
  struct Settings {
    MediaSecurityKind security = MediaSecurityKind::kDtls;
    bool offer_aes128_sha1_32 = false;  // SDES: offer the 32-bit tag suite too
    bool rtcp_mux_required = false;
    bool extmap_allow_mixed = true;
    std::string cname;
    // A fresh SDES master key and salt, base64.
    std::function<std::string()> new_sdes_key;
  };

  explicit DescriptionFactory(Settings settings);

  // An offer with one m-line per entry of `media`, each on the transport
  // of the same index, all in one BUNDLE group.
  sdp::SessionDescription createOffer(const std::vector<LocalMediaInfo>& media,
                                      const std::vector<LocalTransportInfo>& transports);

  // The answer to `offer`: `media[i]` is what the local side has for the
  // offer's m-line i (null rejects it), `transports[i]` its transport.
  // False with the reason when the offer cannot be answered at all.
  bool createAnswer(const sdp::SessionDescription& offer,
                    const std::vector<const LocalMediaInfo*>& media,
                    const std::vector<LocalTransportInfo>& transports,
                    sdp::SessionDescription& answer, std::string& error);

  // How the answer to the offered m-line will secure its media: DTLS or
  // SDES as offered and allowed (the configured kind first when both are
  // offered), none for plain media.
  MediaSecurityKind answerSecurityOf(const sdp::MediaDescription& offered) const;

 private:
  sdp::SessionDescription newSession();
  void addTransport(const LocalTransportInfo& transport, sdp::MediaDescription& section);
  void addSending(const LocalMediaInfo& media, sdp::MediaDescription& section);
  sdp::MediaDescription offerSection(const LocalMediaInfo& media,
                                     const LocalTransportInfo& transport);
  // The answer's section for an accepted m-line; false when nothing in the
  // offered m-line can be taken (it is then rejected).
  bool answerSection(const sdp::MediaDescription& offered, const LocalMediaInfo& media,
                     const LocalTransportInfo& transport, sdp::MediaDescription& section);
  bool answerCodecs(const sdp::MediaDescription& offered, const LocalMediaInfo& media,
                    sdp::MediaDescription& section);
  bool answerSecurity(const sdp::MediaDescription& offered, const LocalTransportInfo& transport,
                      sdp::MediaDescription& section);
  static sdp::MediaDescription rejectedSection(const std::string& kind, const std::string& protocol,
                                               const std::vector<std::string>& formats,
                                               const std::string& mid);

  const Settings settings_;
  std::string session_id_;
  uint64_t session_version_ = 1;
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_PC_DESCRIPTION_FACTORY_H_
