#pragma once

#include <vector>

#include <openssl/ssl.h>

#include "stack/BaseSecurity.hxx"
#include "stack/Connection.hxx"

namespace resip {

// A TLS session over a stream connection. The handshake runs inside the
// first reads and writes; a connection this side opened checks the server's
// name against the destination's target domain or the transport's own TLS
// domain while BaseSecurity::tlsVerifyServer is on. Stack thread.
class TlsConnection : public Connection {
 public:
  enum TlsState { Initial, Handshaking, Up, Broken };

  // ctx is not owned and outlives the connection. tlsDomain is the domain the
  // transport was made with.
  TlsConnection(TcpBaseTransport& transport, const Tuple& who, Socket fd, bool server, SSL_CTX* ctx,
                const Data& tlsDomain);
  ~TlsConnection() override;

  // Advances the handshake; Up once it is done and the peer is accepted.
  TlsState checkState();
  const std::vector<BaseSecurity::CertName>& getPeerNames() const { return mPeerNames; }

 protected:
  int read(char* buffer, int count) override;
  // One send at a time: SSL_write takes one buffer.
  int writeGathered(const iovec* parts, int count) override;
  bool wantsWriteEvents() const override;
  bool hasBufferedReads() const override;
  bool isHandshaking() const override { return mState == Initial || mState == Handshaking; }

 private:
  // The result of a failed SSL_read or SSL_write as read and write report it.
  int sslFailure(int result);
  // -1 with errno set while the handshake is not done (EAGAIN: go on later).
  int notUpYet();
  bool peerNameMatches() const;
  Data peerNamesText() const;

  SSL* mSsl;
  TlsState mState = Initial;
  bool mWantWrite = false;
  Data mTlsDomain;
  std::vector<BaseSecurity::CertName> mPeerNames;
};

}  // namespace resip
