#ifndef LIBWEBRTC_SRC_NET_SECURE_CHANNEL_H_
#define LIBWEBRTC_SRC_NET_SECURE_CHANNEL_H_

#include <glib.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/mutex.h"
#include "base/thread_checker.h"
#include "dtls_endpoint.h"
#include "media_transport.h"
#include "srtp_session.h"

namespace libwebrtc {

// The security layer of one transport between the media and the selected
// ICE path: nothing for plain RTP, SRTP with the SDP's keys for SDES, SRTP
// with keys from one DTLS handshake per component for DTLS-SRTP.
// protect() may run on any thread; everything else on the network thread.
class SecureChannel {
 public:
  // What the channel needs of its transport; calls arrive on the network
  // thread.
  class Link {
   public:
    // Sends a datagram as it is (DTLS records) on a component.
    virtual bool sendDatagram(int component, const uint8_t* data, size_t size) = 0;
    // Media can be protected and unprotected from now on.
    virtual void onSecureChannelReady() = 0;
    virtual void onSecureChannelFailed(const std::string& reason) = 0;

   protected:
    virtual ~Link() = default;
  };

  // `link` must outlive the channel; `certificate` is needed for kDtls.
  SecureChannel(MediaSecurity security, std::shared_ptr<const DtlsCertificate> certificate,
                GMainContext* context, Link* link);
  // The owner calls close() on the network thread first.
  ~SecureChannel();
  SecureChannel(const SecureChannel&) = delete;
  SecureChannel& operator=(const SecureChannel&) = delete;

  // Whether the remote parameters can secure this mode: well-formed SDES
  // keys, a DTLS fingerprint of a known algorithm.
  static bool acceptable(MediaSecurity security, const MediaTransportRemote& remote);

  // Takes acceptable remote parameters for `components` components. SDES
  // keys may change later (a re-offer); the DTLS set-up is taken once.
  void configure(const MediaTransportRemote& remote, int components);
  // The ICE path of every component in use is selected.
  void onPathSelected();
  // A datagram of DTLS records arrived on a component.
  void onDtlsRecord(int component, const uint8_t* data, size_t size);
  // Ends the DTLS handshakes and their timers.
  void close();

  bool ready() const { return ready_.load(std::memory_order_acquire); }
  // Replaces the packet by what goes on the wire; false to drop it.
  bool protect(std::vector<uint8_t>& packet, bool rtcp);
  // Replaces the received packet in place (size shrinks); false to drop it.
  bool unprotect(uint8_t* data, size_t& size, bool rtcp);

  // "new", "connecting", "connected", "failed" or "closed".
  std::string stateName() const;
  std::string cipherName() const;
  uint64_t srtpFailures() const { return srtp_failures_.load(std::memory_order_relaxed); }
  uint64_t dtlsFailures() const { return dtls_failures_.load(std::memory_order_relaxed); }

 private:
  // Datagrams that arrive before the remote parameters say our DTLS role.
  static constexpr size_t kMaxEarlyRecords = 8;

  void configureSdes(const MediaTransportRemote& remote) WEBRTC_RUN_ON(network_);
  void configureDtls(const MediaTransportRemote& remote, int components) WEBRTC_RUN_ON(network_);
  void onHandshakeDone(int component) WEBRTC_RUN_ON(network_);
  void onHandshakeFailed(const std::string& reason) WEBRTC_RUN_ON(network_);
  void setState(DtlsEndpoint::State state);
  void becomeReady() WEBRTC_RUN_ON(network_);
  // The session that secures a component's media (RTCP without rtcp-mux
  // has its own under DTLS).
  SrtpSession* sessionFor(bool rtcp) const WEBRTC_REQUIRES(sessions_mutex_);

  const MediaSecurity security_;
  const std::shared_ptr<const DtlsCertificate> certificate_;
  GMainContext* const context_;  // not owned
  Link* const link_;             // not owned

  struct SdesKeys {
    SrtpSuite suite;
    std::string local;
    std::string remote;
    bool operator==(const SdesKeys& other) const {
      return suite == other.suite && local == other.local && remote == other.remote;
    }
  };

  ThreadChecker network_;
  std::optional<SdesKeys> sdes_keys_ WEBRTC_GUARDED_BY(network_);  // those in use
  std::string remote_fingerprint_ WEBRTC_GUARDED_BY(network_);
  int components_ WEBRTC_GUARDED_BY(network_) = 1;
  std::array<std::unique_ptr<DtlsEndpoint>, 2> endpoints_ WEBRTC_GUARDED_BY(network_);
  std::vector<std::pair<int, std::vector<uint8_t>>> early_records_ WEBRTC_GUARDED_BY(network_);
  bool path_selected_ WEBRTC_GUARDED_BY(network_) = false;

  // Replaced on the network thread; protect() reads them on the sending
  // thread, unprotect() on the network thread.
  mutable Mutex sessions_mutex_;
  // By component.
  std::array<std::unique_ptr<SrtpSession>, 2> sessions_ WEBRTC_GUARDED_BY(sessions_mutex_);

  std::atomic<bool> ready_{false};
  std::atomic<DtlsEndpoint::State> state_{DtlsEndpoint::State::kNew};
  std::atomic<uint64_t> srtp_failures_{0};
  std::atomic<uint64_t> dtls_failures_{0};
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_NET_SECURE_CHANNEL_H_
