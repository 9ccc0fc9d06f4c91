#ifndef LIBWEBRTC_SRC_NET_MEDIA_TRANSPORT_H_
#define LIBWEBRTC_SRC_NET_MEDIA_TRANSPORT_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dtls_certificate.h"
#include "network_thread.h"
#include "rtc_types.h"

namespace libwebrtc {

// How the media of one transport is secured.
enum class MediaSecurity {
  kNone,  // plain RTP and RTCP
  kSdes,  // SRTP with the keys of the SDP "crypto" lines (RFC 4568)
  kDtls,  // SRTP with keys from a DTLS handshake on the media path (RFC 5763, 5764)
};

// The DTLS role this side takes. RFC 5763 / 8842: an offer says
// "setup:actpass"; the answerer picks "active" (it is then the client) or
// "passive"; the offerer takes the opposite of the answer.
enum class DtlsRole {
  kClient,  // "active": sends the ClientHello
  kServer,  // "passive"
};

// SDES crypto suites (RFC 4568 names).
enum class SrtpSuite {
  kAesCm128HmacSha1_80,  // "AES_CM_128_HMAC_SHA1_80"
  kAesCm128HmacSha1_32,  // "AES_CM_128_HMAC_SHA1_32"
};

struct IceServerSettings {
  // "stun:host[:port]", "turn:host[:port][?transport=udp|tcp]" or
  // "turns:host[:port]"; an IPv6 host in brackets.
  std::string uri;
  std::string username;
  std::string password;
};

struct MediaTransportConfig {
  // The thread that owns the sockets and runs every observer notice; shared
  // by the transports of one factory. Required.
  std::shared_ptr<NetworkThread> network_thread;
  std::vector<IceServerSettings> ice_servers;
  // Addresses to gather host candidates on, in network-id order (ids start
  // at 1). Empty: every address of the interfaces that are up, loopback
  // only when there is nothing else.
  std::vector<std::string> local_addresses;
  // True: RTP and RTCP share component 1 from the start. False: component 2
  // is gathered for RTCP too; SetRemoteParameters may still drop it.
  bool rtcp_mux = true;
  MediaSecurity security = MediaSecurity::kNone;
  // The factory's certificate; required for kDtls.
  std::shared_ptr<const DtlsCertificate> certificate;
  // Receives the transport's log lines (on any thread); may be empty.
  std::function<void(const std::string& line)> log;
  // The local "ice-ufrag" and "ice-pwd" to start with; empty: fresh random
  // ones. m-lines that may end in one bundle carry the same pair (RFC 8859
  // section 5.2 puts both in the IDENTICAL category).
  std::string ice_ufrag;
  std::string ice_pwd;
};

// What the remote description says about the transport.
struct MediaTransportRemote {
  // The peer's "ice-ufrag" and "ice-pwd"; a peer without ICE may give none.
  std::string ice_ufrag;
  std::string ice_pwd;
  // True when this side controls ICE (it sent the offer, RFC 8445 6.1.1).
  bool ice_controlling = true;
  // The peer's "fingerprint" value, e.g. "sha-256 AB:CD:..." (kDtls).
  std::string dtls_fingerprint;
  DtlsRole dtls_role = DtlsRole::kClient;
  // kSdes: the suite both sides agreed on and the two "inline:" keys
  // (base64 of the 30-byte master key and salt): ours protects what we
  // send, the peer's what we receive.
  SrtpSuite sdes_suite = SrtpSuite::kAesCm128HmacSha1_80;
  std::string sdes_local_key;
  std::string sdes_remote_key;
  // False: RTCP stays on component 2 (when it was gathered).
  bool rtcp_mux = true;
};

// Counters and the selected path, for the statistics reports.
struct MediaTransportStats {
  uint64_t packets_sent = 0;
  uint64_t bytes_sent = 0;  // on the wire, after SRTP
  uint64_t packets_received = 0;
  uint64_t bytes_received = 0;
  // Received datagrams dropped: not RTP, RTCP or DTLS; failed SRTP
  // authentication or replay; bad DTLS records; media before the keys.
  uint64_t packets_dropped = 0;
  uint64_t srtp_failures = 0;
  uint64_t dtls_failures = 0;
  std::string local_address;         // selected pair of component 1, "host:port"
  std::string remote_address;        // "host:port"
  std::string local_candidate_type;  // "host", "srflx", "prflx" or "relay"
  std::string remote_candidate_type;
  std::string dtls_state;   // "new", "connecting", "connected", "failed" or "closed"
  std::string srtp_cipher;  // "AES_CM_128_HMAC_SHA1_80" ... or empty
};

// An address and port of the local end; empty while none is known.
struct MediaTransportEndpoint {
  std::string address;
  uint16_t port = 0;
  bool known() const { return !address.empty(); }
};

// The local end as later descriptions show it: the candidates gathered with
// the current ICE credentials, and the default address of each component
// (RFC 8839 4.2.1.2): the local end of its selected pair, else its best
// candidate (relayed before server-reflexive before host).
struct MediaTransportLocal {
  std::vector<std::string> candidates;  // "candidate:..."
  MediaTransportEndpoint rtp;
  MediaTransportEndpoint rtcp;  // component 2; empty when RTCP rides on RTP
};

// One media path to one peer: an ICE stream of one or two components
// (libnice), optionally secured by SDES-SRTP or DTLS-SRTP, carrying RTP and
// RTCP. Thread-safe: the operations may be called from any thread.
class MediaTransport {
 public:
  // Notices of one transport. All run on the network thread, one at a time,
  // never after Close() returned. Data pointers are valid during the call.
  class Observer {
   public:
    // A decrypted RTP packet.
    virtual void OnRtpPacket(const uint8_t* data, size_t size) = 0;
    // A decrypted RTCP compound packet.
    virtual void OnRtcpPacket(const uint8_t* data, size_t size) = 0;
    // A local candidate in the SDP attribute form "candidate:... udp ...
    // generation 0 ufrag X network-id N".
    virtual void OnLocalCandidate(const std::string& candidate) = 0;
    virtual void OnGatheringState(RTCIceGatheringState state) = 0;
    // kChecking, kConnected (always before kCompleted), kCompleted, kFailed.
    virtual void OnIceConnectionState(RTCIceConnectionState state) = 0;
    // A component (1 RTP, 2 RTCP) selected a pair; "host:port", IPv6
    // hosts in brackets.
    virtual void OnSelectedPairChanged(int component, const std::string& local,
                                       const std::string& remote) = 0;
    // Media can be sent now: a pair is selected on every component in use
    // and the keys are in place.
    virtual void OnWritable() = 0;
    // The secure channel cannot be set up (DTLS failed or the peer's
    // fingerprint does not match); no media flows.
    virtual void OnSecurityFailed(const std::string& reason) = 0;

   protected:
    virtual ~Observer() = default;
  };

  // Null when the configuration cannot work (no network thread, kDtls
  // without a certificate). `observer` must outlive Close().
  static std::unique_ptr<MediaTransport> Create(MediaTransportConfig config, Observer* observer);
  // A fresh SDES key: base64 of 30 random bytes (16 key, 14 salt).
  static std::string NewSdesKey();

  virtual ~MediaTransport() = default;

  virtual std::string local_ice_ufrag() const = 0;
  virtual std::string local_ice_pwd() const = 0;
  // "sha-256 AB:CD:..." of the certificate; empty unless kDtls.
  virtual std::string local_fingerprint() const = 0;

  // Gathers local candidates: OnGatheringState(kGathering), one
  // OnLocalCandidate each, then OnGatheringState(kComplete).
  virtual void StartGathering() = 0;
  // New local credentials (read them when it returns); the local candidates
  // are gathered anew with the new user fragment, then gathering completes
  // again. The media keep flowing on the old path until the new one is
  // selected. A peer that restarts (new ice-ufrag and ice-pwd) needs this
  // side's restart too, called before or after SetRemoteParameters: the new
  // path takes the peer's new credentials and the candidates of its new
  // user fragment.
  virtual void RestartIce() = 0;
  // False when the parameters cannot be used (a malformed SDES key); the
  // transport then carries nothing.
  virtual bool SetRemoteParameters(const MediaTransportRemote& remote) = 0;
  // A remote candidate, "candidate:..." as in SDP, also before
  // SetRemoteParameters. The foundation "velto_no_ice" selects the
  // address for its component at once, without ICE checks. False when the
  // text is not a usable UDP candidate.
  virtual bool AddRemoteCandidate(const std::string& candidate) = 0;

  // Send one RTP packet or RTCP compound packet (protected here when the
  // transport is secured). False when it was not sent: not writable yet,
  // closed, or the socket refused it.
  virtual bool SendRtp(const uint8_t* data, size_t size) = 0;
  virtual bool SendRtcp(const uint8_t* data, size_t size) = 0;

  virtual MediaTransportStats GetStats() const = 0;
  // Empty until gathering brought candidates; emptied by RestartIce.
  virtual MediaTransportLocal GetLocal() const = 0;

  // Stops the transport and releases its sockets. When it returns no notice
  // is running or will run (called from inside a notice: none follows, and
  // the sockets go with the transport). Also called by the destructor, which
  // must not run inside a notice.
  virtual void Close() = 0;
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_NET_MEDIA_TRANSPORT_H_
