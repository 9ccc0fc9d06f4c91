// A held local SDP takes the addresses of the local candidates the call
// may use and says when a SIP peer can be sent it.

#include "recon/HeldLocalSdp.hxx"

#include <gtest/gtest.h>

#include <string>

#include "resiprocate/sdpcontainer/SdpTestText.hxx"

namespace recon {
namespace {

using resip::Data;
using resip::SdpContents;
using sdptest::lines;

// What the peer connection writes before any candidate is known.
SdpContents placeholderSdp(bool withRtcp = true) {
  std::string text = lines({"v=0", "o=- 1 2 IN IP4 127.0.0.1", "s=-", "t=0 0",
                            "m=audio 9 RTP/AVP 0", "c=IN IP4 0.0.0.0"});
  // Only the audio medium can lose its RTCP line; video always has one. Without it, audio is ready
  // after a component 1 candidate alone, while video still needs components 1 and 2.
  if (withRtcp) {
    text += lines({"a=rtcp:9 IN IP4 0.0.0.0"});
  }
  text += lines({"m=video 9 RTP/AVP 96", "c=IN IP4 0.0.0.0", "a=rtcp:9 IN IP4 0.0.0.0"});
  return *sdptest::received(text);
}

// Component 1 supplies the port and connection address of a medium, component 2 its a=rtcp line.
// The network id is what preferredLocalNetId() reports once a candidate on the preferred address
// is taken.
std::string host(int component, const char* address, int port, int networkId = 1) {
  return "candidate:1 " + std::to_string(component) + " udp 2015364095 " + address + " " +
         std::to_string(port) + " typ host generation 0 ufrag 5H6N network-id " +
         std::to_string(networkId);
}

// The related address is the local one behind the public mapping, and it is what ties this
// candidate to the preferred IP. No network id is written here.
std::string srflx(int component, const char* address, int port, const char* related) {
  return "candidate:2 " + std::to_string(component) + " udp 1677729535 " + address + " " +
         std::to_string(port) + " typ srflx raddr " + related + " rport 5000 generation 0";
}

std::string relay(int component, const char* address, int port, const char* related) {
  return "candidate:3 " + std::to_string(component) + " udp 33562623 " + address + " " +
         std::to_string(port) + " typ relay raddr " + related + " rport 5000";
}

// The SDP is put in after construction, through the mutable reference that sdp() returns.
HeldLocalSdp held(HeldLocalSdp::Settings settings, SdpContents sdp = placeholderSdp()) {
  HeldLocalSdp result(std::move(settings));
  result.sdp() = std::move(sdp);
  return result;
}

// The index counts from 0 in m-line order, audio then video in the placeholder, and is not checked
// against the number of media. The reference points into the held SDP, so it sees later candidates
// but must not outlive it.
const SdpContents::Session::Medium& medium(HeldLocalSdp& sdp, int index) {
  return *std::next(sdp.sdp().session().media().begin(), index);
}

// STUN, TURN and the IP version keep their defaults; tests that need them set the fields
// afterwards.
HeldLocalSdp::Settings preferring(const char* ip, bool iceEnabled = false) {
  HeldLocalSdp::Settings settings;
  settings.preferredLocalIp = ip;
  settings.iceEnabled = iceEnabled;
  return settings;
}

TEST(HeldLocalSdp, FirstUsableCandidateOfEachComponentGivesTheAddress) {
  HeldLocalSdp sdp = held(preferring("127.0.0.1", true));
  EXPECT_FALSE(sdp.allPortsReady());
  EXPECT_TRUE(sdp.addCandidate(host(1, "127.0.0.1", 4000), 0));
  // A second component 1 candidate is accepted and listed, but the port stays at 4000 because the
  // first one has already filled it.
  EXPECT_TRUE(sdp.addCandidate(host(1, "127.0.0.1", 4444), 0));
  EXPECT_TRUE(sdp.addCandidate(host(2, "127.0.0.1", 4001), 0));
  EXPECT_EQ(medium(sdp, 0).port(), 4000);
  EXPECT_EQ(medium(sdp, 0).getConnections().front().getAddress(), "127.0.0.1");
  EXPECT_EQ(medium(sdp, 0).getValues("rtcp"), std::list<Data>{"4001 IN IP4 127.0.0.1"});
  EXPECT_FALSE(sdp.allPortsReady()) << "the video medium has no address yet";
  // Video needs both components as well; nothing tells the object that gathering has ended, so
  // readiness follows from the filled addresses alone.
  sdp.addCandidate(host(1, "127.0.0.1", 4002), 1);
  sdp.addCandidate(host(2, "127.0.0.1", 4003), 1);
  EXPECT_TRUE(sdp.allPortsReady()) << "ready before gathering completes";
  EXPECT_EQ(sdp.preferredLocalNetId(), "1");
  // With ICE every candidate is a line, cut before " generation".
  EXPECT_EQ(medium(sdp, 0).getValues("candidate"),
            (std::list<Data>{"1 1 udp 2015364095 127.0.0.1 4000 typ host",
                             "1 1 udp 2015364095 127.0.0.1 4444 typ host",
                             "1 2 udp 2015364095 127.0.0.1 4001 typ host"}));
}

TEST(HeldLocalSdp, WithoutIceAddressesButNoCandidateLines) {
  HeldLocalSdp sdp = held(preferring("127.0.0.1"));
  sdp.addCandidate(host(1, "127.0.0.1", 4000), 0);
  EXPECT_EQ(medium(sdp, 0).port(), 4000);
  EXPECT_FALSE(medium(sdp, 0).exists("candidate"));
}

TEST(HeldLocalSdp, AddressesMatchExactly) {
  HeldLocalSdp sdp = held(preferring("10.0.0.1"));
  sdp.addCandidate(host(1, "10.0.0.10", 4000, 7), 0);
  sdp.addCandidate(host(1, "110.0.0.1", 4000, 7), 0);
  EXPECT_EQ(medium(sdp, 0).port(), 9);
  EXPECT_EQ(sdp.preferredLocalNetId(), "");
  sdp.addCandidate(host(1, "10.0.0.1", 4000, 2), 0);
  EXPECT_EQ(medium(sdp, 0).port(), 4000);
  EXPECT_EQ(sdp.preferredLocalNetId(), "2");
}

// Without a preferred address the first host candidate of the account's IP
// version gives it; from then on only candidates on that address count.
struct NoPreferredAddressCase {
  const char* name;
  bool ipv6;
  bool ice;
  // The address expected to become the local IP; the test derives the decoy addresses from the
  // ipv6 flag.
  const char* taken;
};

class HeldLocalSdpWithoutPreferredAddress
    : public ::testing::TestWithParam<NoPreferredAddressCase> {};

TEST_P(HeldLocalSdpWithoutPreferredAddress, TheFirstHostCandidateOfTheVersionGivesIt) {
  HeldLocalSdp::Settings settings = preferring("", GetParam().ice);
  settings.ipv6 = GetParam().ipv6;
  HeldLocalSdp sdp = held(settings, placeholderSdp(false));
  EXPECT_EQ(sdp.localIp(), "");
  sdp.addCandidate(srflx(1, "203.0.113.5", 6000, "10.0.0.9"), 0);
  sdp.addCandidate(host(1, GetParam().ipv6 ? "10.0.0.1" : "fd00::1", 4000), 0);
  EXPECT_EQ(sdp.localIp(), "") << "neither a server-reflexive one nor the other version";
  sdp.addCandidate(host(1, GetParam().taken, 4100, 3), 0);
  // Right version and type, but it arrives after the local IP is settled, so it neither replaces
  // that address nor fills the video port.
  sdp.addCandidate(host(1, GetParam().ipv6 ? "fd00::2" : "10.0.0.2", 4200), 1);
  EXPECT_EQ(sdp.localIp(), GetParam().taken);
  EXPECT_EQ(medium(sdp, 0).port(), 4100);
  EXPECT_EQ(medium(sdp, 0).getConnections().front().getAddress(), GetParam().taken);
  EXPECT_EQ(sdp.preferredLocalNetId(), "3");
  EXPECT_FALSE(sdp.allPortsReady()) << "the video medium's candidate is on another address";
  // Video becomes ready only with candidates on the adopted address, and its port is then 4300
  // rather than the earlier 4200.
  sdp.addCandidate(host(1, GetParam().taken, 4300), 1);
  sdp.addCandidate(host(2, GetParam().taken, 4301), 1);
  EXPECT_TRUE(sdp.allPortsReady());
  EXPECT_EQ(medium(sdp, 1).port(), 4300);
}

// The last argument names each instance after its case, so names must be unique and hold only
// characters that are valid in a test name.
INSTANTIATE_TEST_SUITE_P(Versions, HeldLocalSdpWithoutPreferredAddress,
                         ::testing::Values(NoPreferredAddressCase{"Ipv4", false, false, "10.0.0.1"},
                                           NoPreferredAddressCase{"Ipv4WithIce", false, true,
                                                                  "10.0.0.1"},
                                           NoPreferredAddressCase{"Ipv6", true, false, "fd00::1"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HeldLocalSdp, Ipv6Addresses) {
  HeldLocalSdp sdp = held(preferring("fd00::1"));
  sdp.addCandidate(host(1, "fd00::1", 4000), 0);
  sdp.addCandidate(host(2, "fd00::1", 4001), 0);
  // The address type follows the candidate's address, replacing the IP4 of the placeholder in both
  // the connection and the RTCP line.
  EXPECT_EQ(medium(sdp, 0).getConnections().front().getAddressType(), SdpContents::IP6);
  EXPECT_EQ(medium(sdp, 0).getValues("rtcp"), std::list<Data>{"4001 IN IP6 fd00::1"});
}

TEST(HeldLocalSdp, WithoutIceOrStunTheSrflxAddressIsLearnt) {
  HeldLocalSdp sdp = held(preferring("10.0.0.1"));
  // The candidate's own address differs from the preferred one; it is matched through raddr, and
  // the public address and port 6000 go into the SDP.
  sdp.addCandidate(srflx(1, "203.0.113.5", 6000, "10.0.0.1"), 0);
  EXPECT_EQ(sdp.publicSrflxAddr(), "203.0.113.5");
  EXPECT_EQ(medium(sdp, 0).port(), 6000) << "its related address is the preferred one";
}

TEST(HeldLocalSdp, WithoutIceStunTakesServerReflexiveOnly) {
  HeldLocalSdp::Settings settings = preferring("10.0.0.1");
  settings.useStun = true;
  HeldLocalSdp sdp = held(settings);
  sdp.addCandidate(host(1, "10.0.0.1", 4000), 0);
  // The host candidate is on the preferred address but has the wrong type for STUN, so the
  // placeholder port stays until the server-reflexive one arrives.
  EXPECT_EQ(medium(sdp, 0).port(), 9);
  sdp.addCandidate(srflx(1, "203.0.113.5", 6000, "10.0.0.1"), 0);
  EXPECT_EQ(medium(sdp, 0).port(), 6000);
  EXPECT_EQ(medium(sdp, 0).getConnections().front().getAddress(), "203.0.113.5");
}

TEST(HeldLocalSdp, WithoutIceTurnTakesRelayedOnly) {
  HeldLocalSdp::Settings settings = preferring("10.0.0.1");
  settings.useTurn = true;
  HeldLocalSdp sdp = held(settings);
  sdp.addCandidate(host(1, "10.0.0.1", 4000), 0);
  // With TURN the same host candidate is passed over, and the relayed one is taken because its
  // related address is the preferred IP.
  EXPECT_EQ(medium(sdp, 0).port(), 9);
  sdp.addCandidate(relay(1, "198.51.100.7", 7000, "10.0.0.1"), 0);
  EXPECT_EQ(medium(sdp, 0).port(), 7000);
}

// With ICE and STUN together, host candidates for every needed component are not enough for
// readiness. Each component must also have seen a server-reflexive candidate: one for audio, which
// has no RTCP line here, and two for video.
TEST(HeldLocalSdp, IceWithStunWaitsForServerReflexiveCandidates) {
  HeldLocalSdp::Settings settings = preferring("10.0.0.1", true);
  settings.useStun = true;
  HeldLocalSdp sdp = held(settings, placeholderSdp(false));
  sdp.addCandidate(host(1, "10.0.0.1", 4000), 0);
  sdp.addCandidate(host(1, "10.0.0.1", 4002), 1);
  sdp.addCandidate(host(2, "10.0.0.1", 4003), 1);
  EXPECT_FALSE(sdp.allPortsReady());
  sdp.addCandidate(srflx(1, "203.0.113.5", 6000, "10.0.0.1"), 0);
  sdp.addCandidate(srflx(1, "203.0.113.5", 6002, "10.0.0.1"), 1);
  EXPECT_FALSE(sdp.allPortsReady()) << "the video medium's RTCP saw none";
  sdp.addCandidate(srflx(2, "203.0.113.5", 6003, "10.0.0.1"), 1);
  EXPECT_TRUE(sdp.allPortsReady());
}

// Readiness can come from the SDP text alone, with no candidate added. Video has port 0 and is
// skipped, while audio has real RTP and RTCP ports. In the second SDP the audio port is real, but
// RTCP still has port 9, which is enough to hold it back.
TEST(HeldLocalSdp, ReadinessWithoutCandidates) {
  // A re-offer that already carries the gathered addresses.
  HeldLocalSdp ready =
      held(preferring("127.0.0.1"),
           *sdptest::received(lines({"v=0", "o=- 1 2 IN IP4 127.0.0.1", "s=-", "t=0 0",
                                     "m=audio 4000 RTP/AVP 0", "c=IN IP4 127.0.0.1",
                                     "a=rtcp:4001 IN IP4 127.0.0.1", "m=video 0 RTP/AVP 96"})));
  EXPECT_TRUE(ready.allPortsReady()) << "a refused stream needs no port";
  HeldLocalSdp rtcpMissing =
      held(preferring("127.0.0.1"),
           *sdptest::received(lines({"v=0", "o=- 1 2 IN IP4 127.0.0.1", "s=-", "t=0 0",
                                     "m=audio 4000 RTP/AVP 0", "a=rtcp:9 IN IP4 0.0.0.0"})));
  EXPECT_FALSE(rtcpMissing.allPortsReady());
}

TEST(HeldLocalSdp, RestartGathersAgain) {
  HeldLocalSdp sdp = held(preferring("127.0.0.1"), placeholderSdp(false));
  sdp.addCandidate(host(1, "127.0.0.1", 4000), 0);
  // One candidate for medium 0 creates one entry; the video medium, which saw none, has no state
  // yet.
  ASSERT_EQ(sdp.mlineStates().size(), 1u);
  sdp.restartGathering();
  EXPECT_TRUE(sdp.mlineStates().empty());
}

// The result tells whether the text could be parsed, not whether the candidate was used. An sctp
// transport or a truncated line gives false, while a well-formed candidate for medium 5 gives true
// although the SDP has only two media. None of them leaves a state entry or a candidate line, even
// with ICE on.
TEST(HeldLocalSdp, UnparsableOrOutOfRangeCandidatesChangeNothing) {
  HeldLocalSdp sdp = held(preferring("127.0.0.1", true));
  EXPECT_FALSE(sdp.addCandidate("candidate:1 1 sctp 1 127.0.0.1 4000 typ host", 0));
  EXPECT_FALSE(sdp.addCandidate("candidate:x", 0));
  EXPECT_TRUE(sdp.addCandidate(host(1, "127.0.0.1", 4000), 5));
  EXPECT_TRUE(sdp.mlineStates().empty());
  EXPECT_FALSE(medium(sdp, 0).exists("candidate"));
}

}  // namespace
}  // namespace recon
