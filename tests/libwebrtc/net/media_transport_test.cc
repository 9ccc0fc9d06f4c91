/*
 * Runs two MediaTransport peers against each other on loopback and checks what arrives, what is
 * reported and what is refused, for combinations of ICE, security and RTCP multiplexing. The
 * fixture holds both peers and plays an offer/answer in connect(): both gather, then candidates
 * and remote parameters are exchanged, and packets flow once both are writable. Notices are
 * recorded in each TransportPeer, whose records the tests read through waitFor() or under its
 * mutex. Derived fixtures reuse all this with fewer modes for closing, renegotiation, ICE restart
 * and bad input.
 */
#include "media_transport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "network_thread.h"
#include "transport_peer.h"

namespace libwebrtc {
namespace {

// One row of the test matrix. The name becomes part of the gtest name, so it must be unique within
// its instantiation and hold only letters, digits and underscores.
struct Mode {
  const char* name;
  bool ice;
  MediaSecurity security;
  bool rtcp_mux;
  const char* address;
};

std::string modeName(const ::testing::TestParamInfo<Mode>& info) {
  return info.param.name;
}

// Keeps the component, address and port of a gathered candidate and replaces the rest with fixed
// values, so none of the peer's ICE credentials reach the other side.
std::string noIceCandidate(const CandidateAttribute& local) {
  return "candidate:velto_no_ice " + std::to_string(local.component) + " UDP 555 " + local.address +
         " " + std::to_string(local.port) + " typ host ufrag abcd network-id 1";
}

// Both peers are shaped by the same Mode, so the two ends agree on ICE, security and multiplexing.
// Tests that need a mismatch make it through connect()'s tweak.
class MediaTransportTest : public ::testing::TestWithParam<Mode> {
 protected:
  MediaTransportConfig config() const {
    MediaTransportConfig config;
    config.network_thread = network_;
    config.local_addresses = {GetParam().address};
    config.rtcp_mux = GetParam().rtcp_mux;
    config.security = GetParam().security;
    config.certificate = certificate_;
    return config;
  }

  // `offerer` controls ICE and is the DTLS server, as after an answer with
  // "setup:active".
  MediaTransportRemote remoteOf(TransportPeer& peer, bool offerer) const {
    // Describes `peer` to the other side, and `offerer` says whether that other side is the
    // offerer: remoteOf(answerer_, true) is what offerer_ is given.
    MediaTransportRemote remote;
    if (GetParam().ice) {
      remote.ice_ufrag = peer.transport->local_ice_ufrag();
      remote.ice_pwd = peer.transport->local_ice_pwd();
    }
    remote.ice_controlling = offerer;
    // The fingerprint and the SDES keys are filled in whatever the mode; which of them applies
    // follows from the security set in config().
    remote.dtls_fingerprint = peer.transport->local_fingerprint();
    remote.dtls_role = offerer ? DtlsRole::kServer : DtlsRole::kClient;
    // The keys mirror each other: what one side uses as its local key the other holds as its
    // remote key. With the two lines swapped for one side only, each end would fail to
    // authenticate the other's packets.
    remote.sdes_local_key = offerer ? offer_key_ : answer_key_;
    remote.sdes_remote_key = offerer ? answer_key_ : offer_key_;
    remote.rtcp_mux = GetParam().rtcp_mux;
    return remote;
  }

  void giveCandidates(TransportPeer& from, TransportPeer& to) {
    std::vector<std::string> texts;
    {
      // The texts are copied under the lock and handed over after it is released, so the other
      // transport is not called with this peer's mutex held.
      std::lock_guard<std::mutex> lock(from.mutex);
      texts = from.candidates;
    }
    for (const std::string& text : texts) {
      if (GetParam().ice) {
        EXPECT_TRUE(to.transport->AddRemoteCandidate(text)) << text;
        continue;
      }
      std::optional<CandidateAttribute> local = CandidateAttribute::parse(text);
      // A failed ASSERT leaves only this function; the caller carries on, and the failure is still
      // recorded.
      ASSERT_TRUE(local);
      EXPECT_TRUE(to.transport->AddRemoteCandidate(noIceCandidate(*local)));
    }
  }

  // Offer/answer as the peer connections run it: the answerer learns its
  // candidates before the remote description, the offerer after. `tweak`
  // may spoil what the offerer learns of the answerer.
  void connect(const std::function<void(MediaTransportRemote&)>& tweak = nullptr) {
    offerer_.transport->StartGathering();
    answerer_.transport->StartGathering();
    ASSERT_TRUE(offerer_.waitForGathered());
    ASSERT_TRUE(answerer_.waitForGathered());
    giveCandidates(offerer_, answerer_);
    ASSERT_TRUE(answerer_.transport->SetRemoteParameters(remoteOf(offerer_, false)));
    MediaTransportRemote answer = remoteOf(answerer_, true);
    // The answerer already has its true parameters by now, so a tweak alters the offerer's view
    // alone.
    if (tweak) {
      tweak(answer);
    }
    ASSERT_TRUE(offerer_.transport->SetRemoteParameters(answer));
    giveCandidates(answerer_, offerer_);
    // After a tweak a side may never become writable, so the test itself decides what to wait for.
    if (!tweak) {
      ASSERT_TRUE(offerer_.waitFor([&] { return offerer_.writable; }));
      ASSERT_TRUE(answerer_.waitFor([&] { return answerer_.writable; }));
    }
  }

  // Sends until one packet arrives (UDP may lose the very first); true when
  // the receiver got exactly what was sent.
  // Each call sends a new sequence number: SRTP refuses replays.
  bool carries(TransportPeer& from, TransportPeer& to, bool rtcp) {
    const std::vector<uint8_t> packet = rtcp ? rtcpPacket() : rtpPacket(++sequence_);
    for (int attempt = 0; attempt < 50; ++attempt) {
      // False means that the packet was not sent, so the loop pauses briefly before the next try
      // instead of waiting for an arrival.
      if (rtcp ? from.transport->SendRtcp(packet.data(), packet.size())
               : from.transport->SendRtp(packet.data(), packet.size())) {
        if (to.waitFor([&] { return !(rtcp ? to.rtcp : to.rtp).empty(); },
                       std::chrono::milliseconds(100))) {
          std::lock_guard<std::mutex> lock(to.mutex);
          // front() is the oldest packet on record. A test that sends the same kind twice in one
          // direction must clear the receiver's records in between, or the second call compares
          // with the first packet.
          return (rtcp ? to.rtcp : to.rtp).front() == packet;
        }
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    return false;
  }

  uint16_t sequence_ = 0;
  std::shared_ptr<NetworkThread> network_ = std::make_shared<NetworkThread>();
  std::shared_ptr<const DtlsCertificate> certificate_ = DtlsCertificate::Generate();
  const std::string offer_key_ = MediaTransport::NewSdesKey();
  const std::string answer_key_ = MediaTransport::NewSdesKey();
  // The peers must stay declared after the members above: members are built in order of
  // declaration, and config() reads network_ and certificate_ while the peers are being
  // constructed.
  TransportPeer offerer_{config()};
  TransportPeer answerer_{config()};
};

TEST_P(MediaTransportTest, CarriesRtpAndRtcpBothWays) {
  ASSERT_TRUE(offerer_.transport);
  ASSERT_TRUE(answerer_.transport);
  connect();
  EXPECT_TRUE(carries(offerer_, answerer_, false));
  EXPECT_TRUE(carries(answerer_, offerer_, false));
  EXPECT_TRUE(carries(offerer_, answerer_, true));
  EXPECT_TRUE(carries(answerer_, offerer_, true));
  for (TransportPeer* peer : {&offerer_, &answerer_}) {
    std::lock_guard<std::mutex> lock(peer->mutex);
    EXPECT_EQ(peer->rtcp.size(), 1u) << "RTCP is never delivered as RTP";
    const MediaTransportStats stats = peer->transport->GetStats();
    // One RTP and one RTCP packet went each way, and resends may add more, hence a lower bound.
    EXPECT_GE(stats.packets_sent, 2u);
    EXPECT_GE(stats.packets_received, 2u);
    EXPECT_EQ(stats.srtp_failures, 0u);
    EXPECT_EQ(stats.srtp_cipher,
              GetParam().security == MediaSecurity::kNone ? "" : "AES_CM_128_HMAC_SHA1_80");
    if (GetParam().security == MediaSecurity::kDtls) {
      EXPECT_EQ(stats.dtls_state, "connected");
    }
  }
}

TEST_P(MediaTransportTest, ReportsGatheringConnectionAndSelectedPairs) {
  connect();
  // hostPort() puts an IPv6 address in brackets, and the pattern escapes them because a bare
  // bracket would open a character class. For ::1 the pattern becomes \[::1\]:[0-9]+.
  const std::string host = std::string(GetParam().address).find(':') == std::string::npos
                               ? std::string(GetParam().address)
                               : "\\[" + std::string(GetParam().address) + "\\]";
  const std::regex host_port(host + ":[0-9]+");
  // With multiplexing RTCP shares component 1 with RTP; without it RTCP has component 2, so twice
  // as many candidates are expected.
  const int components = GetParam().rtcp_mux ? 1 : 2;
  for (TransportPeer* peer : {&offerer_, &answerer_}) {
    ASSERT_TRUE(peer->waitFor([&] {
      return std::count(peer->connection_states.begin(), peer->connection_states.end(),
                        RTCIceConnectionState::kCompleted) > 0;
    }));
    std::lock_guard<std::mutex> lock(peer->mutex);
    EXPECT_EQ(peer->gathering_states.front(), RTCIceGatheringState::kGathering);
    EXPECT_EQ(peer->gathering_states.back(), RTCIceGatheringState::kComplete);
    ASSERT_EQ(peer->candidates.size(), static_cast<size_t>(components));
    const std::regex form(
        "candidate:[^ ]+ [12] udp [0-9]+ [^ ]+ [0-9]+ typ host generation 0 "
        "ufrag ([^ ]+) network-id 1");
    for (const std::string& text : peer->candidates) {
      std::smatch match;
      ASSERT_TRUE(std::regex_match(text, match, form)) << text;
      EXPECT_EQ(match[1], peer->transport->local_ice_ufrag());
    }
    const auto connected = std::find(peer->connection_states.begin(), peer->connection_states.end(),
                                     RTCIceConnectionState::kConnected);
    const auto completed = std::find(peer->connection_states.begin(), peer->connection_states.end(),
                                     RTCIceConnectionState::kCompleted);
    // Both searches find the first report of their state. Completed is known to be there from the
    // wait above, and a missing connected would give end(), which fails the comparison as well.
    EXPECT_LT(connected, completed) << "connected is reported before completed";
    EXPECT_EQ(std::count(peer->connection_states.begin(), peer->connection_states.end(),
                         RTCIceConnectionState::kFailed),
              0);
    // Each component reports at least one pair; more are allowed, since ICE may move on to a
    // better one.
    ASSERT_GE(peer->pairs.size(), static_cast<size_t>(components));
    for (const TransportPeer::SelectedPair& pair : peer->pairs) {
      EXPECT_TRUE(std::regex_match(pair.local, host_port)) << pair.local;
      EXPECT_TRUE(std::regex_match(pair.remote, host_port)) << pair.remote;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, MediaTransportTest,
    ::testing::Values(
        Mode{"PlainWithoutIce", false, MediaSecurity::kNone, true, "127.0.0.1"},
        Mode{"PlainWithoutIceRtcpMuxOff", false, MediaSecurity::kNone, false, "127.0.0.1"},
        Mode{"SdesWithoutIce", false, MediaSecurity::kSdes, true, "127.0.0.1"},
        Mode{"SdesWithoutIceRtcpMuxOff", false, MediaSecurity::kSdes, false, "127.0.0.1"},
        Mode{"PlainIce", true, MediaSecurity::kNone, true, "127.0.0.1"},
        Mode{"PlainIceRtcpMuxOff", true, MediaSecurity::kNone, false, "127.0.0.1"},
        Mode{"PlainIceIpv6", true, MediaSecurity::kNone, true, "::1"},
        Mode{"SdesIce", true, MediaSecurity::kSdes, true, "127.0.0.1"},
        Mode{"DtlsIce", true, MediaSecurity::kDtls, true, "127.0.0.1"},
        Mode{"DtlsIceRtcpMuxOff", true, MediaSecurity::kDtls, false, "127.0.0.1"},
        Mode{"DtlsIceIpv6", true, MediaSecurity::kDtls, true, "::1"},
        Mode{"DtlsWithoutIce", false, MediaSecurity::kDtls, true, "127.0.0.1"}),
    modeName);

// Closing from inside a notice, as an owner that gives up on a call may.
class MediaTransportCloseTest : public MediaTransportTest {};

TEST_P(MediaTransportCloseTest, CloseInsideANoticeEndsTheNotices) {
  // Set before connecting, since the notice it acts on may come at any time once the parameters
  // are exchanged.
  offerer_.close_when_writable = true;
  connect([](MediaTransportRemote&) {});  // a tweak: connect() waits for no writability
  // notices_at_close stays negative until the close has run inside the notice.
  ASSERT_TRUE(offerer_.waitFor([&] { return offerer_.notices_at_close >= 0; }));
  ASSERT_TRUE(answerer_.waitFor([&] { return answerer_.writable; }));
  // The answerer's media and connection notices would reach the offerer now.
  const std::vector<uint8_t> packet = rtpPacket(1);
  answerer_.transport->SendRtp(packet.data(), packet.size());
  // The absence of notices cannot be waited for, so a fixed pause gives stray ones time to show up
  // before the count is compared.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::lock_guard<std::mutex> lock(offerer_.mutex);
  EXPECT_EQ(offerer_.notices, offerer_.notices_at_close + 1) << "only the close's own record";
  // A closed transport refuses to send and says so by returning false.
  EXPECT_FALSE(offerer_.transport->SendRtp(packet.data(), packet.size()));
}

INSTANTIATE_TEST_SUITE_P(Close, MediaTransportCloseTest,
                         ::testing::Values(Mode{"DtlsIce", true, MediaSecurity::kDtls, true,
                                                "127.0.0.1"}),
                         modeName);

// A re-offer repeats the parameters in use.
class MediaTransportRenegotiationTest : public MediaTransportTest {};

TEST_P(MediaTransportRenegotiationTest, TheSameKeysKeepTheRolloverCounter) {
  connect();
  // Past one wrap of the sequence number, so the SRTP rollover counter is 1.
  const uint32_t wrap = 65536 + 16;
  for (uint32_t i = 1; i <= wrap; ++i) {
    const std::vector<uint8_t> packet = rtpPacket(static_cast<uint16_t>(i));
    offerer_.transport->SendRtp(packet.data(), packet.size());
    if (i % 256 == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));  // spare the socket buffer
    }
  }
  // Were the offerer to start a fresh SRTP session here, the next packet would be protected under
  // rollover counter 0 while the answerer checks it under 1, and its tag would not match.
  ASSERT_TRUE(offerer_.transport->SetRemoteParameters(remoteOf(answerer_, true)));
  // carries() increments before sending, so the next packet has number 17, one past the last. A
  // number already received would be refused as a replay.
  sequence_ = static_cast<uint16_t>(wrap);
  // The condition never holds, so this is a 100 ms pause in which packets still under way arrive
  // before the records are cleared.
  answerer_.waitFor([] { return false; }, std::chrono::milliseconds(100));
  {
    std::lock_guard<std::mutex> lock(answerer_.mutex);
    answerer_.rtp.clear();
  }
  EXPECT_TRUE(carries(offerer_, answerer_, false));
  EXPECT_EQ(answerer_.transport->GetStats().srtp_failures, 0u);
}

INSTANTIATE_TEST_SUITE_P(Renegotiation, MediaTransportRenegotiationTest,
                         ::testing::Values(Mode{"SdesWithoutIce", false, MediaSecurity::kSdes, true,
                                                "127.0.0.1"}),
                         modeName);

// An ICE restart keeps the media flowing on the old path until the new one
// is selected, then reports the new connection and pair.
class MediaTransportRestartTest : public MediaTransportTest {
 protected:
  // Forgets what was heard; the candidates too unless kept (a peer without
  // ICE keeps its address across our restart).
  static void forget(TransportPeer& peer, bool keep_candidates = false) {
    std::lock_guard<std::mutex> lock(peer.mutex);
    if (!keep_candidates) {
      peer.candidates.clear();
    }
    peer.rtp.clear();
    peer.rtcp.clear();
    peer.connection_states.clear();
    peer.pairs.clear();
    // Reset so that a later waitForGathered() waits for the next round of gathering instead of
    // being satisfied by the last one.
    peer.gathering_complete = false;
  }
};

TEST_P(MediaTransportRestartTest, MediaFlowsAcrossARestart) {
  connect();
  const std::string offer_ufrag = offerer_.transport->local_ice_ufrag();
  const std::string answer_ufrag = answerer_.transport->local_ice_ufrag();
  forget(offerer_);
  forget(answerer_, !GetParam().ice);

  offerer_.transport->RestartIce();
  EXPECT_NE(offerer_.transport->local_ice_ufrag(), offer_ufrag);
  ASSERT_TRUE(offerer_.waitForGathered());
  // Only the offerer has restarted so far and the answerer knows nothing of it, so this packet can
  // arrive only by the path selected before.
  EXPECT_TRUE(carries(offerer_, answerer_, false)) << "the old path still carries media";
  forget(answerer_, !GetParam().ice);

  // The answerer learns the new candidates and credentials. With ICE it
  // restarts too, as an answer to a restart must (RFC 8839 4.4.1.1.1);
  // without, it only sends to the new address.
  giveCandidates(offerer_, answerer_);
  ASSERT_TRUE(answerer_.transport->SetRemoteParameters(remoteOf(offerer_, false)));
  if (GetParam().ice) {
    answerer_.transport->RestartIce();
    EXPECT_NE(answerer_.transport->local_ice_ufrag(), answer_ufrag);
    ASSERT_TRUE(answerer_.waitForGathered());
  }
  // remoteOf() reads the answerer's current ufrag and password, so it must run after the
  // answerer's restart. Called earlier, it would hand over credentials that the restart has
  // replaced.
  ASSERT_TRUE(offerer_.transport->SetRemoteParameters(remoteOf(answerer_, true)));
  giveCandidates(answerer_, offerer_);

  for (TransportPeer* peer : {&offerer_, &answerer_}) {
    // Without ICE the answerer does not restart: it reports the new pair but no new kConnected, so
    // the count expected of it is 0.
    const bool restarted = peer == &offerer_ || GetParam().ice;
    ASSERT_TRUE(peer->waitFor([&] {
      return !peer->pairs.empty() &&
             std::count(peer->connection_states.begin(), peer->connection_states.end(),
                        RTCIceConnectionState::kConnected) == (restarted ? 1 : 0);
    }));
    std::lock_guard<std::mutex> lock(peer->mutex);
    for (const std::string& text : peer->candidates) {
      // The spaces on both sides keep a ufrag from matching as part of a longer one.
      EXPECT_NE(text.find(" ufrag " + peer->transport->local_ice_ufrag() + " "), std::string::npos)
          << text;
    }
  }
  // Cleared again because carries() judges the oldest packet on record.
  forget(offerer_);
  forget(answerer_);
  EXPECT_TRUE(carries(offerer_, answerer_, false));
  EXPECT_TRUE(carries(answerer_, offerer_, false));
}

INSTANTIATE_TEST_SUITE_P(
    Restart, MediaTransportRestartTest,
    ::testing::Values(Mode{"DtlsIce", true, MediaSecurity::kDtls, true, "127.0.0.1"},
                      Mode{"SdesWithoutIce", false, MediaSecurity::kSdes, true, "127.0.0.1"}),
    modeName);

// Hostile or broken input on a path without ICE, which takes datagrams from
// any source as SIP without ICE does.
class MediaTransportBadInputTest : public MediaTransportTest {
 protected:
  // Sends datagrams from a socket of its own to the answerer's RTP port.
  void sendRaw(const std::vector<std::vector<uint8_t>>& datagrams) {
    // Component 1 is the one that carries RTP.
    std::optional<CandidateAttribute> target = answerer_.candidate(1);
    ASSERT_TRUE(target);
    // The new socket has a source port that the answerer was never told of.
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(target->port);
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    for (const std::vector<uint8_t>& datagram : datagrams) {
      sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&address),
             sizeof(address));
    }
    close(fd);
  }

  uint64_t dropped(TransportPeer& peer) { return peer.transport->GetStats().packets_dropped; }
};

TEST_P(MediaTransportBadInputTest, GarbageIsCountedAndDroppedAndMediaGoesOn) {
  connect();
  std::vector<uint8_t> forged_rtp = rtpPacket(9);  // RTP without a valid SRTP tag
  std::vector<uint8_t> forged_rtcp = rtcpPacket();
  // Bytes added up to a size of 40 are filler, so the packet does not end in a valid
  // authentication tag.
  forged_rtcp.resize(40, 0xab);
  std::vector<uint8_t> forged_dtls(60, 0x5a);  // a well-formed record of junk
  // The header is that of DTLS 1.2 application data: type 23, version bytes 0xfe 0xfd, and a
  // length of 60 - 13 = 47 in bytes 11 and 12. That length matches the datagram, so the record is
  // not refused for its framing.
  forged_dtls[0] = 23;
  forged_dtls[1] = 0xfe;
  forged_dtls[2] = 0xfd;
  forged_dtls[11] = 0;
  forged_dtls[12] = 60 - 13;
  const std::vector<std::vector<uint8_t>> garbage = {
      {0x05, 0x06, 0x07},                                       // no known protocol
      {0x80, 0x00},                                             // truncated RTP
      {22, 0xfe, 0xfd, 0, 0},                                   // truncated DTLS header
      {22, 0xfe, 0xfd, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 1},  // record longer than the datagram
      forged_rtp,
      forged_rtcp,
      forged_dtls,
  };
  sendRaw(garbage);
  // Seven datagrams go out and six drops are enough, so the test does not depend on each one being
  // counted as dropped.
  ASSERT_TRUE(answerer_.waitFor([&] { return dropped(answerer_) >= 6; }));
  const MediaTransportStats stats = answerer_.transport->GetStats();
  // The two expected here are the forged RTP and the forged RTCP packet.
  EXPECT_GE(stats.srtp_failures, 2u);
  // This is checked in the SDES mode too, so datagrams that look like DTLS count as DTLS failures
  // even where DTLS is not in use.
  EXPECT_GE(stats.dtls_failures, 1u);
  {
    std::lock_guard<std::mutex> lock(answerer_.mutex);
    EXPECT_TRUE(answerer_.rtp.empty());
    EXPECT_TRUE(answerer_.rtcp.empty());
  }
  EXPECT_TRUE(carries(offerer_, answerer_, false));
  EXPECT_TRUE(carries(answerer_, offerer_, true));
}

TEST_P(MediaTransportBadInputTest, MediaUnderAWrongKeyIsDropped) {
  if (GetParam().security == MediaSecurity::kSdes) {
    // The offerer checks the answerer's media with a key the answerer does not use.
    connect([](MediaTransportRemote& answer) {
      answer.sdes_remote_key = MediaTransport::NewSdesKey();
    });
  } else {
    // The offerer expects another certificate than the answerer has.
    connect([](MediaTransportRemote& answer) {
      answer.dtls_fingerprint = DtlsCertificate::Generate()->fingerprint();
    });
    // With DTLS the mismatch already shows in the handshake: the failure is reported and the
    // offerer does not become writable, so there is no media to check.
    ASSERT_TRUE(offerer_.waitFor([&] { return !offerer_.security_failure.empty(); }));
    EXPECT_EQ(offerer_.transport->GetStats().dtls_state, "failed");
    EXPECT_FALSE(offerer_.writable);
    return;
  }
  // SDES has no handshake, so a wrong key does not show up yet and both sides still become
  // writable. Only arriving packets reveal it.
  ASSERT_TRUE(answerer_.waitFor([&] { return answerer_.writable; }));
  ASSERT_TRUE(offerer_.waitFor([&] { return offerer_.writable; }));
  for (uint16_t sequence = 1; sequence <= 5; ++sequence) {
    const std::vector<uint8_t> packet = rtpPacket(sequence);
    // Sending succeeds because the answerer protects with its own key, which is intact; the
    // packets fail at the offerer's check.
    EXPECT_TRUE(answerer_.transport->SendRtp(packet.data(), packet.size()));
  }
  ASSERT_TRUE(offerer_.waitFor([&] { return offerer_.transport->GetStats().srtp_failures >= 5; }));
  std::lock_guard<std::mutex> lock(offerer_.mutex);
  EXPECT_TRUE(offerer_.rtp.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Secured, MediaTransportBadInputTest,
    ::testing::Values(Mode{"SdesWithoutIce", false, MediaSecurity::kSdes, true, "127.0.0.1"},
                      Mode{"DtlsWithoutIce", false, MediaSecurity::kDtls, true, "127.0.0.1"}),
    modeName);

}  // namespace
}  // namespace libwebrtc
