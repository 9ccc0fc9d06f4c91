/*
 * Runs TLS over a connection's non-blocking socket through a custom OpenSSL BIO. Reads and writes
 * first drive the handshake through checkState, and carry application data only once the state is
 * Up; Broken is final. OpenSSL results are translated into the socket convention of a byte count,
 * 0 for end of stream, or -1 with errno. Because TLS may need to write in order to read,
 * mWantWrite records that need and wantsWriteEvents passes it to the poll.
 */
#include "stack/TlsConnection.hxx"

#include <errno.h>
#include <sys/socket.h>

#include <cstdint>

#include <openssl/err.h>
#include <openssl/x509v3.h>

#include "rutil/DnsUtil.hxx"
#include "rutil/Logger.hxx"
#include "stack/BaseSecurity.hxx"
#include "stack/TransportFailure.hxx"

namespace resip {

namespace {

// Returns the oldest queued error and drops the rest, so that they cannot be blamed on a later
// call.
Data sslErrorText() {
  const unsigned long code = ERR_get_error();
  if (code == 0) {
    return Data("no library error");
  }
  char text[256];
  ERR_error_string_n(code, text, sizeof(text));
  ERR_clear_error();
  return Data(text);
}

// A socket BIO whose writes use MSG_NOSIGNAL: a peer that resets the
// connection must give EPIPE, not a SIGPIPE that ends the process.
int socketWrite(BIO* bio, const char* data, int length) {
  const int fd = static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
  const ssize_t written = ::send(fd, data, static_cast<size_t>(length), MSG_NOSIGNAL);
  BIO_clear_retry_flags(bio);
  // The retry flag is what makes SSL_get_error answer WANT_WRITE; without it a full socket buffer
  // would look like a fatal system call error.
  if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
    BIO_set_retry_write(bio);
  }
  return static_cast<int>(written);
}

int socketRead(BIO* bio, char* data, int length) {
  const int fd = static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
  const ssize_t got = ::recv(fd, data, static_cast<size_t>(length), 0);
  BIO_clear_retry_flags(bio);
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
    BIO_set_retry_read(bio);
  }
  return static_cast<int>(got);
}

// OpenSSL flushes the BIO during the handshake and takes 0 as failure, so flush reports success
// although nothing is buffered here.
long socketCtrl(BIO* /*bio*/, int command, long /*number*/, void* /*pointer*/) {
  return command == BIO_CTRL_FLUSH ? 1 : 0;
}

int socketCreate(BIO* bio) {
  BIO_set_init(bio, 1);
  return 1;
}

// Built once on first use and shared by all TLS connections for the life of the process.
BIO_METHOD* noSignalSocketMethod() {
  static BIO_METHOD* method = [] {
    BIO_METHOD* made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "resip socket");
    BIO_meth_set_write(made, socketWrite);
    BIO_meth_set_read(made, socketRead);
    BIO_meth_set_ctrl(made, socketCtrl);
    BIO_meth_set_create(made, socketCreate);
    return made;
  }();
  return method;
}

}  // namespace

TlsConnection::TlsConnection(TcpBaseTransport& transport, const Tuple& who, Socket fd, bool server,
                             SSL_CTX* ctx, const Data& tlsDomain)
    : Connection(transport, who, fd, server), mSsl(SSL_new(ctx)), mTlsDomain(tlsDomain) {
  if (mSsl == nullptr) {
    ErrLog(<< "Cannot create a TLS session: " << sslErrorText());
    // Broken keeps later reads and writes from reaching the null session; SSL_free accepts null.
    mState = Broken;
    noteFailure(TransportFailure::ConnectionException, 0);
    return;
  }
  BIO* bio = BIO_new(noSignalSocketMethod());
  BIO_set_data(bio, reinterpret_cast<void*>(static_cast<intptr_t>(fd)));
  // The session takes over the one BIO for both directions, and SSL_free releases it. The BIO has
  // no destroy callback, so the descriptor stays open then.
  SSL_set_bio(mSsl, bio, bio);
  if (server) {
    SSL_set_accept_state(mSsl);
    return;
  }
  SSL_set_connect_state(mSsl);
  const Data& target = who.getTargetDomain();
  // Server name indication carries host names only, so an IP address target sends none.
  if (!target.empty() && !DnsUtil::isIpAddress(target)) {
    SSL_set_tlsext_host_name(mSsl, target.c_str());
  }
}

TlsConnection::~TlsConnection() {
  SSL_free(mSsl);
}

TlsConnection::TlsState TlsConnection::checkState() {
  if (mState == Up || mState == Broken) {
    return mState;
  }
  mState = Handshaking;
  // SSL_get_error also looks at the thread's error queue, where a leftover from another connection
  // would turn a mere retry into a failure.
  ERR_clear_error();
  const int result = SSL_do_handshake(mSsl);
  if (result <= 0) {
    const int error = SSL_get_error(mSsl, result);
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
      // The handshake may wait for either direction whatever the caller was doing: a read can
      // stall on a full send buffer.
      mWantWrite = error == SSL_ERROR_WANT_WRITE;
      return mState;
    }
    // A verification error is reported with its own reason and X509 code; other handshake failures
    // carry the SSL_get_error value.
    const long verify = SSL_get_verify_result(mSsl);
    if (verify != X509_V_OK) {
      ErrLog(<< "TLS handshake with " << who() << " failed: certificate "
             << X509_verify_cert_error_string(verify));
      noteFailure(TransportFailure::CertValidationFailure, static_cast<int>(verify));
    } else {
      ErrLog(<< "TLS handshake with " << who() << " failed: " << sslErrorText());
      noteFailure(TransportFailure::ConnectionException, error);
    }
    mState = Broken;
    return mState;
  }
  InfoLog(<< "TLS connected");
  // This call returns a counted reference, hence the X509_free once the names are copied out.
  X509* peer = SSL_get1_peer_certificate(mSsl);
  mPeerNames = BaseSecurity::getCertNames(peer);
  X509_free(peer);
  // Name checks apply only to connections opened from this side. The session is already
  // established here, but the state is not yet Up, so a mismatch stops it before application data
  // passes.
  if (!isServer() && BaseSecurity::tlsVerifyServer && !peerNameMatches()) {
    ErrLog(<< "Certificate name mismatch: trying to connect to <" << who().getTargetDomain()
           << "> remote cert domain(s) are <" << peerNamesText() << ">");
    noteFailure(TransportFailure::CertNameMismatch, 0);
    mState = Broken;
    return mState;
  }
  InfoLog(<< "TLS handshake done for peer " << peerNamesText());
  mState = Up;
  mWantWrite = false;
  return mState;
}

// One match is enough: a certificate that fits only the transport's own domain passes even if the
// target domain differs.
bool TlsConnection::peerNameMatches() const {
  return BaseSecurity::matchCertNames(mPeerNames, who().getTargetDomain()) ||
         BaseSecurity::matchCertNames(mPeerNames, mTlsDomain);
}

Data TlsConnection::peerNamesText() const {
  Data text;
  for (const BaseSecurity::CertName& name : mPeerNames) {
    if (!text.empty()) {
      text += ", ";
    }
    text += name.value;
  }
  return text;
}

// Sets errno after checkState, whose library calls may overwrite it. This second call may also
// advance the handshake; if that reaches Up, the caller still gets EAGAIN and tries again.
int TlsConnection::notUpYet() {
  errno = checkState() == Broken ? ECONNABORTED : EAGAIN;
  return -1;
}

int TlsConnection::read(char* buffer, int count) {
  if (mState != Up && checkState() != Up) {
    return notUpYet();
  }
  ERR_clear_error();
  const int got = SSL_read(mSsl, buffer, count);
  return got > 0 ? got : sslFailure(got);
}

// Sends from the first part only, so the result may be less than the total gathered and the
// remaining parts need further calls.
int TlsConnection::writeGathered(const iovec* parts, int /*count*/) {
  if (mState != Up && checkState() != Up) {
    return notUpYet();
  }
  if (parts[0].iov_len == 0) {
    return 0;  // SSL_write cannot write nothing
  }
  ERR_clear_error();
  const int written = SSL_write(mSsl, parts[0].iov_base, static_cast<int>(parts[0].iov_len));
  return written > 0 ? written : sslFailure(written);
}

// Must directly follow the failed call, since it depends on that call's errno and error queue.
int TlsConnection::sslFailure(int result) {
  const int error = SSL_get_error(mSsl, result);
  switch (error) {
    case SSL_ERROR_WANT_READ:
      mWantWrite = false;
      errno = EAGAIN;
      return -1;
    case SSL_ERROR_WANT_WRITE:
      mWantWrite = true;
      errno = EAGAIN;
      return -1;
    case SSL_ERROR_ZERO_RETURN:
      return 0;
    case SSL_ERROR_SYSCALL:
      if (errno == 0) {
        return 0;  // the peer closed without a close_notify
      }
      return -1;
    default:
      ErrLog(<< "TLS error with " << who() << ": " << sslErrorText());
      errno = ECONNRESET;
      return -1;
  }
}

bool TlsConnection::wantsWriteEvents() const {
  switch (mState) {
    case Up:
      return Connection::wantsWriteEvents() || mWantWrite;
    case Broken:
      return false;
    case Initial:
      return Connection::wantsWriteEvents();
    // Queued data does not count during the handshake: it cannot be sent yet, and asking for write
    // events while waiting for the peer would wake the poll continuously.
    case Handshaking:
      return isConnecting() || mWantWrite;
  }
  return false;
}

// Bytes already decrypted inside the session no longer show as readable on the socket, so the poll
// alone would leave them waiting.
bool TlsConnection::hasBufferedReads() const {
  return mState == Up && SSL_pending(mSsl) > 0;
}

}  // namespace resip
