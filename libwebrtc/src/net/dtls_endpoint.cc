/*
 * Runs one DTLS handshake without a socket of its own. Received datagrams are written to a memory
 * BIO, and the records OpenSSL produces leave through a custom BIO that calls the send callback.
 * start(), receive() and the retransmission timer all lead to advance(), which resumes the
 * handshake until it succeeds, fails or needs more input. Once it succeeds, the SRTP keys are
 * exported before the connected callback runs. Datagrams that arrive before start() or after a
 * failure are ignored.
 */
#include "dtls_endpoint.h"

#include <openssl/err.h>
#include <openssl/srtp.h>

#include <algorithm>
#include <mutex>

#include "srtp_session.h"

namespace libwebrtc {

namespace {

// Below the usual path MTU with room for IP, UDP and a TURN header.
constexpr long kDtlsMtu = 1200;
constexpr char kSrtpProfiles[] = "SRTP_AES128_CM_SHA1_80:SRTP_AES128_CM_SHA1_32";
constexpr char kExporterLabel[] = "EXTRACTOR-dtls_srtp";  // RFC 5764 4.2
constexpr size_t kKeySize = 16;
constexpr size_t kSaltSize = 14;

// Retransmission: a quarter second first, as a handshake on a fresh path
// often loses its first flight, then doubling up to a minute.
unsigned int retransmitAfter(SSL*, unsigned int previous_us) {
  // The waits run 250 ms, 500 ms, 1 s and so on to 32 s; the next doubling, 64 s, is cut to 60 s.
  constexpr unsigned int kFirstUs = 250 * 1000;
  constexpr unsigned int kLongestUs = 60 * 1000 * 1000;
  return previous_us == 0 ? kFirstUs : std::min(2 * previous_us, kLongestUs);
}

// The peer is trusted through the fingerprint in its SDP, checked once the
// handshake is done, not through a certificate chain.
int acceptAnyCertificate(int, X509_STORE_CTX*) {
  return 1;
}

std::string openSslError() {
  // Takes the oldest queued error as the likely cause and empties the thread's queue, because a
  // leftover entry would mislead a later SSL_get_error().
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) {
    return "handshake failed";
  }
  char text[256];
  ERR_error_string_n(code, text, sizeof(text));
  return text;
}

}  // namespace

// A failed setup step leaves ssl_ null; start() turns that into a failed notice.
DtlsEndpoint::DtlsEndpoint(const DtlsCertificate& certificate, DtlsRole role, GMainContext* context,
                           Callbacks callbacks)
    : role_(role), context_(context), callbacks_(std::move(callbacks)) {
  context_ssl_ = SSL_CTX_new(DTLS_method());
  if (context_ssl_ == nullptr) {
    return;
  }
  SSL_CTX_set_min_proto_version(context_ssl_, DTLS1_2_VERSION);
  SSL_CTX_use_certificate(context_ssl_, certificate.certificate());
  SSL_CTX_use_PrivateKey(context_ssl_, certificate.key());
  // As a server, the first flag requests a client certificate and the second ends the handshake
  // when none comes; without them there would be no fingerprint to check.
  SSL_CTX_set_verify(context_ssl_, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT,
                     acceptAnyCertificate);
  SSL_CTX_set_options(context_ssl_, SSL_OP_NO_QUERY_MTU);
  // Returns 0 on success, unlike most of OpenSSL.
  if (SSL_CTX_set_tlsext_use_srtp(context_ssl_, kSrtpProfiles) != 0) {
    return;
  }
  ssl_ = SSL_new(context_ssl_);
  if (ssl_ == nullptr) {
    return;
  }
  incoming_ = BIO_new(BIO_s_mem());
  // An empty buffer must read as "try again", not as end of file, so that a waiting handshake
  // yields SSL_ERROR_WANT_READ.
  BIO_set_mem_eof_return(incoming_, -1);
  BIO* outgoing = BIO_new(datagramMethod());
  BIO_set_data(outgoing, this);
  BIO_set_init(outgoing, 1);
  // The SSL object now owns both BIOs, so SSL_free() releases them too.
  SSL_set_bio(ssl_, incoming_, outgoing);
  SSL_set_mtu(ssl_, kDtlsMtu);
  DTLS_set_timer_cb(ssl_, retransmitAfter);
  if (role_ == DtlsRole::kClient) {
    SSL_set_connect_state(ssl_);
  } else {
    SSL_set_accept_state(ssl_);
  }
}

DtlsEndpoint::~DtlsEndpoint() {
  // The timer source holds a bare pointer to this object, so it has to go first.
  cancelTimer();
  SSL_free(ssl_);
  SSL_CTX_free(context_ssl_);
}

void DtlsEndpoint::start() {
  if (state_ != State::kNew) {
    return;
  }
  if (ssl_ == nullptr) {
    fail("cannot set up DTLS");
    return;
  }
  state_ = State::kConnecting;
  // A server stays silent here; its handshake moves on the first receive().
  if (role_ == DtlsRole::kClient) {
    advance();
  }
}

void DtlsEndpoint::receive(const uint8_t* data, size_t size) {
  if (state_ != State::kConnecting && state_ != State::kConnected) {
    return;
  }
  BIO_write(incoming_, data, static_cast<int>(size));
  if (state_ == State::kConnecting) {
    advance();
  } else {
    readAfterHandshake();
  }
  // A record OpenSSL could not use stays behind; the next one starts afresh.
  (void)BIO_reset(incoming_);
}

X509* DtlsEndpoint::peerCertificate() const {
  return ssl_ == nullptr ? nullptr : SSL_get0_peer_certificate(ssl_);
}

void DtlsEndpoint::advance() {
  const int result = SSL_do_handshake(ssl_);
  if (result == 1) {
    cancelTimer();
    // Keys come before the state change and the notice, since the callback may read keys() at
    // once.
    if (!exportKeys()) {
      fail("no SRTP profile was agreed");
      return;
    }
    state_ = State::kConnected;
    callbacks_.connected();
    return;
  }
  const int error = SSL_get_error(ssl_, result);
  if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
    scheduleTimer();
    return;
  }
  fail(openSslError());
}

void DtlsEndpoint::readAfterHandshake() {
  // No application data rides on this association; only alerts matter.
  unsigned char buffer[2048];
  // SSL_ERROR_ZERO_RETURN means the peer sent close_notify; other failures leave the connection as
  // it is.
  const int result = SSL_read(ssl_, buffer, sizeof(buffer));
  if (result <= 0 && SSL_get_error(ssl_, result) == SSL_ERROR_ZERO_RETURN) {
    state_ = State::kClosed;
  }
  ERR_clear_error();
}

bool DtlsEndpoint::exportKeys() {
  const SRTP_PROTECTION_PROFILE* profile = SSL_get_selected_srtp_profile(ssl_);
  if (profile == nullptr) {
    return false;
  }
  // Only two profiles are offered, so one that is not the 32-bit tag variant is the 80-bit one.
  keys_.suite = profile->id == SRTP_AES128_CM_SHA1_32 ? SrtpSuite::kAesCm128HmacSha1_32
                                                      : SrtpSuite::kAesCm128HmacSha1_80;
  // client key, server key, client salt, server salt (RFC 5764 4.2)
  unsigned char material[2 * (kKeySize + kSaltSize)];
  if (SSL_export_keying_material(ssl_, material, sizeof(material), kExporterLabel,
                                 sizeof(kExporterLabel) - 1, nullptr, 0, 0) != 1) {
    return false;
  }
  // The 60 bytes split at offsets 0, 16, 32 and 46.
  const unsigned char* client_key = material;
  const unsigned char* server_key = material + kKeySize;
  const unsigned char* client_salt = material + 2 * kKeySize;
  const unsigned char* server_salt = client_salt + kSaltSize;
  // Each result is 30 bytes, the key followed by its salt.
  std::vector<uint8_t> client(client_key, client_key + kKeySize);
  client.insert(client.end(), client_salt, client_salt + kSaltSize);
  std::vector<uint8_t> server(server_key, server_key + kKeySize);
  server.insert(server.end(), server_salt, server_salt + kSaltSize);
  const bool is_client = role_ == DtlsRole::kClient;
  // Each side sends with its own role's key, so a client's local key is the server's remote key.
  keys_.local = is_client ? client : server;
  keys_.remote = is_client ? server : client;
  return true;
}

void DtlsEndpoint::scheduleTimer() {
  cancelTimer();
  struct timeval due;
  if (DTLSv1_get_timeout(ssl_, &due) != 1) {
    return;
  }
  // The division rounds down, so one is added to keep the timer from firing before OpenSSL's
  // deadline: 249600 us gives 250 ms.
  const guint milliseconds = static_cast<guint>(due.tv_sec * 1000 + due.tv_usec / 1000) + 1;
  timer_ = g_timeout_source_new(milliseconds);
  g_source_set_callback(timer_, onTimer, this, nullptr);
  g_source_attach(timer_, context_);
}

void DtlsEndpoint::cancelTimer() {
  if (timer_ != nullptr) {
    g_source_destroy(timer_);
    g_source_unref(timer_);
    timer_ = nullptr;
  }
}

gboolean DtlsEndpoint::onTimer(gpointer self) {
  auto* endpoint = static_cast<DtlsEndpoint*>(self);
  // Dropped and cleared first, so that the advance() below can store a new timer in timer_.
  g_source_unref(endpoint->timer_);
  endpoint->timer_ = nullptr;
  if (endpoint->state_ == State::kConnecting) {
    if (DTLSv1_handle_timeout(endpoint->ssl_) < 0) {
      endpoint->fail(openSslError());
      return G_SOURCE_REMOVE;
    }
    // Also arms the timer for the next, longer wait.
    endpoint->advance();
  }
  return G_SOURCE_REMOVE;
}

void DtlsEndpoint::fail(const std::string& reason) {
  cancelTimer();
  state_ = State::kFailed;
  callbacks_.failed(reason);
}

BIO_METHOD* DtlsEndpoint::datagramMethod() {
  static BIO_METHOD* method = nullptr;
  static std::once_flag once;
  std::call_once(once, [] {
    // One method table serves every endpoint; call_once guards its creation, and BIO_set_data()
    // tells the endpoints apart.
    method = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "dtls datagram");
    BIO_meth_set_write(method, writeDatagram);
    BIO_meth_set_ctrl(method, controlDatagram);
  });
  return method;
}

int DtlsEndpoint::writeDatagram(BIO* bio, const char* data, int size) {
  auto* endpoint = static_cast<DtlsEndpoint*>(BIO_get_data(bio));
  // A lost datagram is the retransmission timer's business, as on a socket.
  endpoint->callbacks_.send(reinterpret_cast<const uint8_t*>(data), static_cast<size_t>(size));
  return size;
}

long DtlsEndpoint::controlDatagram(BIO*, int command, long, void*) {
  switch (command) {
    // OpenSSL flushes after writing a flight and treats a result of zero or less as failure.
    case BIO_CTRL_FLUSH:
      return 1;
    case BIO_CTRL_DGRAM_QUERY_MTU:
      return kDtlsMtu;
    default:
      return 0;
  }
}

}  // namespace libwebrtc
