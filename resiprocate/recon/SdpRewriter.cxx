/*
 * Edits session descriptions in place as they pass between the local peer connection and a SIP
 * peer, steered by one Settings value. describeOffer has to record the peer's offer before
 * removeUnsupportedMedia drops the m-lines the peer connection does not take and marks them in
 * that record. The same record later lets the prepareLocal methods put those m-lines back as
 * refused, and lets prepareRemoteAnswer strip them again, so that positions match on both sides.
 * With ICE off, ICE attributes are dropped toward SIP, and candidates are built from the peer's
 * plain addresses and ports.
 */
#include "recon/SdpRewriter.hxx"

#include <algorithm>
#include <cstring>
#include <utility>

#include "rutil/Logger.hxx"
#include "rutil/ParseException.hxx"
#include "sdpcontainer/SdpContentsConverter.hxx"

namespace recon {

namespace {

using resip::Data;
using resip::SdpContents;
using Medium = SdpContents::Session::Medium;

constexpr const char* kInactive = "inactive";
constexpr const char* kSendOnly = "sendonly";
constexpr const char* kRecvOnly = "recvonly";
constexpr const char* kSendRecv = "sendrecv";
// The order the direction rules look for a medium's direction.
constexpr const char* kDirections[] = {kInactive, kSendOnly, kRecvOnly, kSendRecv};

constexpr const char* kProfileLevelId = "profile-level-id=";
constexpr const char* kPacketizationMode = "packetization-mode=";
// The media library's baseline profile, preferred when a peer's is unknown.
constexpr const char* kConstrainedBaseline = "42e";
// The format of a refused m-line whose offer named none (RFC 4566 wants
// at least one).
constexpr const char* kRefusedFormat = "0";
// Priority of the remote candidates made for a peer without ICE.
constexpr int kNoIcePriority = 555;

bool isAudio(const Medium& medium) {
  return medium.name() == "audio";
}

// The medium's own attribute, not the session's: a copy of a medium has no
// session to fall back on.
bool ownsAttribute(const Medium& medium, const Data& key) {
  return Medium(medium).exists(key);
}

// The reference points into the attribute list, so a caller that goes on to clear the attribute
// must copy the value first.
const Data& firstValue(const Medium& medium, const Data& key) {
  const std::list<Data>& values = medium.getValues(key);
  return values.empty() ? Data::Empty : values.front();
}

// Clears all four names first, so the medium itself ends with exactly one direction attribute
// whatever it had before.
void setDirection(Medium& medium, const char* direction) {
  for (const char* name : kDirections) {
    medium.clearAttribute(name);
  }
  medium.addAttribute(direction);
}

// The m-line of a kind the peer connection takes from a peer's offer: the
// first live one, else the first one. A refused m-line (port 0) kept over a
// live one would refuse the live stream too.
const Medium* keptMedium(const SdpContents::Session::MediumContainer& media, const char* kind) {
  // Remembers the first m-line of the kind in case none is live. Ports 0, 5004, 5006 give the
  // second line; 0, 0 give the first. Null means the kind is absent.
  const Medium* first = nullptr;
  for (const Medium& medium : media) {
    if (medium.name() != kind) {
      continue;
    }
    if (medium.port() != 0) {
      return &medium;
    }
    if (first == nullptr) {
      first = &medium;
    }
  }
  return first;
}

}  // namespace

SdpRewriter::SdpRewriter(Settings settings) : mSettings(std::move(settings)) {}

// --- Local SDP for the peer connection ---

void SdpRewriter::updateDirectionAttrsPC(SdpContents& sdp) const {
  updateDirections(sdp, true);
}

void SdpRewriter::setProtocolAndSdesCrypto(SdpContents& sdp) const {
  for (Medium& medium : sdp.session().media()) {
    medium.setProtocol(Data(mSettings.transportProfile));
    if (!mSettings.sdesSrtp) {
      continue;
    }
    const Data& key = isAudio(medium) ? mSettings.sdesKeyAudio : mSettings.sdesKeyOther;
    // Old crypto lines go first, so that the tags 1 and 2 stay unique within the medium. Both
    // suites carry the same key.
    medium.clearAttribute("crypto");
    medium.addAttribute("crypto", "1 AES_CM_128_HMAC_SHA1_80 inline:" + key);
    medium.addAttribute("crypto", "2 AES_CM_128_HMAC_SHA1_32 inline:" + key);
  }
}

void SdpRewriter::removeUnsupportedRtcpFb(SdpContents& sdp) {
  for (Medium& medium : sdp.session().media()) {
    for (SdpContents::Session::Codec& codec : medium.codecs()) {
      std::vector<Data>& feedback = codec.rtcpFb();
      feedback.erase(std::remove_if(feedback.begin(), feedback.end(),
                                    [](const Data& value) {
                                      return value == "goog-remb" || value == "transport-cc";
                                    }),
                     feedback.end());
    }
  }
}

void SdpRewriter::removeRtcpWhenRtcpMux(SdpContents& sdp) {
  for (Medium& medium : sdp.session().media()) {
    if (medium.exists("rtcp-mux")) {
      medium.clearAttribute("rtcp");
    }
  }
}

void SdpRewriter::unifyIceCredentials(SdpContents& sdp) const {
  SdpContents::Session::MediumContainer& media = sdp.session().media();
  // Acts with ICE off and copies the first medium's credentials over those of the others. The
  // empty test guards front() and the std::next below, which need at least one medium.
  if (mSettings.iceEnabled || media.empty()) {
    return;
  }
  const Data ufrag = firstValue(media.front(), "ice-ufrag");
  const Data pwd = firstValue(media.front(), "ice-pwd");
  for (auto medium = std::next(media.begin()); medium != media.end(); ++medium) {
    medium->clearAttribute("ice-ufrag");
    medium->clearAttribute("ice-pwd");
    medium->addAttribute("ice-ufrag", ufrag);
    medium->addAttribute("ice-pwd", pwd);
  }
}

// --- Local SDP for the SIP peer ---

void SdpRewriter::prepareLocalOfferForSip(SdpContents& offer,
                                          const std::vector<OfferedMedium>& session) const {
  // The cleanup and the directions come before the refused m-lines go back in, so they touch just
  // the streams the peer connection carries. An offer needs no per-line callback, hence the null.
  dropForSip(offer);
  updateDirectionAttrs(offer);
  putBackSessionMedia(offer, session, nullptr);
}

void SdpRewriter::prepareLocalAnswerForSip(SdpContents& answer,
                                           const std::vector<OfferedMedium>& offer) const {
  dropForSip(answer);
  // Directions come from the recorded offer, not from updateDirectionAttrs, since an answer may
  // use only what the offer allowed. A medium already at port 0 is left as it is.
  putBackSessionMedia(answer, offer, [this](Medium& medium, const OfferedMedium& offered) {
    if (medium.port() != 0) {
      answerDirection(medium, offered);
    }
  });
}

void SdpRewriter::updateDirectionAttrs(SdpContents& sdp) const {
  updateDirections(sdp, false);
}

// --- Peer's SDP for the peer connection ---

std::vector<SdpRewriter::OfferedMedium> SdpRewriter::describeOffer(const SdpContents& offer) {
  // One entry per m-line, in the offer's order. Later steps pair entries with m-lines by position,
  // so no entry may be skipped or moved.
  std::vector<OfferedMedium> described;
  for (const Medium& medium : offer.session().media()) {
    OfferedMedium offered;
    offered.name = medium.name();
    offered.protocol = medium.protocol();
    // The codecs take the RTP payload numbers out of the formats.
    for (const SdpContents::Session::Codec& codec : medium.codecs()) {
      offered.formats.push_back(Data(codec.payloadType()));
    }
    for (const Data& format : medium.getFormats()) {
      offered.formats.push_back(format);
    }
    // Seen from the offerer's side; answerDirection swaps the two for the answer.
    const SdpContents::Session::Direction& direction = medium.getDirection();
    offered.sends = direction.send();
    offered.receives = direction.recv();
    described.push_back(std::move(offered));
  }
  return described;
}

void SdpRewriter::removeUnsupportedMedia(SdpContents& sdp, std::vector<OfferedMedium>* offered) {
  SdpContents::Session::MediumContainer& media = sdp.session().media();
  // Both are picked before anything is erased and then compared by address, which relies on the
  // container leaving other elements in place when one is erased.
  const Medium* keptAudio = keptMedium(media, "audio");
  const Medium* keptVideo = keptMedium(media, "video");
  size_t index = 0;
  // index counts the m-lines of the offer as it came, erased ones included. With audio, image,
  // video, erasing image marks entry 1, and video is still matched with entry 2.
  for (auto medium = media.begin(); medium != media.end(); ++index) {
    if (&*medium == keptAudio || &*medium == keptVideo) {
      ++medium;
      continue;
    }
    InfoLog(<< "Remove unsupported/duplicated media:" << medium->name());
    if (offered != nullptr && index < offered->size()) {
      (*offered)[index].reachesPeerConnection = false;
    }
    medium = media.erase(medium);
  }
}

void SdpRewriter::prepareRemoteAnswer(SdpContents& answer,
                                      const std::vector<OfferedMedium>& session) const {
  // Has to come first: it removes the places the peer connection never had, so the steps after it
  // work on the m-lines the peer connection knows, in its order.
  removeSessionOnlyMedia(answer, session);
  applyCodecFilter(answer);
  checkRtcpMuxAndGroup(answer);
  prepareRemoteSdpForNoIce(answer);
  adaptH264Fmtp(answer);
}

void SdpRewriter::applyCodecFilter(SdpContents& sdp) const {
  for (Medium& medium : sdp.session().media()) {
    applyCodecFilter(medium);
  }
}

void SdpRewriter::prepareRemoteSdpForNoIce(SdpContents& sdp) const {
  if (mSettings.iceEnabled) {
    return;
  }
  for (Medium& medium : sdp.session().media()) {
    // A session-level ufrag does not count here; plain exists() would find it and leave the medium
    // without its own.
    if (!ownsAttribute(medium, "ice-ufrag")) {
      medium.addAttribute("ice-ufrag", mSettings.iceUfrag);
    }
    medium.clearAttribute("ice-pwd");
    medium.clearAttribute("candidate");
  }
}

void SdpRewriter::adaptH264Fmtp(SdpContents& sdp) const {
  for (Medium& medium : sdp.session().media()) {
    if (medium.name() != "video") {
      continue;
    }
    for (SdpContents::Session::Codec& codec : medium.codecs()) {
      if (codec.getName() == "H264") {
        replaceH264ProfileLevelId(codec.parameters(), mSettings.h264ProfileLevelIds);
        replaceH264PacketizationMode(codec.parameters(), mSettings.h264PacketizationMode);
      }
    }
  }
}

void SdpRewriter::limitVideoBandwidth(SdpContents& sdp) const {
  if (mSettings.videoBitrateKbps <= 0) {
    return;
  }
  const auto limit = static_cast<unsigned long>(mSettings.videoBitrateKbps);
  for (Medium& medium : sdp.session().media()) {
    if (isAudio(medium)) {
      continue;
    }
    const auto& bandwidths = medium.bandwidths();
    // The limit can lower a value but not raise it: with a limit of 500, a first bandwidth of 1000
    // becomes 500, 300 stays, and a medium with none gets 500.
    if (bandwidths.empty() || bandwidths.front().kbPerSecond() >= limit) {
      medium.setBandwidth(SdpContents::Session::Bandwidth("AS", limit));
    }
  }
}

void SdpRewriter::checkRtcpMuxAndGroup(SdpContents& sdp) const {
  // One medium that keeps rtcp-mux is enough to keep the session's group. With mux disabled in the
  // settings none keeps it, so the group goes too.
  bool muxKept = false;
  for (Medium& medium : sdp.session().media()) {
    if (!medium.exists("rtcp-mux")) {
      continue;
    }
    if (mSettings.rtcpMux) {
      muxKept = true;
    } else {
      medium.clearAttribute("rtcp-mux");
    }
  }
  if (!muxKept && sdp.session().exists("group")) {
    DebugLog(<< "remove session attrib 'group' as missed 'rtcp-mux'");
    sdp.session().clearAttribute("group");
  }
}

SdpRewriter::SrtpPolicy SdpRewriter::checkSrtpPolicy(const SdpContents& offer) const {
  size_t active = 0;
  size_t withCrypto = 0;
  size_t withFingerprint = 0;
  for (const Medium& medium : offer.session().media()) {
    const bool crypto = medium.exists("crypto");
    const bool fingerprint = medium.exists("fingerprint");
    if (mSettings.secureMedia && !crypto && !fingerprint) {
      InfoLog(<< "SRTP required by local side, but no 'fingerprint'/'crypto' attributes received");
      return {false, false};
    }
    // Matched as a substring, so RTP/SAVP, RTP/SAVPF and UDP/TLS/RTP/SAVPF all count as SRTP.
    if (medium.protocol().find("SAVP") != Data::npos && !mSettings.sdesSrtp &&
        !mSettings.dtlsSrtp) {
      InfoLog(<< "SRTP required by remote side, but disabled on local");
      return {false, false};
    }
    // A refused stream (port 0) carries no media: it neither makes the
    // offer mixed nor secure.
    if (medium.port() != 0) {
      ++active;
      withCrypto += crypto ? 1 : 0;
      withFingerprint += fingerprint ? 1 : 0;
    }
  }
  // The second value asks for one method across the live streams. With two of them, one having
  // just crypto and the other just a fingerprint, active is 2 and each count is 1, so it is false.
  return {true, withCrypto == active || withFingerprint == active};
}

std::vector<SdpRewriter::RemoteCandidate> SdpRewriter::remoteCandidatesFromSdp(
    const SdpContents& sdp) const {
  std::vector<RemoteCandidate> candidates;
  if (mSettings.iceEnabled) {
    return candidates;
  }
  std::unique_ptr<sdpcontainer::Sdp> model;
  try {
    model = sdpcontainer::SdpContentsConverter::convert(sdp);
  } catch (const resip::BaseException& e) {
    WarningLog(<< "No remote candidates from a malformed SDP: " << e);
    return candidates;
  }
  int index = 0;
  for (const auto& line : model->getMediaLines()) {
    if (line->getConnections().empty()) {
      continue;
    }
    const auto& rtp = line->getConnections().front();
    // A refused stream has no address to send to.
    if (rtp.port != 0) {
      std::string mid = line->getIdentificationTag().toString();
      if (mid.empty()) {
        mid = std::to_string(index);
      }
      candidates.push_back({mid, index, remoteCandidateText(1, rtp.addr, rtp.port)});
      // An RTCP line may give a port without an address; the RTP address then serves for both.
      if (!line->getRtcpConnections().empty()) {
        const auto& rtcp = line->getRtcpConnections().front();
        candidates.push_back(
            {mid, index,
             remoteCandidateText(2, rtcp.addr.empty() ? rtp.addr : rtcp.addr, rtcp.port)});
      } else {
        // With no RTCP line, RTCP is taken to be on the next port up: RTP on 5004 gives 5005.
        candidates.push_back({mid, index, remoteCandidateText(2, rtp.addr, rtp.port + 1)});
      }
      StackLog(<< "addRemoteCandidate: " << rtp.addr << ":" << rtp.port << " mid: " << mid);
    }
    ++index;
  }
  return candidates;
}

// --- H264 format parameters ---

void SdpRewriter::replaceH264ProfileLevelId(Data& parameters, const Data& supported) {
  const Data::size_type at = parameters.find(kProfileLevelId);
  // An id is six characters long, so a setting of five or fewer cannot hold one, and the peer's
  // parameters stay as they came.
  if (supported.size() <= 5 || at == Data::npos) {
    return;
  }
  const Data old = parameters.substr(at + strlen(kProfileLevelId), 6);
  if (old.empty() || supported.find(old) != Data::npos) {
    return;
  }
  // With "640c1f;42e01f" supported and "4d0032" from the peer, the id is not listed, "42e" is
  // found at 7, and "42e01f" replaces it. Without a "42e" entry the first six characters of the
  // setting are taken.
  Data::size_type baseline = supported.find(kConstrainedBaseline);
  if (baseline == Data::npos) {
    baseline = 0;
  }
  const Data replacement = supported.substr(baseline, 6);
  InfoLog(<< "Replace " << kProfileLevelId << old << " with:" << replacement);
  parameters.replace(old, replacement);
}

void SdpRewriter::replaceH264PacketizationMode(Data& parameters, const Data& mode) {
  if (mode.empty()) {
    return;
  }
  const char wanted = mode[0];
  const Data::size_type at = parameters.find(kPacketizationMode);
  // With mode "1", "profile-level-id=42e01f" becomes
  // "profile-level-id=42e01f;packetization-mode=1".
  if (at == Data::npos) {
    InfoLog(<< "Append " << kPacketizationMode << wanted);
    // No leading separator on an empty parameter list (RFC 4566 fmtp).
    parameters = parameters.empty() ? Data(kPacketizationMode) + wanted
                                    : parameters + ";" + kPacketizationMode + wanted;
    return;
  }
  const Data::size_type value = at + strlen(kPacketizationMode);
  // The key may end the string with no value after it; reading parameters[value] would then be out
  // of range, so the mode is appended.
  if (value >= parameters.size()) {
    parameters += wanted;
  } else if (parameters[value] != wanted) {
    InfoLog(<< "Replace " << kPacketizationMode << parameters[value] << " with:" << wanted);
    parameters = parameters.substr(0, value) + wanted + parameters.substr(value + 1);
  }
}

// --- Helpers ---

const char* SdpRewriter::chosenDirection(const Medium& medium, bool forPeerConnection) const {
  const bool audio = isAudio(medium);
  const bool localHold = audio ? mSettings.localAudioHold : mSettings.localVideoHold;
  const bool remoteHold = audio ? mSettings.remoteAudioHold : mSettings.remoteVideoHold;
  if (localHold) {
    // RFC 3264 section 8.4: a SIP peer is held with sendonly (it may hear
    // music); the peer connection sends nothing at all.
    return remoteHold || forPeerConnection ? kInactive : kSendOnly;
  }
  // Held by the peer alone, this side may still listen, hence recvonly; with no hold on either
  // side the stream is sendrecv.
  return remoteHold ? kRecvOnly : kSendRecv;
}

void SdpRewriter::updateDirections(SdpContents& sdp, bool forPeerConnection) const {
  for (Medium& medium : sdp.session().media()) {
    // A refused stream already marked inactive stays so; a change of hold must not give it a live
    // direction.
    if (medium.port() == 0 && medium.exists(kInactive)) {
      continue;
    }
    const char* chosen = chosenDirection(medium, forPeerConnection);
    // Replaces the first direction that differs from the chosen one, then stops: sendrecv under a
    // local hold becomes sendonly toward SIP. A direction found at session level is not removed
    // there; the medium's new attribute overrides it.
    for (const char* direction : kDirections) {
      if (medium.exists(direction) && std::strcmp(chosen, direction) != 0) {
        medium.clearAttribute(direction);
        medium.addAttribute(chosen);
        break;
      }
    }
  }
}

void SdpRewriter::dropForSip(SdpContents& sdp) const {
  SdpContents::Session& session = sdp.session();
  if (!mSettings.iceEnabled) {
    session.clearAttribute("group");
    session.clearAttribute("msid-semantic");
    session.clearAttribute("extmap-allow-mixed");
  }
  // Bundled streams need rtcp-mux, so the group goes with it even when ICE is on.
  if (!mSettings.rtcpMux) {
    session.clearAttribute("group");
  }
  for (Medium& medium : session.media()) {
    medium.clearAttribute("ice-options");
    if (!mSettings.iceEnabled) {
      for (const char* key : {"ice-ufrag", "ice-pwd", "candidate", "extmap", "ssrc"}) {
        medium.clearAttribute(key);
      }
    }
    if (!mSettings.rtcpMux) {
      medium.clearAttribute("rtcp-mux");
    }
  }
}

// RFC 3264 sections 6 and 8: an answer has the offer's m-lines and a later
// offer the session's, in order; a stream the peer connection does not carry
// keeps its place refused (port 0), with its formats, at least one
// (section 8.2).
void SdpRewriter::putBackSessionMedia(
    SdpContents& sdp, const std::vector<OfferedMedium>& session,
    const std::function<void(Medium&, const OfferedMedium&)>& carried) {
  SdpContents::Session::MediumContainer& media = sdp.session().media();
  // Points at the next m-line the peer connection made; refused ones are inserted before it. If
  // the session has audio, image, video and image is not carried, audio is passed, image goes in
  // before video, and video is passed. Streams beyond the session's list stay at the end.
  auto medium = media.begin();
  for (const OfferedMedium& line : session) {
    if (!line.reachesPeerConnection) {
      Medium refused(line.name, 0, 0, line.protocol);
      for (const Data& format : line.formats) {
        refused.addFormat(format);
      }
      // A peer's m-line without formats: the refused one still needs one.
      if (line.formats.empty()) {
        refused.addFormat(kRefusedFormat);
      }
      media.insert(medium, refused);
      continue;
    }
    if (medium == media.end()) {
      break;
    }
    if (carried) {
      carried(*medium, line);
    }
    ++medium;
  }
}

// The reverse of putBackSessionMedia, for the peer's answer. With audio, image, video and image
// marked as not carried, audio is passed, image erased and video passed. Both branches move on by
// exactly one line of the answer, which keeps it in step with the session.
void SdpRewriter::removeSessionOnlyMedia(SdpContents& sdp,
                                         const std::vector<OfferedMedium>& session) {
  SdpContents::Session::MediumContainer& media = sdp.session().media();
  auto medium = media.begin();
  for (auto line = session.begin(); line != session.end() && medium != media.end(); ++line) {
    medium = line->reachesPeerConnection ? std::next(medium) : media.erase(medium);
  }
}

// RFC 3264 section 6.1: what was offered sendonly is answered recvonly,
// recvonly sendonly, inactive inactive; a local hold stops receiving.
void SdpRewriter::answerDirection(Medium& medium, const OfferedMedium& offered) const {
  const bool localHold = isAudio(medium) ? mSettings.localAudioHold : mSettings.localVideoHold;
  // What the offerer receives, this side sends, and the other way round. An offered sendrecv under
  // a local hold gives send without receive, so sendonly; an offered sendonly under a local hold
  // gives neither, so inactive.
  const bool send = offered.receives;
  const bool receive = offered.sends && !localHold;
  setDirection(medium, send && receive ? kSendRecv
                       : send          ? kSendOnly
                       : receive       ? kRecvOnly
                                       : kInactive);
}

void SdpRewriter::applyCodecFilter(Medium& medium) const {
  const bool audio = isAudio(medium);
  if (!audio && !mSettings.videoEnabled && !mSettings.hasPeerConnection) {
    InfoLog(<< "Set video port to 0 as video disabled for this call");
    medium.setPort(0);
    return;
  }
  std::list<SdpContents::Session::Codec>& codecs = medium.codecs();
  // Counting comes before removal so that the list is not emptied: if all codecs would go, the
  // port is set to 0 and they stay, leaving the refused m-line its formats. The filter may run
  // twice on a codec and must answer the same both times.
  size_t marked = 0;
  auto removed = [&](const SdpContents::Session::Codec& codec) {
    return mSettings.removeCodec && mSettings.removeCodec(codec.getName().toString(), audio);
  };
  for (const auto& codec : codecs) {
    marked += removed(codec) ? 1 : 0;
  }
  // Applies to audio as well, and to a medium that came without codecs.
  if (codecs.empty() || marked == codecs.size()) {
    InfoLog(<< "Set video port to 0 as there is no video codecs enabled");
    medium.setPort(0);
  } else if (marked > 0) {
    codecs.remove_if(removed);
  }
}

// Component 1 is RTP and 2 is RTCP, as in ICE. The type is relay when TURN is in use and host
// otherwise; the ufrag is the one from the settings.
std::string SdpRewriter::remoteCandidateText(int component, const Data& address,
                                             unsigned long port) const {
  return "candidate:velto_no_ice " + std::to_string(component) + " UDP " +
         std::to_string(kNoIcePriority) + " " + address.toString() + " " + std::to_string(port) +
         " typ " + (mSettings.useTurn ? "relay" : "host") + " ufrag " +
         mSettings.iceUfrag.toString() + " network-id " + mSettings.preferredLocalNetId;
}

}  // namespace recon
