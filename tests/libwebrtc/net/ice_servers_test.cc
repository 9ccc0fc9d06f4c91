// Candidates learnt from ICE servers: relay candidates from coturn on
// loopback (with and without ICE), server-reflexive ones from a STUN
// responder that plays a NAT.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "media_transport.h"
#include "network_thread.h"
#include "support/ChildProcess.h"
#include "support/LoopbackPorts.h"
#include "transport_peer.h"

namespace libwebrtc {
namespace {

constexpr char kTurnUser[] = "velto";
constexpr char kTurnPassword[] = "relay-secret";

// coturn on 127.0.0.1 with one long-term credential, relaying between
// loopback peers; stopped with the test.
test_support::PortPeer startTurnServer(const std::string& pid_file) {
  // The lambda builds the command line for whatever port it is handed. The port is asked for as a
  // UDP one, since coturn runs here with its TCP listener off.
  return test_support::startOnFreePort(
      [&](int port) {
        return std::make_unique<test_support::ChildProcess>(std::vector<std::string>{
            "turnserver", "-n", "--listening-ip=127.0.0.1", "--relay-ip=127.0.0.1",
            "--listening-port=" + std::to_string(port), "--lt-cred-mech",
            std::string("--user=") + kTurnUser + ":" + kTurnPassword, "--realm=velto.test",
            "--no-tls", "--no-dtls", "--no-cli", "--no-tcp", "--no-tcp-relay",
            "--allow-loopback-peers", "--relay-threads=1", "--pidfile=" + pid_file,
            "--log-file=stdout"});
      },
      test_support::PortUse::Udp);
}

// Answers STUN binding requests as a server behind which the client seems
// to sit at 127.0.0.2 (RFC 5389 15.2), with a FINGERPRINT (15.5).
class NatStunResponder {
 public:
  // The port is read back from the bound socket. The thread is started in the constructor's body,
  // once the members that serve() uses have been initialised.
  NatStunResponder() : fd_(test_support::bindLoopback(SOCK_DGRAM, 0)) {
    port_ = test_support::boundPort(fd_);
    thread_ = std::thread([this] { serve(); });
  }
  // The order matters: the flag ends the loop, the join waits up to one poll timeout for it, and
  // only then is the socket closed. Closed earlier, serve() could poll a descriptor that is gone
  // or already reused.
  ~NatStunResponder() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  int port() const { return port_; }

 private:
  // Bitwise CRC-32 with the reflected polynomial, starting from all ones and inverted at the end,
  // as the STUN FINGERPRINT attribute needs it.
  static uint32_t crc32(const uint8_t* data, size_t size) {
    uint32_t crc = 0xffffffff;
    for (size_t i = 0; i < size; ++i) {
      crc ^= data[i];
      for (int bit = 0; bit < 8; ++bit) {
        // 0 - (crc & 1) is either 0 or 0xffffffff, so the polynomial is mixed in only when the bit
        // shifted out was 1, without a branch.
        crc = (crc >> 1) ^ (0xedb88320 & (0 - (crc & 1)));
      }
    }
    return ~crc;
  }

  // Writes the low 16 bits in network byte order; the casts drop whatever lies above.
  static void put16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
  }
  static void put32(std::vector<uint8_t>& out, uint32_t value) {
    put16(out, value >> 16);
    put16(out, value & 0xffff);
  }

  // Builds a 40-byte reply: a 20-byte header, 12 bytes of XOR-MAPPED-ADDRESS and 8 bytes of
  // FINGERPRINT. The request must hold at least 20 bytes, and the port is taken in host byte
  // order.
  static std::vector<uint8_t> answer(const uint8_t* request, uint16_t port) {
    constexpr uint32_t kCookie = 0x2112a442;
    std::vector<uint8_t> out;
    put16(out, 0x0101);  // binding success
    // Room for the message length, which is filled in once the address attribute is in place.
    put16(out, 0);
    out.insert(out.end(), request + 4, request + 20);  // cookie and transaction
    put16(out, 0x0020);                                // XOR-MAPPED-ADDRESS
    put16(out, 8);
    put16(out, 0x0001);
    // Only the cookie's upper half applies to the port: 40000 (0x9c40) is written as 0x9c40 ^
    // 0x2112 = 0xbd52.
    put16(out, port ^ (kCookie >> 16));
    put32(out, 0x7f000002 ^ kCookie);
    // Here 32 bytes are written, so the length is 32 - 20 + 8 = 20, which fits the low byte. It
    // must be set before the CRC is taken, because the CRC covers the header with its final
    // length.
    out[3] = static_cast<uint8_t>(out.size() - 20 + 8);  // length with the fingerprint
    const uint32_t fingerprint = crc32(out.data(), out.size()) ^ 0x5354554e;
    put16(out, 0x8028);
    put16(out, 4);
    put32(out, fingerprint);
    return out;
  }

  void serve() {
    while (!stop_) {
      pollfd readable{fd_, POLLIN, 0};
      // A timeout and a poll error both lead back to the loop's test, so a stop is noticed within
      // about 50 ms.
      if (poll(&readable, 1, 50) <= 0) {
        continue;
      }
      uint8_t request[1500];
      sockaddr_in from{};
      socklen_t from_size = sizeof(from);
      const ssize_t size = recvfrom(fd_, request, sizeof(request), 0,
                                    reinterpret_cast<sockaddr*>(&from), &from_size);
      // The size test comes first because answer() reads up to byte 19; it also catches the -1 of
      // a failed recvfrom(). The two bytes then let through binding requests only.
      if (size < 20 || request[0] != 0x00 || request[1] != 0x01) {
        continue;
      }
      const std::vector<uint8_t> reply = answer(request, ntohs(from.sin_port));
      sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), from_size);
    }
  }

  const int fd_;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class IceServersTest : public ::testing::Test {
 protected:
  // coturn leaves its pid file behind.
  void TearDown() override { unlink(pid_file_.c_str()); }

  MediaTransportConfig config(const std::vector<IceServerSettings>& servers) const {
    MediaTransportConfig config;
    config.network_thread = network_;
    config.local_addresses = {"127.0.0.1"};
    config.ice_servers = servers;
    return config;
  }

  std::vector<IceServerSettings> turn(int port) const {
    return {{"turn:127.0.0.1:" + std::to_string(port), kTurnUser, kTurnPassword}};
  }

  // `controlling` is the ICE role of the side that receives these parameters, not of `peer`.
  // Without ICE the credentials stay empty.
  static MediaTransportRemote remoteOf(TransportPeer& peer, bool controlling, bool ice) {
    MediaTransportRemote remote;
    if (ice) {
      remote.ice_ufrag = peer.transport->local_ice_ufrag();
      remote.ice_pwd = peer.transport->local_ice_pwd();
    }
    remote.ice_controlling = controlling;
    return remote;
  }

  // Resends one packet up to 50 times, waiting up to 100 ms after each, so a lost datagram does
  // not fail the test. The result is true only if the first packet received equals the one sent,
  // byte for byte.
  static bool carries(TransportPeer& from, TransportPeer& to) {
    const std::vector<uint8_t> packet = rtpPacket(3);
    for (int attempt = 0; attempt < 50; ++attempt) {
      from.transport->SendRtp(packet.data(), packet.size());
      if (to.waitFor([&] { return !to.rtp.empty(); }, std::chrono::milliseconds(100))) {
        std::lock_guard<std::mutex> lock(to.mutex);
        return to.rtp.front() == packet;
      }
    }
    return false;
  }

  // The process id keeps test processes running side by side apart, and the clock reading does so
  // for tests within one process.
  const std::string pid_file_ =
      "/tmp/velto-turn-" + std::to_string(getpid()) + "-" +
      std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + ".pid";
  std::shared_ptr<NetworkThread> network_ = std::make_shared<NetworkThread>();
};

TEST_F(IceServersTest, IceConnectsThroughTheRelay) {
  test_support::PortPeer server = startTurnServer(pid_file_);
  ASSERT_TRUE(server) << "coturn did not start";
  TransportPeer offerer(config(turn(server.port)));
  TransportPeer answerer(config(turn(server.port)));
  offerer.transport->StartGathering();
  answerer.transport->StartGathering();
  ASSERT_TRUE(offerer.waitForGathered());
  ASSERT_TRUE(answerer.waitForGathered());
  const std::optional<CandidateAttribute> offer_relay = offerer.candidate(1, "relay");
  const std::optional<CandidateAttribute> answer_relay = answerer.candidate(1, "relay");
  ASSERT_TRUE(offer_relay);
  ASSERT_TRUE(answer_relay);
  // The relay's base is the host address it was allocated from.
  EXPECT_EQ(offer_relay->related_address, "127.0.0.1");
  EXPECT_EQ(offer_relay->network_id, 1);
  // Only relay candidates are exchanged, so every path leads through coturn.
  answerer.transport->AddRemoteCandidate(offer_relay->toText());
  offerer.transport->AddRemoteCandidate(answer_relay->toText());
  // Exactly one side may control ICE: the answerer is told false and the offerer true.
  ASSERT_TRUE(answerer.transport->SetRemoteParameters(remoteOf(offerer, false, true)));
  ASSERT_TRUE(offerer.transport->SetRemoteParameters(remoteOf(answerer, true, true)));
  ASSERT_TRUE(offerer.waitFor([&] { return offerer.writable; }));
  ASSERT_TRUE(answerer.waitFor([&] { return answerer.writable; }));
  EXPECT_TRUE(carries(offerer, answerer));
  EXPECT_TRUE(carries(answerer, offerer));
  // One end of the selected path, at least, is a relay of coturn's.
  const MediaTransportStats stats = offerer.transport->GetStats();
  // ICE may settle on a pair with a host address at one end and the other peer's relay at the
  // other, so a relay at either end is accepted.
  EXPECT_TRUE(stats.local_candidate_type == "relay" || stats.remote_candidate_type == "relay")
      << stats.local_candidate_type << " -> " << stats.remote_candidate_type;
}

TEST_F(IceServersTest, WithoutIceARelayCandidateSendsThroughTheRelay) {
  test_support::PortPeer server = startTurnServer(pid_file_);
  ASSERT_TRUE(server) << "coturn did not start";
  // The offerer's account uses TURN; the answerer is a plain SIP peer.
  TransportPeer offerer(config(turn(server.port)));
  TransportPeer answerer(config({}));
  offerer.transport->StartGathering();
  answerer.transport->StartGathering();
  ASSERT_TRUE(offerer.waitForGathered());
  ASSERT_TRUE(answerer.waitForGathered());
  const std::optional<CandidateAttribute> relay = offerer.candidate(1, "relay");
  const std::optional<CandidateAttribute> host = answerer.candidate(1);
  ASSERT_TRUE(relay);
  ASSERT_TRUE(host);
  ASSERT_TRUE(offerer.transport->SetRemoteParameters(remoteOf(answerer, true, false)));
  ASSERT_TRUE(answerer.transport->SetRemoteParameters(remoteOf(offerer, false, false)));
  const std::string port = std::to_string(host->port);
  // The address is the answerer's host address, yet the type says relay. The pair checked at the
  // end shows the effect: the offerer's local side is its own relay address.
  ASSERT_TRUE(offerer.transport->AddRemoteCandidate("candidate:velto_no_ice 1 UDP 555 " +
                                                    host->address + " " + port +
                                                    " typ relay ufrag abcd network-id 1"));
  // The answerer sees the relay's address as an ordinary host candidate and needs to know nothing
  // of TURN.
  ASSERT_TRUE(answerer.transport->AddRemoteCandidate(
      "candidate:velto_no_ice 1 UDP 555 " + relay->address + " " + std::to_string(relay->port) +
      " typ host ufrag abcd network-id "));
  ASSERT_TRUE(offerer.waitFor([&] { return offerer.writable; }));
  ASSERT_TRUE(answerer.waitFor([&] { return answerer.writable; }));
  EXPECT_TRUE(carries(offerer, answerer));
  EXPECT_TRUE(carries(answerer, offerer));
  // The lock is held for the remaining checks, since notices may still add to the pairs.
  std::lock_guard<std::mutex> lock(offerer.mutex);
  ASSERT_FALSE(offerer.pairs.empty());
  EXPECT_EQ(offerer.pairs.back().local, hostPort(relay->address, relay->port));
  EXPECT_EQ(offerer.pairs.back().remote, hostPort(host->address, host->port));
}

TEST_F(IceServersTest, StunGivesAServerReflexiveCandidate) {
  NatStunResponder stun;
  // User and password stay empty: a plain STUN binding request needs no credentials.
  TransportPeer peer(config({{"stun:127.0.0.1:" + std::to_string(stun.port()), "", ""}}));
  peer.transport->StartGathering();
  ASSERT_TRUE(peer.waitForGathered());
  const std::optional<CandidateAttribute> host = peer.candidate(1);
  const std::optional<CandidateAttribute> reflexive = peer.candidate(1, "srflx");
  ASSERT_TRUE(host);
  ASSERT_TRUE(reflexive);
  // The responder reports the true source port under another address, so the reflexive candidate
  // differs from the host one by address alone. Had both been equal, ICE would treat the candidate
  // as redundant.
  EXPECT_EQ(reflexive->address, "127.0.0.2");
  EXPECT_EQ(reflexive->port, host->port);
  EXPECT_EQ(reflexive->related_address, host->address);
  EXPECT_EQ(reflexive->related_port, host->port);
  EXPECT_EQ(reflexive->ufrag, peer.transport->local_ice_ufrag());
  EXPECT_EQ(reflexive->network_id, 1);
}

}  // namespace
}  // namespace libwebrtc
