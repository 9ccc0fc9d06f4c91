#ifndef LIBWEBRTC_SRC_NET_DTLS_ENDPOINT_H_
#define LIBWEBRTC_SRC_NET_DTLS_ENDPOINT_H_

#include <glib.h>
#include <openssl/ssl.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dtls_certificate.h"
#include "media_transport.h"

namespace libwebrtc {

// One DTLS-SRTP handshake (RFC 5764) on one ICE component, over OpenSSL.
// Each record OpenSSL writes leaves as one datagram through `send`; the
// retransmission timer runs on the given GLib context. Network thread only.
class DtlsEndpoint {
 public:
  enum class State { kNew, kConnecting, kConnected, kFailed, kClosed };

  struct Callbacks {
    std::function<bool(const uint8_t* data, size_t size)> send;
    // The handshake finished; keys() and peerCertificate() are valid.
    std::function<void()> connected;
    std::function<void(const std::string& reason)> failed;
  };

  // The keys DTLS-SRTP exported for one side.
  struct Keys {
    SrtpSuite suite = SrtpSuite::kAesCm128HmacSha1_80;
    std::vector<uint8_t> local;   // protects what this side sends
    std::vector<uint8_t> remote;  // checks what the peer sends
  };

  DtlsEndpoint(const DtlsCertificate& certificate, DtlsRole role, GMainContext* context,
               Callbacks callbacks);
  ~DtlsEndpoint();
  DtlsEndpoint(const DtlsEndpoint&) = delete;
  DtlsEndpoint& operator=(const DtlsEndpoint&) = delete;

  // Begins the handshake; a client sends its ClientHello now.
  void start();
  // One received datagram of DTLS records.
  void receive(const uint8_t* data, size_t size);

  State state() const { return state_; }
  const Keys& keys() const { return keys_; }
  // The certificate the peer showed; null before the handshake.
  X509* peerCertificate() const;

 private:
  static BIO_METHOD* datagramMethod();
  static int writeDatagram(BIO* bio, const char* data, int size);
  static long controlDatagram(BIO* bio, int command, long number, void* pointer);
  static gboolean onTimer(gpointer self);

  void advance();
  void readAfterHandshake();
  bool exportKeys();
  void scheduleTimer();
  void cancelTimer();
  void fail(const std::string& reason);

  const DtlsRole role_;
  GMainContext* const context_;  // not owned
  const Callbacks callbacks_;
  SSL_CTX* context_ssl_ = nullptr;
  SSL* ssl_ = nullptr;
  BIO* incoming_ = nullptr;  // owned by ssl_
  GSource* timer_ = nullptr;
  State state_ = State::kNew;
  Keys keys_;
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_NET_DTLS_ENDPOINT_H_
