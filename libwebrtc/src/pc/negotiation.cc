/*
 * Turns a finished offer/answer pair into the settings each m-line runs on: keys or fingerprint,
 * ICE role and candidates, codecs and directions. negotiate walks both descriptions in step and
 * finds, for each accepted m-line, the one whose transport carries it. Security, ICE and rtcp-mux
 * are then read from that carrier, while codecs and directions come from the m-line's own
 * sections. The helpers see the pair as offer and answer where it matters who decided, and as
 * local and remote where it matters whose value it is. No state is kept between calls.
 */
#include "pc/negotiation.h"

#include <algorithm>

#include "pc/supported_codecs.h"

namespace libwebrtc {

namespace {

constexpr char kNoIceFoundation[] = "velto_no_ice";
constexpr int kOpusBitrateBps = 32000;

// The base64 key of an SDES "inline:" key parameter, without the optional
// lifetime and MKI.
std::string inlineKey(const std::string& key_params) {
  const std::string prefix = "inline:";
  if (key_params.compare(0, prefix.size(), prefix) != 0) {
    return {};
  }
  // For "inline:abc|2^20|1:4" the bar is at 10, so 10 - 7 = 3 characters, "abc", are taken.
  // Without a bar find returns npos, and npos - 7 still exceeds the length of the string, so
  // substr stops at its end.
  return key_params.substr(prefix.size(), key_params.find('|') - prefix.size());
}

// The result points into the section's own list, so it must not outlive the description. Null
// means that no line has the tag.
const sdp::Crypto* cryptoWithTag(const sdp::MediaDescription& section, int tag) {
  for (const sdp::Crypto& crypto : section.cryptos) {
    if (crypto.tag == tag) {
      return &crypto;
    }
  }
  return nullptr;
}

std::string noIceCandidate(int component, const std::string& address, int port) {
  return "candidate:" + std::string(kNoIceFoundation) + " " + std::to_string(component) +
         " udp 555 " + address + " " + std::to_string(port) + " typ host";
}

// telephone-event is in the supported audio table too. Without the first test an answer that lists
// it first would make it the codec for speech.
bool isAudioCodec(const sdp::Codec& codec) {
  return !isTelephoneEvent(codec) && isSupportedCodec("audio", codec);
}

bool settleSecurity(const sdp::MediaDescription& offer, const sdp::MediaDescription& answer,
                    const sdp::MediaDescription& local, const sdp::MediaDescription& remote,
                    bool local_is_offer, NegotiatedTransport& transport, std::string& error) {
  // The answer repeats the tag of the offered line it took, so one tag finds both sides' lines,
  // each with its own key.
  if (!answer.cryptos.empty() && !offer.isDtls()) {
    const sdp::Crypto& chosen = answer.cryptos.front();
    const sdp::Crypto* ours = cryptoWithTag(local, chosen.tag);
    const sdp::Crypto* theirs = cryptoWithTag(remote, chosen.tag);
    // inlineKey gives an empty string for a parameter without the "inline:" prefix, so the last
    // two tests reject a foreign key format as well as a missing key.
    if (ours == nullptr || theirs == nullptr || ours->suite != theirs->suite ||
        inlineKey(ours->key_params).empty() || inlineKey(theirs->key_params).empty()) {
      error = "the crypto lines of offer and answer do not match (tag " +
              std::to_string(chosen.tag) + ")";
      return false;
    }
    transport.security = MediaSecurityKind::kSdes;
    transport.sdes_suite = chosen.suite;
    transport.sdes_local_key = inlineKey(ours->key_params);
    transport.sdes_remote_key = inlineKey(theirs->key_params);
    return true;
  }
  // DTLS needs a fingerprint from both sides, since each end checks the other's certificate
  // against it.
  if (!answer.fingerprint.empty() && !offer.fingerprint.empty()) {
    transport.security = MediaSecurityKind::kDtls;
    transport.remote_fingerprint = remote.fingerprint_algorithm + " " + remote.fingerprint;
    // Every setup value of the answer but "passive", a missing one included, makes the answerer
    // the client. When a local offer is answered "active", answerer_is_client is true and
    // dtls_client becomes false, so this side waits for the ClientHello.
    const bool answerer_is_client = answer.setup != "passive";
    transport.dtls_client = local_is_offer ? !answerer_is_client : answerer_is_client;
    return true;
  }
  // Reached only when neither kind of keying fits. Failing here keeps an m-line that is declared
  // secure from falling through to kNone and running as plain RTP.
  if (offer.isSecure() || answer.isSecure()) {
    error = "the media is declared secure (" + answer.protocol +
            ") but the descriptions agree on no keys";
    return false;
  }
  transport.security = MediaSecurityKind::kNone;
  return true;
}

void settleIce(const sdp::SessionDescription& remote_session, size_t index, bool local_is_offer,
               NegotiatedTransport& transport) {
  const sdp::MediaDescription& remote = remote_session.media[index];
  transport.remote_ice_ufrag = remote.ice_ufrag;
  transport.remote_ice_pwd = remote.ice_pwd;
  // RFC 8445 6.1.1: the offerer controls, unless the peer is a lite agent.
  transport.ice_controlling = local_is_offer || remote_session.ice_lite;
  transport.remote_candidates = remoteCandidatesOf(remote_session, index);
}

void settleAudio(const sdp::MediaDescription& answer, const sdp::MediaDescription& local,
                 const sdp::MediaDescription& remote, AudioChannelParameters& audio) {
  // Each description states the direction from its own side, so a flow needs one end to send and
  // the other to receive. Local sendrecv against remote sendonly gives sending false and receiving
  // true.
  audio.sending = sdp::sends(local.direction) && sdp::receives(remote.direction);
  audio.receiving = sdp::receives(local.direction) && sdp::sends(remote.direction);
  // Both sides send the answer's first codec, with the payload type the
  // receiving side gave it.
  const auto first = std::find_if(answer.codecs.begin(), answer.codecs.end(), isAudioCodec);
  // An answer may hold nothing but telephone-event or unknown codecs. There is then no entry to
  // read through `first`, and the m-line stays silent both ways.
  if (first == answer.codecs.end()) {
    audio.sending = false;
    audio.receiving = false;
    return;
  }
  // If the answer's first codec is opus and the remote section lists opus as 96, we send 96,
  // whatever number our own section gives it.
  for (const sdp::Codec& codec : remote.codecs) {
    if (codec.isNamed(first->name.c_str()) && codec.clock_rate == first->clock_rate) {
      audio.send_codec = {codec.payload_type, codec.name, codec.clock_rate};
      break;
    }
  }
  // The other audio codecs in the table, PCMU and PCMA, have a fixed rate: 8000 samples of 8 bits
  // a second make 64000.
  audio.send_bitrate_bps = first->isNamed("opus") ? kOpusBitrateBps : 64000;
  for (const sdp::Codec& codec : remote.codecs) {
    // The first event entry is taken as a fallback, and a later one replaces it only if its clock
    // rate equals the send codec's. With 110 at 48000 and 126 at 8000 listed, opus keeps 110 and
    // PCMU ends with 126.
    const bool better = audio.send_telephone_event_payload_type < 0 ||
                        codec.clock_rate == audio.send_codec.clock_rate;
    if (isTelephoneEvent(codec) && better) {
      audio.send_telephone_event_payload_type = codec.payload_type;
      audio.send_telephone_event_clock_rate = codec.clock_rate;
    }
  }
  // What arrives carries our payload types; a peer that sends with its own
  // is understood too where the numbers do not clash.
  for (const auto* section : {&local, &remote}) {
    // The local section goes first, so a number both sides use keeps our meaning: with 111 as opus
    // here and PCMU there, 111 is recorded as opus alone.
    for (const sdp::Codec& codec : section->codecs) {
      const bool known = std::any_of(audio.receive_codecs.begin(), audio.receive_codecs.end(),
                                     [&](const AudioCodecParameters& entry) {
                                       return entry.payload_type == codec.payload_type;
                                     });
      auto& events = audio.receive_telephone_event_payload_types;
      if (isTelephoneEvent(codec)) {
        if (std::find(events.begin(), events.end(), codec.payload_type) == events.end()) {
          events.push_back(codec.payload_type);
        }
      } else if (isAudioCodec(codec) && !known) {
        audio.receive_codecs.push_back({codec.payload_type, codec.name, codec.clock_rate});
      }
    }
  }
}

VideoCodecParameters videoCodecOf(const sdp::Codec& codec) {
  VideoCodecParameters parameters;
  parameters.payload_type = codec.payload_type;
  // Callers pass only codecs that passed the video table or share the name of one that did. The
  // table holds VP8 and H264, so what is not VP8 is H264; a new codec there needs its own case
  // here.
  parameters.type = codec.isNamed("VP8") ? VideoCodecType::kVp8 : VideoCodecType::kH264;
  parameters.profile_level_id = fmtpValue(codec.fmtp, "profile-level-id");
  return parameters;
}

bool takesFeedback(const sdp::Codec& codec, const char* value) {
  // The whole value is compared, so an entry "nack pli" does not count as plain "nack".
  return std::find(codec.feedback.begin(), codec.feedback.end(), value) != codec.feedback.end();
}

void settleVideo(const sdp::MediaDescription& answer, const sdp::MediaDescription& local,
                 const sdp::MediaDescription& remote, VideoChannelParameters& video) {
  video.sending = sdp::sends(local.direction) && sdp::receives(remote.direction);
  video.receiving = sdp::receives(local.direction) && sdp::sends(remote.direction);
  const auto supported = [](const sdp::Codec& codec) { return isSupportedCodec("video", codec); };
  const auto first = std::find_if(answer.codecs.begin(), answer.codecs.end(), supported);
  if (first == answer.codecs.end()) {
    video.sending = false;
    video.receiving = false;
    return;
  }
  // Sent with the payload type the receiving side gave the codec.
  for (const sdp::Codec& codec : remote.codecs) {
    // A section can list H264 several times under different payload types, so the name alone could
    // pick the wrong profile. VP8 has no such variants here.
    if (codec.isNamed(first->name.c_str()) &&
        (!codec.isNamed("H264") || codecsMatch(*first, codec))) {
      video.send_codec = videoCodecOf(codec);
      // The payload type is the remote's but the profile id is the answer's; the two come from
      // different sections when the answer is local.
      video.send_codec.profile_level_id = fmtpValue(first->fmtp, "profile-level-id");
      break;
    }
  }
  // Sending also needs a codec found by the loop above, and a valid payload type is the sign of
  // that.
  video.sending = video.sending && video.send_codec.payload_type >= 0;
  // The answer lists the feedback both sides take.
  video.nack = takesFeedback(*first, "nack");
  video.picture_loss = takesFeedback(*first, "nack pli");
  video.full_intra_request = takesFeedback(*first, "ccm fir");
  // The described limit is in kbps: 500 becomes 500000, and 0 stands for no limit given.
  video.remote_bandwidth_bps = remote.bandwidth_as_kbps > 0 ? remote.bandwidth_as_kbps * 1000 : 0;
  // What arrives carries our payload types; the peer's are understood too
  // where the numbers do not clash.
  for (const auto* section : {&local, &remote}) {
    for (const sdp::Codec& codec : section->codecs) {
      const bool known = std::any_of(video.receive_codecs.begin(), video.receive_codecs.end(),
                                     [&](const VideoCodecParameters& entry) {
                                       return entry.payload_type == codec.payload_type;
                                     });
      if (!known && supported(codec)) {
        video.receive_codecs.push_back(videoCodecOf(codec));
      }
    }
  }
}

// The m-line whose transport carries m-line `index`: the first of its
// BUNDLE group in the answer, or itself.
size_t transportIndexOf(const sdp::SessionDescription& answer, size_t index) {
  // Groups name their members by mid, so an m-line without one is in no group.
  const std::string& mid = answer.media[index].mid;
  const auto* group = mid.empty() ? nullptr : answer.bundleGroupOf(mid);
  if (group == nullptr) {
    return index;
  }
  for (size_t i = 0; i < answer.media.size(); ++i) {
    if (answer.media[i].mid == group->front() && !answer.media[i].isRejected()) {
      return i;
    }
  }
  return index;
}

}  // namespace

std::vector<std::string> remoteCandidatesOf(const sdp::SessionDescription& description,
                                            size_t index) {
  const sdp::MediaDescription& section = description.media[index];
  std::vector<std::string> candidates;
  for (const std::string& candidate : section.candidates) {
    candidates.push_back("candidate:" + candidate);
  }
  // A section with an ICE password but no candidates belongs to an ICE peer that may still send
  // them, so no address is made up for it.
  if (!candidates.empty() || !section.ice_pwd.empty() || section.isRejected()) {
    return candidates;
  }
  // A peer without ICE: its media go straight to the described address.
  const std::string& address = section.connection_address.empty() ? description.connection_address
                                                                  : section.connection_address;
  // The wildcard addresses are placeholders, not a destination to send to.
  if (address.empty() || address == "0.0.0.0" || address == "::") {
    return candidates;
  }
  candidates.push_back(noIceCandidate(1, address, section.port));
  if (!section.rtcp_mux) {
    // Without a stated RTCP port the one after RTP is used, by RTP custom: 5004 gives 5005.
    const int rtcp_port = section.rtcp_port > 0 ? section.rtcp_port : section.port + 1;
    const std::string& rtcp_address = section.rtcp_address.empty() ? address : section.rtcp_address;
    candidates.push_back(noIceCandidate(2, rtcp_address, rtcp_port));
  }
  return candidates;
}

bool negotiate(const sdp::SessionDescription& local, const sdp::SessionDescription& remote,
               bool local_is_offer, std::vector<NegotiatedMedia>& result, std::string& error) {
  const sdp::SessionDescription& offer = local_is_offer ? local : remote;
  const sdp::SessionDescription& answer = local_is_offer ? remote : local;
  // M-lines pair up by position, so the counts must agree before one index is used on both
  // descriptions.
  if (offer.media.size() != answer.media.size()) {
    error = "the answer has " + std::to_string(answer.media.size()) + " m-lines, the offer " +
            std::to_string(offer.media.size());
    return false;
  }
  // The list fills as the loop runs, so after a later failure it holds just the m-lines before the
  // failing one. Use it only when the call returns true.
  result.clear();
  for (size_t i = 0; i < offer.media.size(); ++i) {
    const sdp::MediaDescription& offered = offer.media[i];
    const sdp::MediaDescription& answered = answer.media[i];
    if (offered.kind != answered.kind) {
      error = "m-line " + std::to_string(i) + " is " + offered.kind + " in the offer but " +
              answered.kind + " in the answer";
      return false;
    }
    NegotiatedMedia media;
    media.kind = offered.kind;
    media.mid = local.media[i].mid.empty() ? std::to_string(i) : local.media[i].mid;
    media.rejected = offered.isRejected() || answered.isRejected();
    media.transport_index = transportIndexOf(answer, i);
    if (!media.rejected) {
      // A bundled m-line gets a copy of its carrier's transport settings; keys or candidates in
      // its own section are not read.
      const size_t carrier = media.transport_index;
      std::string reason;
      if (!settleSecurity(offer.media[carrier], answer.media[carrier], local.media[carrier],
                          remote.media[carrier], local_is_offer, media.transport, reason)) {
        error = "m-line " + std::to_string(i) + ": " + reason;
        return false;
      }
      settleIce(remote, carrier, local_is_offer, media.transport);
      media.transport.rtcp_mux = answer.media[carrier].rtcp_mux;
      if (media.kind == "audio") {
        settleAudio(answered, local.media[i], remote.media[i], media.audio);
      } else if (media.kind == "video") {
        settleVideo(answered, local.media[i], remote.media[i], media.video);
      }
    }
    result.push_back(std::move(media));
  }
  return true;
}

}  // namespace libwebrtc
