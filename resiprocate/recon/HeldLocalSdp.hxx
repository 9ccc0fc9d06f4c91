#pragma once

#include <map>
#include <string>

#include "sdpcontainer/SdpCandidate.hxx"
#include "stack/SdpContents.hxx"

namespace recon {

// A local SDP that the peer connection produced with placeholder addresses
// (c=0.0.0.0, port 9), held back from the SIP peer while the local ICE
// candidates are gathered. Each candidate that the call may use gives its
// medium a real address and port (RTP, and RTCP in a=rtcp), and with ICE a
// candidate line; once every active medium has what a SIP peer needs, the
// SDP is ready to be sent.
//
// Which candidates count: without ICE only those on the account's preferred
// local address (or the public address STUN found for it), of the kind the
// account's server gives (server-reflexive with STUN, relayed with TURN);
// with ICE every candidate becomes a line, and the first usable one of each
// component sets the medium's address. Without a preferred address (the
// user agent has not found the account's yet) the first host candidate of
// the account's IP version that the media library reports gives it.
//
// Threads: one at a time; the call leg hands it between the SIP processing
// thread and the media library's signalling thread under its mutex.
class HeldLocalSdp {
 public:
  struct Settings {
    bool iceEnabled = false;
    // A STUN server and no TURN server: server-reflexive candidates come.
    bool useStun = false;
    // A TURN server: relayed candidates come.
    bool useTurn = false;
    // Empty until a host candidate gives it (see above).
    std::string preferredLocalIp;
    // Without a preferred address: the IP version of the host candidate that
    // gives it (the account transport's).
    bool ipv6 = false;
    // The public address STUN found earlier in the call (may be empty).
    std::string publicSrflxAddr;
  };

  // What the candidates gave one m-line so far.
  struct MlineState {
    bool needRtpPort = true;
    bool needRtcpPort = true;
    bool srflxRtpSeen = false;
    bool srflxRtcpSeen = false;
    bool relayRtpSeen = false;
    bool relayRtcpSeen = false;
  };

  HeldLocalSdp() = default;
  explicit HeldLocalSdp(Settings settings);

  const Settings& settings() const { return mSettings; }
  resip::SdpContents& sdp() { return mSdp; }
  const resip::SdpContents& sdp() const { return mSdp; }
  const std::map<int, MlineState>& mlineStates() const { return mMlineStates; }

  // Applies one local candidate (the media library's "candidate:..." text)
  // of m-line mlineIndex; false when the text does not parse.
  bool addCandidate(const std::string& text, int mlineIndex);
  // Every active medium has its address and ports (and, with ICE and a
  // STUN or TURN server, has seen a candidate of that server's kind).
  bool allPortsReady() const;
  // An ICE restart gathers every address again.
  void restartGathering() { mMlineStates.clear(); }

  // What the candidates taught about the call's addresses: the public
  // address STUN found, and the network id of the last usable candidate
  // (empty when none was).
  const std::string& publicSrflxAddr() const { return mSettings.publicSrflxAddr; }
  // The local address the media took: the preferred one, or the one a host
  // candidate gave without it (empty while none did).
  const std::string& localIp() const { return mSettings.preferredLocalIp; }
  const std::string& preferredLocalNetId() const { return mPreferredLocalNetId; }

 private:
  // Without a preferred address a host candidate of the right IP version
  // gives it.
  void adoptLocalAddress(const sdpcontainer::SdpCandidate& candidate);
  // Without ICE only the candidates of the account's kind are used.
  bool passesFilter(const sdpcontainer::SdpCandidate& candidate);
  // The candidate is on the preferred local address or the public one.
  bool usable(const sdpcontainer::SdpCandidate& candidate) const;
  void takeAddress(resip::SdpContents::Session::Medium& medium, MlineState& state,
                   const sdpcontainer::SdpCandidate& candidate);
  static void noteServerKind(MlineState& state, const sdpcontainer::SdpCandidate& candidate);
  bool mediumReady(const resip::SdpContents::Session::Medium& medium, int index) const;

  Settings mSettings;
  resip::SdpContents mSdp;
  std::map<int, MlineState> mMlineStates;
  std::string mPreferredLocalNetId;
};

}  // namespace recon
