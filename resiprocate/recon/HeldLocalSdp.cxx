#include "recon/HeldLocalSdp.hxx"

#include <utility>

#include "rutil/Logger.hxx"
#include "rutil/ParseBuffer.hxx"
#include "rutil/ParseException.hxx"
#include "sdpcontainer/SdpContentsConverter.hxx"

namespace recon {

namespace {

using resip::Data;
using resip::SdpContents;
using sdpcontainer::SdpCandidate;
using Medium = SdpContents::Session::Medium;

// The port the peer connection writes until a candidate gives the real one
// (the discard port, as trickle ICE has it).
constexpr int kPlaceholderPort = 9;

bool isIpv6(const Data& address) {
  return address.find(":") != Data::npos;
}

// Exactly the address: 10.0.0.1 is no match for 10.0.0.10.
bool candidateMatchesAddress(const SdpCandidate& candidate, const std::string& ip) {
  if (ip.empty()) {
    return false;
  }
  switch (candidate.getCandidateType()) {
    case SdpCandidate::CANDIDATE_TYPE_HOST:
      return candidate.getConnectionAddress() == ip.c_str();
    case SdpCandidate::CANDIDATE_TYPE_SRFLX:
    case SdpCandidate::CANDIDATE_TYPE_RELAY:
      return candidate.getRelatedAddress() == ip.c_str();
    default:
      return false;
  }
}

// The port of an "a=rtcp" value ("port [IN IP4 address]"); -1 when unreadable.
int rtcpPort(const Medium& medium) {
  const std::list<Data>& values = medium.getValues("rtcp");
  if (values.empty()) {
    return -1;
  }
  try {
    resip::ParseBuffer pb(values.front());
    return static_cast<int>(pb.uInt32());
  } catch (const resip::ParseException&) {
    return -1;
  }
}

// The candidate as an SDP attribute value: after "candidate:", without the
// media library's " generation ..." tail.
Data candidateValue(const std::string& text) {
  const size_t colon = text.find(':');
  std::string value = colon == std::string::npos ? text : text.substr(colon + 1);
  const size_t generation = value.find(" generation");
  if (generation != std::string::npos) {
    value.erase(generation);
  }
  return Data(value);
}

}  // namespace

HeldLocalSdp::HeldLocalSdp(Settings settings) : mSettings(std::move(settings)) {}

bool HeldLocalSdp::addCandidate(const std::string& text, int mlineIndex) {
  SdpCandidate candidate;
  try {
    if (!sdpcontainer::SdpContentsConverter::parseCandidateAttribute(text.data(), text.size(),
                                                                     candidate)) {
      return false;
    }
  } catch (const resip::ParseException&) {
    return false;
  }
  adoptLocalAddress(candidate);
  if (!passesFilter(candidate)) {
    return true;
  }
  SdpContents::Session::MediumContainer& media = mSdp.session().media();
  if (mlineIndex < 0 || static_cast<size_t>(mlineIndex) >= media.size()) {
    return true;
  }
  Medium& medium = *std::next(media.begin(), mlineIndex);
  MlineState& state = mMlineStates[mlineIndex];
  if (state.needRtpPort || state.needRtcpPort) {
    takeAddress(medium, state, candidate);
  }
  if (mSettings.iceEnabled) {
    noteServerKind(state, candidate);
    medium.addAttribute("candidate", candidateValue(text));
  }
  return true;
}

bool HeldLocalSdp::allPortsReady() const {
  int index = 0;
  for (const Medium& medium : mSdp.session().media()) {
    if (medium.port() != 0 && !mediumReady(medium, index)) {
      return false;
    }
    ++index;
  }
  return true;
}

void HeldLocalSdp::adoptLocalAddress(const SdpCandidate& candidate) {
  if (!mSettings.preferredLocalIp.empty() ||
      candidate.getCandidateType() != SdpCandidate::CANDIDATE_TYPE_HOST ||
      isIpv6(candidate.getConnectionAddress()) != mSettings.ipv6) {
    return;
  }
  mSettings.preferredLocalIp = candidate.getConnectionAddress().toString();
  InfoLog(<< "No preferred local address yet, the media takes " << mSettings.preferredLocalIp);
}

bool HeldLocalSdp::passesFilter(const SdpCandidate& candidate) {
  if (mSettings.iceEnabled) {
    return true;
  }
  const SdpCandidate::CandidateType type = candidate.getCandidateType();
  if (mSettings.useStun) {
    return type == SdpCandidate::CANDIDATE_TYPE_SRFLX;
  }
  if (type == SdpCandidate::CANDIDATE_TYPE_SRFLX &&
      candidateMatchesAddress(candidate, mSettings.preferredLocalIp)) {
    mSettings.publicSrflxAddr = candidate.getConnectionAddress().toString();
  }
  return !mSettings.useTurn || type == SdpCandidate::CANDIDATE_TYPE_RELAY;
}

bool HeldLocalSdp::usable(const SdpCandidate& candidate) const {
  return candidateMatchesAddress(candidate, mSettings.preferredLocalIp) ||
         candidateMatchesAddress(candidate, mSettings.publicSrflxAddr);
}

void HeldLocalSdp::takeAddress(Medium& medium, MlineState& state, const SdpCandidate& candidate) {
  const bool isUsable = usable(candidate);
  const Data& address = candidate.getConnectionAddress();
  InfoLog(<< "addr:" << address << ":" << candidate.getPort()
          << (isUsable ? " setPrefferedLocalNetId:" : " skipNetId:") << candidate.getNetworkId());
  if (!isUsable) {
    return;
  }
  mPreferredLocalNetId = candidate.getNetworkId().toString();
  const bool ipv6 = isIpv6(address);
  if (candidate.getId() != 2 && state.needRtpPort) {
    medium.setConnection(
        SdpContents::Session::Connection(ipv6 ? SdpContents::IP6 : SdpContents::IP4, address, 0));
    medium.setPort(static_cast<int>(candidate.getPort()));
    state.needRtpPort = false;
  } else if (candidate.getId() == 2 && state.needRtcpPort) {
    medium.clearAttribute("rtcp");
    medium.addAttribute("rtcp",
                        Data(candidate.getPort()) + (ipv6 ? " IN IP6 " : " IN IP4 ") + address);
    state.needRtcpPort = false;
  }
}

void HeldLocalSdp::noteServerKind(MlineState& state, const SdpCandidate& candidate) {
  const bool rtcp = candidate.getId() == 2;
  switch (candidate.getCandidateType()) {
    case SdpCandidate::CANDIDATE_TYPE_SRFLX:
      (rtcp ? state.srflxRtcpSeen : state.srflxRtpSeen) = true;
      break;
    case SdpCandidate::CANDIDATE_TYPE_RELAY:
      (rtcp ? state.relayRtcpSeen : state.relayRtpSeen) = true;
      break;
    default:
      break;
  }
}

bool HeldLocalSdp::mediumReady(const Medium& medium, int index) const {
  const bool hasRtcp = medium.exists("rtcp");
  const auto entry = mMlineStates.find(index);
  if (entry == mMlineStates.end()) {
    return medium.port() != kPlaceholderPort && (!hasRtcp || rtcpPort(medium) != kPlaceholderPort);
  }
  const MlineState& state = entry->second;
  if (state.needRtpPort || (hasRtcp && state.needRtcpPort)) {
    return false;
  }
  if (!mSettings.iceEnabled) {
    return true;
  }
  if (mSettings.useStun) {
    return state.srflxRtpSeen && (!hasRtcp || state.srflxRtcpSeen);
  }
  if (mSettings.useTurn) {
    return state.relayRtpSeen && (!hasRtcp || state.relayRtcpSeen);
  }
  return true;
}

}  // namespace recon
