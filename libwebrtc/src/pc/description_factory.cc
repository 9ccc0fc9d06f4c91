/*
 * Builds the local side of SDP negotiation from the state of the media and the transports.
 * createOffer() writes one section per medium from local settings alone, while createAnswer() goes
 * through the offer's m-lines and keeps what both sides support, turning a section it cannot
 * accept into a rejected one in the same place. Both fill in addresses, security, codecs and
 * sender identity through shared helpers, and both group the accepted sections for bundling. One
 * factory serves one session, since the session id is fixed at construction and the version
 * counter rises with each description.
 */
#include "pc/description_factory.h"

#include <algorithm>

#include "base/random_numbers.h"
#include "pc/supported_codecs.h"

namespace libwebrtc {

namespace {

constexpr int kPlaceholderPort = 9;
constexpr char kPlaceholderAddress[] = "0.0.0.0";
constexpr char kStreamId[] = "-";
// In order of preference: offerSection() always offers the first and adds the second only when the
// settings allow it.
const char* const kSdesSuites[] = {"AES_CM_128_HMAC_SHA1_80", "AES_CM_128_HMAC_SHA1_32"};

const char* profileFor(MediaSecurityKind security) {
  switch (security) {
    case MediaSecurityKind::kDtls:
      return "UDP/TLS/RTP/SAVPF";
    case MediaSecurityKind::kSdes:
      return "RTP/SAVPF";
    case MediaSecurityKind::kNone:
      break;
  }
  return "RTP/AVPF";
}

bool isSdesSuite(const std::string& suite) {
  return std::find(std::begin(kSdesSuites), std::end(kSdesSuites), suite) != std::end(kSdesSuites);
}

std::vector<std::string> commonFeedback(const sdp::Codec& ours, const sdp::Codec& offered) {
  std::vector<std::string> feedback;
  // Going through the offered values keeps their order and leaves out anything the peer did not
  // offer.
  for (const std::string& value : offered.feedback) {
    if (std::find(ours.feedback.begin(), ours.feedback.end(), value) != ours.feedback.end()) {
      feedback.push_back(value);
    }
  }
  return feedback;
}

// The offered codec our `wanted` one matches, null for none.
const sdp::Codec* findOffered(const sdp::MediaDescription& offered, const sdp::Codec& wanted) {
  // The result points into `offered`, and answerCodecs() relies on that to compare codecs by
  // address.
  for (const sdp::Codec& codec : offered.codecs) {
    if (codecsMatch(wanted, codec)) {
      return &codec;
    }
  }
  return nullptr;
}

// "sha-256 AB:CD:..." into the section's algorithm and value.
void setFingerprint(const std::string& fingerprint, sdp::MediaDescription& section) {
  const size_t space = fingerprint.find(' ');
  section.fingerprint_algorithm = fingerprint.substr(0, space);
  // Without a space the whole text has become the algorithm and the value stays empty.
  section.fingerprint = space == std::string::npos ? std::string() : fingerprint.substr(space + 1);
}

}  // namespace

// Up to 10 digits joined with up to 9 give at most 4294967295999999999, which still fits a signed
// 64-bit integer, as SDP parsers often expect of the session id.
DescriptionFactory::DescriptionFactory(Settings settings)
    : settings_(std::move(settings)),
      session_id_(std::to_string(randomUint32()) + std::to_string(randomUint32() % 1000000000)) {}

sdp::SessionDescription DescriptionFactory::newSession() {
  sdp::SessionDescription description;
  description.session_id = session_id_;
  // Offers and answers share this counter, so each new description has a higher version than the
  // one before; an answer that ends in an error uses up a number too.
  description.session_version = ++session_version_;
  description.extmap_allow_mixed = settings_.extmap_allow_mixed;
  description.has_msid_semantic = true;
  description.msid_semantic = " WMS";
  return description;
}

void DescriptionFactory::addTransport(const LocalTransportInfo& transport,
                                      sdp::MediaDescription& section) {
  if (transport.rtp_address.empty()) {
    section.port = kPlaceholderPort;
    section.connection_address = kPlaceholderAddress;
    section.rtcp_port = kPlaceholderPort;
    section.rtcp_address = kPlaceholderAddress;
  } else {
    // RFC 8839 4.2.1.2 (4.4.1.2.2 once a pair is selected): the default
    // candidate in the c= and m= lines, so that a peer without ICE sends to
    // it, also in the offers and answers of a hold or a resume.
    const bool own_rtcp = !transport.rtcp_address.empty();
    // Without an RTCP address of its own, RTCP is announced on the RTP address and port.
    section.port = transport.rtp_port;
    section.connection_address = transport.rtp_address;
    section.rtcp_port = own_rtcp ? transport.rtcp_port : transport.rtp_port;
    section.rtcp_address = own_rtcp ? transport.rtcp_address : transport.rtp_address;
    section.candidates = transport.candidates;
  }
  // The credentials are set even with placeholder addresses, because the peer needs them to check
  // candidates that follow later.
  section.ice_ufrag = transport.ice_ufrag;
  section.ice_pwd = transport.ice_pwd;
  section.ice_options = "trickle";
}

void DescriptionFactory::addSending(const LocalMediaInfo& media, sdp::MediaDescription& section) {
  // An SSRC of 0 stands for no sender. The section's direction must be set before this call, since
  // a section that does not send announces no stream.
  if (media.ssrc == 0 || !sdp::sends(section.direction)) {
    return;
  }
  // A track id of "a1" gives "- a1", the same text in the section's msid and in the SSRC
  // attribute.
  const std::string msid = std::string(kStreamId) + " " + media.track_id;
  section.msid = msid;
  section.ssrcs.push_back({media.ssrc, "cname", settings_.cname});
  section.ssrcs.push_back({media.ssrc, "msid", msid});
}

sdp::MediaDescription DescriptionFactory::offerSection(const LocalMediaInfo& media,
                                                       const LocalTransportInfo& transport) {
  sdp::MediaDescription section;
  section.kind = media.kind;
  section.protocol = profileFor(settings_.security);
  section.mid = media.mid;
  section.direction = media.direction;
  addTransport(transport, section);
  if (settings_.security == MediaSecurityKind::kDtls) {
    setFingerprint(transport.fingerprint, section);
    // Leaves the choice of DTLS role to the answerer.
    section.setup = "actpass";
  } else if (settings_.security == MediaSecurityKind::kSdes) {
    const int suites = settings_.offer_aes128_sha1_32 ? 2 : 1;
    for (int i = 0; i < suites; ++i) {
      // Each suite gets a fresh key and a tag counted from 1. The answer repeats the tag of the
      // suite it picked, which tells the offerer which key is in use.
      section.cryptos.push_back(
          {i + 1, kSdesSuites[i], "inline:" + settings_.new_sdes_key(), std::string()});
    }
  }
  section.rtcp_mux = true;
  section.extmaps = supportedExtmaps(media.kind);
  section.codecs = preferredCodecs(media.kind, media.codec_preferences);
  // The formats list repeats the payload types in codec order, which on an m-line is the order of
  // preference.
  for (const sdp::Codec& codec : section.codecs) {
    section.formats.push_back(std::to_string(codec.payload_type));
  }
  addSending(media, section);
  return section;
}

sdp::SessionDescription DescriptionFactory::createOffer(
    const std::vector<LocalMediaInfo>& media, const std::vector<LocalTransportInfo>& transports) {
  sdp::SessionDescription offer = newSession();
  std::vector<std::string> mids;
  for (size_t i = 0; i < media.size(); ++i) {
    // Rejected media keep their m-line so that indexes stay aligned across media, transports and
    // offer; their mids stay out of the bundle group. For the others transports.at(i) throws when
    // there is no entry.
    if (media[i].rejected) {
      offer.media.push_back(
          rejectedSection(media[i].kind, profileFor(settings_.security), {}, media[i].mid));
      continue;
    }
    offer.media.push_back(offerSection(media[i], transports.at(i)));
    mids.push_back(media[i].mid);
  }
  if (!mids.empty()) {
    offer.bundle_groups.push_back(mids);
  }
  return offer;
}

sdp::MediaDescription DescriptionFactory::rejectedSection(const std::string& kind,
                                                          const std::string& protocol,
                                                          const std::vector<std::string>& formats,
                                                          const std::string& mid) {
  sdp::MediaDescription section;
  section.kind = kind;
  // Port 0 is what marks the section as rejected in SDP.
  section.port = 0;
  section.protocol = protocol;
  // An m-line needs at least one format even when rejected, so the first offered one is repeated,
  // or "0" stands in when there is none.
  section.formats =
      formats.empty() ? std::vector<std::string>{"0"} : std::vector<std::string>{formats.front()};
  section.connection_address = kPlaceholderAddress;
  section.mid = mid;
  section.direction = sdp::Direction::kInactive;
  return section;
}

bool DescriptionFactory::answerCodecs(const sdp::MediaDescription& offered,
                                      const LocalMediaInfo& media, sdp::MediaDescription& section) {
  // Ordered by the local preferences when there are any, else as offered.
  std::vector<sdp::Codec> wanted = preferredCodecs(media.kind, media.codec_preferences);
  std::vector<const sdp::Codec*> chosen;
  // If we support opus and PCMU in that order and the offer lists PCMU first, the answer starts
  // with PCMU; with local preferences set it starts with opus.
  if (media.codec_preferences.empty()) {
    for (const sdp::Codec& codec : offered.codecs) {
      for (const sdp::Codec& ours : wanted) {
        // Comparing addresses accepts only the first offered entry that matches ours, so a second
        // offered entry matching the same codec is not answered for it.
        if (&codec == findOffered(offered, ours)) {
          chosen.push_back(&codec);
        }
      }
    }
  } else {
    for (const sdp::Codec& ours : wanted) {
      if (const sdp::Codec* codec = findOffered(offered, ours)) {
        chosen.push_back(codec);
      }
    }
  }
  for (const sdp::Codec* codec : chosen) {
    // This always finds an entry, because each chosen codec got there by matching one in `wanted`.
    const auto ours = std::find_if(wanted.begin(), wanted.end(), [&](const sdp::Codec& entry) {
      return codecsMatch(entry, *codec);
    });
    // Starting from the offered codec keeps the peer's payload type number; our own format
    // parameters replace the offered ones only when we have any.
    sdp::Codec answered = *codec;
    answered.fmtp = ours->fmtp.empty() ? codec->fmtp : ours->fmtp;
    answered.feedback = commonFeedback(*ours, *codec);
    section.codecs.push_back(std::move(answered));
    section.formats.push_back(std::to_string(codec->payload_type));
  }
  // Telephone-event alone carries no audio.
  return std::any_of(section.codecs.begin(), section.codecs.end(),
                     [](const sdp::Codec& codec) { return !isTelephoneEvent(codec); });
}

// Picks the keying for one section. A DTLS profile rules out SDES. Where a fingerprint and a
// usable crypto line are both offered, the local setting decides; where only one is usable it is
// taken, even if the setting prefers the other. With local security off, or an offer that is not
// secured, the result is kNone.
MediaSecurityKind DescriptionFactory::answerSecurityOf(const sdp::MediaDescription& offered) const {
  if (settings_.security == MediaSecurityKind::kNone || !offered.isSecure()) {
    return MediaSecurityKind::kNone;
  }
  const bool can_dtls = !offered.fingerprint.empty();
  const bool can_sdes =
      !offered.isDtls() && std::any_of(offered.cryptos.begin(), offered.cryptos.end(),
                                       [](const sdp::Crypto& c) { return isSdesSuite(c.suite); });
  if (can_sdes && (settings_.security == MediaSecurityKind::kSdes || !can_dtls)) {
    return MediaSecurityKind::kSdes;
  }
  return can_dtls ? MediaSecurityKind::kDtls : MediaSecurityKind::kNone;
}

bool DescriptionFactory::answerSecurity(const sdp::MediaDescription& offered,
                                        const LocalTransportInfo& transport,
                                        sdp::MediaDescription& section) {
  switch (answerSecurityOf(offered)) {
    case MediaSecurityKind::kSdes:
      // The first offered suite we know wins, so the offerer's order decides. The answer repeats
      // its tag but carries a key of our own.
      for (const sdp::Crypto& crypto : offered.cryptos) {
        if (isSdesSuite(crypto.suite)) {
          section.cryptos.push_back(
              {crypto.tag, crypto.suite, "inline:" + settings_.new_sdes_key(), std::string()});
          return true;
        }
      }
      return false;
    case MediaSecurityKind::kDtls: {
      setFingerprint(transport.fingerprint, section);
      // RFC 8842 5.3: the answerer takes the client role unless the offerer
      // insists on it.
      section.setup = offered.setup == "active" ? "passive" : "active";
      return true;
    }
    case MediaSecurityKind::kNone:
      break;
  }
  // Secured media this connection cannot secure is rejected.
  return !offered.isSecure();
}

bool DescriptionFactory::answerSection(const sdp::MediaDescription& offered,
                                       const LocalMediaInfo& media,
                                       const LocalTransportInfo& transport,
                                       sdp::MediaDescription& section) {
  if (offered.isRejected() || offered.kind != media.kind || !isSupportedProfile(offered.protocol)) {
    return false;
  }
  section.kind = offered.kind;
  section.protocol = offered.protocol;
  section.mid = media.mid;
  // We send only if the peer receives, and the reverse: local send-and-receive against an offered
  // send-only leaves us receiving only.
  section.direction =
      sdp::makeDirection(sdp::sends(media.direction) && sdp::receives(offered.direction),
                         sdp::receives(media.direction) && sdp::sends(offered.direction));
  addTransport(transport, section);
  // On false the section is left partly filled, and createAnswer() replaces it with a rejected
  // one.
  if (!answerSecurity(offered, transport, section) || !answerCodecs(offered, media, section)) {
    return false;
  }
  section.rtcp_mux = offered.rtcp_mux;
  // The offered entry is copied instead of ours, so the answer keeps the mapping the offerer
  // chose.
  for (const sdp::Extmap& extmap : offered.extmaps) {
    const auto& ours = supportedExtmaps(media.kind);
    if (std::any_of(ours.begin(), ours.end(),
                    [&](const sdp::Extmap& entry) { return entry.uri == extmap.uri; })) {
      section.extmaps.push_back(extmap);
    }
  }
  addSending(media, section);
  return true;
}

bool DescriptionFactory::createAnswer(const sdp::SessionDescription& offer,
                                      const std::vector<const LocalMediaInfo*>& media,
                                      const std::vector<LocalTransportInfo>& transports,
                                      sdp::SessionDescription& answer, std::string& error) {
  // The output is overwritten even if the call fails later. `media` must have an entry for each
  // offered m-line, null for one to reject, and `transports` an entry wherever `media` is not
  // null.
  answer = newSession();
  answer.extmap_allow_mixed = settings_.extmap_allow_mixed && offer.extmap_allow_mixed;
  for (size_t i = 0; i < offer.media.size(); ++i) {
    const sdp::MediaDescription& offered = offer.media[i];
    // Missing RTCP multiplexing fails the whole answer, not just the section, but only for an
    // m-line that would otherwise be considered.
    if (settings_.rtcp_mux_required && !offered.isRejected() && !offered.rtcp_mux && media[i]) {
      error = "The offer's m-line " + std::to_string(i) +
              " does not multiplex RTCP, which this connection requires";
      return false;
    }
    sdp::MediaDescription section;
    if (media[i] == nullptr || !answerSection(offered, *media[i], transports.at(i), section)) {
      section = rejectedSection(offered.kind, offered.protocol, offered.formats,
                                offered.mid.empty() ? std::string() : offered.mid);
    }
    answer.media.push_back(std::move(section));
  }
  // Each offered group is reduced to its accepted sections: 0, 1 and 2 with 1 rejected become 0
  // and 2, and a group with none left is dropped. Matching uses the answer's mids, so a local
  // medium must carry the mid of its offered section to be bundled.
  for (const auto& group : offer.bundle_groups) {
    std::vector<std::string> accepted;
    for (const std::string& mid : group) {
      for (const sdp::MediaDescription& section : answer.media) {
        if (section.mid == mid && !section.isRejected()) {
          accepted.push_back(mid);
        }
      }
    }
    if (!accepted.empty()) {
      answer.bundle_groups.push_back(accepted);
    }
  }
  return true;
}

}  // namespace libwebrtc
