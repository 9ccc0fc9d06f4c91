#ifndef LIBWEBRTC_SRC_PC_NEGOTIATION_H_
#define LIBWEBRTC_SRC_PC_NEGOTIATION_H_

#include <string>
#include <vector>

#include "media/audio_channel.h"
#include "pc/description_factory.h"
#include "sdp/session_description.h"
#include "video/video_channel.h"

namespace libwebrtc {

// What an offer and its answer settle for the transport of one m-line.
struct NegotiatedTransport {
  MediaSecurityKind security = MediaSecurityKind::kNone;
  std::string remote_fingerprint;  // "sha-256 AB:..." (kDtls)
  bool dtls_client = false;        // this side sends the ClientHello (kDtls)
  std::string sdes_suite;          // kSdes: the suite and the base64 keys,
  std::string sdes_local_key;      // ours protecting what we send,
  std::string sdes_remote_key;     // the peer's what we receive
  std::string remote_ice_ufrag;
  std::string remote_ice_pwd;  // empty for a peer without ICE
  bool ice_controlling = false;
  bool rtcp_mux = false;
  // The peer's candidates, "candidate:..."; for a peer without ICE one
  // "velto_no_ice" candidate per component from its connection address.
  std::vector<std::string> remote_candidates;
};

// What an offer and its answer settle for one m-line.
struct NegotiatedMedia {
  std::string kind;
  std::string mid;
  bool rejected = false;
  // The m-line whose transport carries this one (itself unless bundled).
  size_t transport_index = 0;
  NegotiatedTransport transport;
  AudioChannelParameters audio;  // for "audio"
  VideoChannelParameters video;  // for "video"
};

// Settles each m-line of a completed offer/answer exchange. `local` and
// `remote` are the two descriptions, `local_is_offer` tells which is the
// offer. False with the reason when the two do not fit together (m-line
// counts or kinds differ, the answer leaves secured media unsecured, keys
// are missing).
bool negotiate(const sdp::SessionDescription& local, const sdp::SessionDescription& remote,
               bool local_is_offer, std::vector<NegotiatedMedia>& result, std::string& error);

// The remote candidates a description gives for its m-line `index`.
std::vector<std::string> remoteCandidatesOf(const sdp::SessionDescription& description,
                                            size_t index);

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_PC_NEGOTIATION_H_
