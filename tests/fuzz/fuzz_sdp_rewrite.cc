// The SDP rewriting between SIP peers and the call's peer connection over
// arbitrary bytes, in both directions and under the account settings that
// change what it does: a peer's SDP as the peer connection gets it, and a
// local SDP (with the candidates it names) as a SIP peer gets it.
// ParseException is the only way to refuse input.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "recon/HeldLocalSdp.hxx"
#include "recon/SdpRewriter.hxx"
#include "rutil/Data.hxx"
#include "rutil/ParseException.hxx"
#include "stack/HeaderFieldValue.hxx"
#include "stack/SdpContents.hxx"

namespace {

using recon::SdpRewriter;

SdpRewriter::Settings accountSettings(bool ice, bool secure) {
  SdpRewriter::Settings settings;
  settings.iceEnabled = ice;
  settings.rtcpMux = ice;
  settings.sdesSrtp = secure && !ice;
  settings.dtlsSrtp = secure && ice;
  settings.secureMedia = secure;
  settings.useTurn = !ice;
  settings.videoEnabled = ice;
  settings.transportProfile = secure ? "RTP/SAVPF" : "RTP/AVP";
  settings.sdesKeyAudio = "QUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFB";
  settings.sdesKeyOther = "QkJCQkJCQkJCQkJCQkJCQkJCQkJCQkJCQkJCQkJC";
  settings.removeCodec = [](const std::string& name, bool audio) {
    return audio ? name == "G729" : name == "VP9";
  };
  settings.localAudioHold = secure;
  settings.remoteVideoHold = ice;
  settings.iceUfrag = "ufrg";
  settings.videoBitrateKbps = 600;
  settings.h264ProfileLevelIds = "42e01f,42001f,4d001f";
  settings.h264PacketizationMode = "1";
  return settings;
}

// The peer's SDP on its way to the peer connection, as an answer and as
// an offer; what the answer to the offer must keep of it.
std::vector<SdpRewriter::OfferedMedium> rewritePeerSdp(const SdpRewriter& rewriter,
                                                       resip::SdpContents body) {
  resip::SdpContents answer = body;
  std::vector<SdpRewriter::OfferedMedium> offered = SdpRewriter::describeOffer(body);
  rewriter.checkSrtpPolicy(body);
  SdpRewriter::removeUnsupportedMedia(body, &offered);
  // The same body as the peer's answer to an offer that put the removed
  // m-lines back.
  rewriter.prepareRemoteAnswer(answer, offered);
  answer.getBodyData();
  rewriter.applyCodecFilter(body);
  rewriter.prepareRemoteSdpForNoIce(body);
  rewriter.adaptH264Fmtp(body);
  rewriter.limitVideoBandwidth(body);
  rewriter.checkRtcpMuxAndGroup(body);
  body.getBodyData();
  rewriter.remoteCandidatesFromSdp(body);
  return offered;
}

// A local SDP on its way to the peer connection and on to the SIP peer,
// its candidate lines taken as gathered candidates.
void rewriteLocalSdp(const SdpRewriter& rewriter, const resip::SdpContents& body,
                     const std::vector<SdpRewriter::OfferedMedium>& offered, bool ice) {
  recon::HeldLocalSdp::Settings heldSettings;
  heldSettings.iceEnabled = ice;
  heldSettings.preferredLocalIp = "127.0.0.1";
  recon::HeldLocalSdp held(heldSettings);
  held.sdp() = body;
  rewriter.updateDirectionAttrsPC(held.sdp());
  rewriter.setProtocolAndSdesCrypto(held.sdp());
  SdpRewriter::removeUnsupportedRtcpFb(held.sdp());
  SdpRewriter::removeRtcpWhenRtcpMux(held.sdp());
  rewriter.unifyIceCredentials(held.sdp());
  int index = 0;
  for (const auto& medium : body.session().media()) {
    for (const resip::Data& candidate : medium.getValues("candidate")) {
      held.addCandidate("candidate:" + candidate.toString(), index);
    }
    ++index;
  }
  held.allPortsReady();
  resip::SdpContents answer = held.sdp();
  rewriter.prepareLocalOfferForSip(held.sdp(), offered);
  held.sdp().getBodyData();
  rewriter.prepareLocalAnswerForSip(answer, offered);
  answer.getBodyData();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) {
    return 0;
  }
  const resip::Data text(reinterpret_cast<const char*>(data),
                         static_cast<resip::Data::size_type>(size));
  const resip::SdpContents body(resip::HeaderFieldValue(text.data(), text.size()),
                                resip::SdpContents::getStaticType());
  for (bool ice : {false, true}) {
    const SdpRewriter rewriter(accountSettings(ice, size % 2 == 1));
    try {
      const auto offered = rewritePeerSdp(rewriter, body);
      rewriteLocalSdp(rewriter, body, offered, ice);
    } catch (const resip::ParseException&) {
    }
  }
  return 0;
}
