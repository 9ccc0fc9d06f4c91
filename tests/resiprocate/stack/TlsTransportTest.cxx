/*
 * Drives a TLS transport over loopback against plain OpenSSL peers and checks which certificates
 * it accepts, which bytes arrive and how a refusal is reported; the last tests call the
 * certificate code directly. The test thread runs the transport's poll group while the blocking
 * peer has a thread of its own, so results cross through atomics or after a join. Refusals come
 * back as TransportFailure messages on the queue given to the transport. Roots and domain
 * certificates go into the security object before the transport that uses them is created.
 */
#include "stack/TlsTransport.hxx"

#include <gtest/gtest.h>

#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>
#include <atomic>

#include <csignal>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "resiprocate/rutil/LogCapture.hxx"
#include "resiprocate/stack/LoopbackPeer.hxx"
#include "resiprocate/stack/TestCertificates.hxx"
#include "rutil/Logger.hxx"
#include "stack/Security.hxx"
#include "stack/SipMessage.hxx"
#include "stack/TlsConnection.hxx"

namespace resip {
namespace {

using test::LoopbackPeer;

// Its size tells OpenSslServer when the whole request has arrived, and its branch is the
// transaction id expected of the received messages.
const std::string kTlsOptions =
    "OPTIONS sip:a@b SIP/2.0\r\nVia: SIP/2.0/TLS h;branch=z9hG4bK1\r\n" + test::requestLines() +
    "Content-Length: 0\r\n\r\n";
// The name a server is reached by unless a test sets another target; certificates are made to
// carry it or to differ from it.
const char* const kServerName = "sip.example.test";

using test::Credentials;
using test::makeSelfSigned;

// A blocking OpenSSL server on a loopback port that takes one connection,
// completes the handshake and reads one message. Its thread ends by itself
// within a few seconds even when nobody connects.
class OpenSslServer {
 public:
  OpenSslServer(IpVersion version, const Credentials& credentials)
      : mListener(version, SOCK_STREAM), mCtx(SSL_CTX_new(TLS_server_method())) {
    BaseSecurity material;
    material.addDomainCertPEM("server", credentials.certPem);
    material.addDomainPrivateKeyPEM("server", credentials.keyPem);
    SSL_CTX_free(mCtx);
    mCtx = material.getTlsServerCtx("server");
    // The reference taken here is the one the destructor's SSL_CTX_free gives back; material is a
    // local and goes at the end of this constructor.
    SSL_CTX_up_ref(mCtx);
    // This plain OpenSSL server writes to sockets the transport may have
    // closed already.
    signal(SIGPIPE, SIG_IGN);
    mListener.listen();
    // Started last, because serveOne uses the listening socket and the final context from its
    // first steps.
    mThread = std::thread([this] { serveOne(); });
  }
  // The join must come first: serveOne may still be using a session made from the context. It can
  // take as long as the waits in serveOne.
  ~OpenSslServer() {
    mThread.join();
    SSL_CTX_free(mCtx);
  }

  // The address alone would not say which certificate name to expect, so the target domain is set
  // along with it.
  Tuple address() const {
    Tuple dest = mListener.address(TLS);
    dest.setTargetDomain(kServerName);
    return dest;
  }
  bool finished() const { return mFinished; }
  bool handshakeDone() const { return mHandshakeDone; }
  const std::string& received() const { return mReceived; }  // after finished()

 private:
  void serveOne() {
    const int fd = mListener.acceptOne();
    if (fd >= 0) {
      // A silent peer would otherwise block SSL_accept or SSL_read for good, and the destructor's
      // join with them; here a single wait for data ends after 3 seconds.
      timeval limit{3, 0};
      setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
      SSL* ssl = SSL_new(mCtx);
      SSL_set_fd(ssl, fd);
      if (SSL_accept(ssl) == 1) {
        mHandshakeDone = true;
        char buffer[4096];
        int got = 0;
        // One SSL_read returns at most one TLS record, so the request may need several. The loop
        // ends at the full length, or when SSL_read returns 0 or less on a close, an error or the
        // time-out.
        while (mReceived.size() < kTlsOptions.size() &&
               (got = SSL_read(ssl, buffer, sizeof(buffer))) > 0) {
          mReceived.append(buffer, static_cast<size_t>(got));
        }
      }
      // The socket BIO made by SSL_set_fd does not own the descriptor, so the descriptor is closed
      // separately.
      SSL_free(ssl);
      ::close(fd);
    }
    // Set last and on every path, also when nobody connected or the handshake failed, because the
    // tests poll for it.
    mFinished = true;
  }

  LoopbackPeer mListener;
  SSL_CTX* mCtx;
  std::atomic<bool> mHandshakeDone{false};
  std::atomic<bool> mFinished{false};
  // A plain string written by the server thread. The atomic store to mFinished after the last
  // append is what makes it readable from the test thread once finished() is true.
  std::string mReceived;
  std::thread mThread;
};

// One of BaseSecurity's process-wide switches, set for a test's lifetime.
class ScopedSwitch {
 public:
  // The old value is read in the initializer list, before the body overwrites it, so switches
  // nested on one setting restore it when they are destroyed in reverse order.
  ScopedSwitch(std::atomic<bool>& setting, bool on) : mSetting(setting), mWas(setting) {
    mSetting = on;
  }
  ~ScopedSwitch() { mSetting = mWas; }

 private:
  std::atomic<bool>& mSetting;
  bool mWas;
};

// Runs each case over IPv4 and IPv6. The queue, poll group and security object are members, so
// they outlive the transports, which the tests hold as locals.
class TlsTransportTest : public ::testing::TestWithParam<IpVersion> {
 protected:
  std::unique_ptr<TlsTransport> makeTransport(const Data& domain = Data::Empty) {
    auto transport = std::make_unique<TlsTransport>(
        mFifo, 0, GetParam(), test::loopbackText(GetParam()), mSecurity, domain);
    // The same group is handed to pollUntil, so the transport's sockets are served on the test
    // thread.
    transport->setPollGrp(&mPollGrp);
    return transport;
  }

  // Sends one request to the server and runs the transport until the server
  // is done or the send failed; the failure's reason, or None.
  // targetDomain: the name the server is reached by (empty: kServerName).
  TransportFailure::FailureReason sendTo(TlsTransport& transport, const OpenSslServer& server,
                                         const Data& targetDomain = Data::Empty) {
    Tuple dest = server.address();
    if (!targetDomain.empty()) {
      dest.setTargetDomain(targetDomain);
    }
    transport.send(std::make_unique<SendData>(dest, Data(kTlsOptions), "tid"));
    TransportFailure::FailureReason reason = TransportFailure::None;
    test::pollUntil(mPollGrp, transport, [&] {
      // Empties the queue at each check. Messages other than failures are dropped, and of several
      // failures the last one's reason stays.
      while (std::unique_ptr<TransactionMessage> msg = mFifo.getNext(0)) {
        if (auto* failure = dynamic_cast<TransportFailure*>(msg.get())) {
          reason = failure->getFailureReason();
        }
      }
      return reason != TransportFailure::None || server.finished();
    });
    // None also comes back when pollUntil gave up, so tests that expect success look at
    // server.finished() or server.received() as well.
    return reason;
  }

  Fifo<TransactionMessage> mFifo;
  FdPollGrp mPollGrp;
  BaseSecurity mSecurity;
};

TEST_P(TlsTransportTest, VerificationOnRefusesAnUntrustedServer) {
  test::LogCapture log(Log::Info);
  // The certificate carries the right name but no root was added for it, so the refusal can come
  // from the chain alone. It is self-signed, hence the error at depth 0, the server's own
  // certificate.
  OpenSslServer server(GetParam(), makeSelfSigned(kServerName));
  auto transport = makeTransport();
  EXPECT_EQ(sendTo(*transport, server), TransportFailure::CertValidationFailure);
  EXPECT_TRUE(server.received().empty());
  EXPECT_TRUE(log.contains("Error when verifying peer's chain of certificates: "));
  EXPECT_TRUE(log.contains("depth=0"));
}

TEST_P(TlsTransportTest, VerificationOffAcceptsAnUntrustedServerAndStillLogsTheChainError) {
  test::LogCapture log(Log::Info);
  ScopedSwitch off(BaseSecurity::tlsVerifyServer, false);
  // Neither the chain nor the name would pass. With the switch off the chain error is still
  // logged, but the name is not compared, so no mismatch may appear in the log.
  OpenSslServer server(GetParam(), makeSelfSigned("somebody.else.test"));
  auto transport = makeTransport();
  EXPECT_EQ(sendTo(*transport, server), TransportFailure::None);
  // Tells a real success from a time-out, since sendTo returns None for both.
  ASSERT_TRUE(test::pollUntil(mPollGrp, *transport, [&] { return server.finished(); }));
  EXPECT_EQ(server.received(), kTlsOptions);
  EXPECT_TRUE(log.contains("Error when verifying peer's chain of certificates: "));
  EXPECT_FALSE(log.contains("Certificate name mismatch"));
}

TEST_P(TlsTransportTest, TrustedServerWithTheRightNameIsAcceptedAndAWrongNameRefused) {
  const Credentials right = makeSelfSigned(kServerName);
  const Credentials wrong = makeSelfSigned("other.example.test");
  // Both certificates are trusted, so only the name can tell the two servers apart.
  mSecurity.addRootCertPEM(right.certPem);
  mSecurity.addRootCertPEM(wrong.certPem);
  auto transport = makeTransport();
  {
    OpenSslServer server(GetParam(), right);
    EXPECT_EQ(sendTo(*transport, server), TransportFailure::None);
    ASSERT_TRUE(test::pollUntil(mPollGrp, *transport, [&] { return server.finished(); }));
    EXPECT_EQ(server.received(), kTlsOptions);
  }
  {
    test::LogCapture log(Log::Info);
    // A server takes a single connection, so the second case needs a new one. Its certificate
    // passes the chain check and is then refused by name, before any request bytes are sent.
    OpenSslServer server(GetParam(), wrong);
    EXPECT_EQ(sendTo(*transport, server), TransportFailure::CertNameMismatch);
    EXPECT_TRUE(server.received().empty());
    EXPECT_TRUE(
        log.contains("Certificate name mismatch: trying to connect to <sip.example.test> "
                     "remote cert domain(s) are <other.example.test"));
  }
}

// kamailio record-routes its TLS side by address: a server reached by IP is
// named by an IP-address subject alternative name.
TEST_P(TlsTransportTest, ServerReachedByAddressIsAcceptedWhenItsCertificateListsTheAddress) {
  const std::string address = test::loopbackText(GetParam());
  const Credentials byAddress = test::makeCertificate("not.the.address.test", "IP:" + address);
  const Credentials otherAddress = test::makeCertificate("other.test", "IP:192.0.2.1");
  mSecurity.addRootCertPEM(byAddress.certPem);
  mSecurity.addRootCertPEM(otherAddress.certPem);
  auto transport = makeTransport();
  for (const Credentials* credentials : {&byAddress, &otherAddress}) {
    OpenSslServer server(GetParam(), *credentials);
    // The target is the address text instead of kServerName, which makes the transport look for an
    // address among the certificate's names.
    const TransportFailure::FailureReason reason = sendTo(*transport, server, address.c_str());
    if (credentials == &byAddress) {
      EXPECT_EQ(reason, TransportFailure::None);
      EXPECT_EQ(server.received(), kTlsOptions);
    } else {
      EXPECT_EQ(reason, TransportFailure::CertNameMismatch);
    }
    // Done while this round's server still exists, so that no connection to it is left when the
    // next round starts.
    transport->closeAllConnections();
  }
}

TEST_P(TlsTransportTest, OwnTlsDomainNamedByTheServerIsAccepted) {
  const Credentials own = makeSelfSigned("own.example.test");
  mSecurity.addRootCertPEM(own.certPem);
  // The server is still reached as sip.example.test, which its certificate does not name. It is
  // accepted because it names the domain this transport was created with.
  auto transport = makeTransport("own.example.test");
  OpenSslServer server(GetParam(), own);
  EXPECT_EQ(sendTo(*transport, server), TransportFailure::None);
  ASSERT_TRUE(test::pollUntil(mPollGrp, *transport, [&] { return server.finished(); }));
  EXPECT_EQ(server.received(), kTlsOptions);
}

TEST_P(TlsTransportTest, AcceptedConnectionPresentsTheDomainCertificateAndFramesMessages) {
  const Credentials own = makeSelfSigned(kServerName);
  mSecurity.addDomainCertPEM(kServerName, own.certPem);
  mSecurity.addDomainPrivateKeyPEM(kServerName, own.keyPem);
  TlsTransport transport(mFifo, 0, GetParam(), test::loopbackText(GetParam()), mSecurity,
                         kServerName);
  transport.setPollGrp(&mPollGrp);

  std::atomic<bool> clientDone{false};
  std::string presented;
  // Here the transport is the server. The client blocks in SSL_connect until the transport
  // answers, and the transport runs only while the test thread polls, so the client needs its own
  // thread.
  std::thread client([&] {
    LoopbackPeer socket(GetParam(), SOCK_STREAM);
    // A fresh client context does not verify the peer, so the self-signed certificate passes and
    // its name can be compared afterwards.
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    SSL* ssl = SSL_new(ctx);
    if (socket.connectTo(transport.port())) {
      SSL_set_fd(ssl, socket.fd());
      if (SSL_connect(ssl) == 1) {
        // Returns a reference of its own, which X509_free gives back.
        X509* peer = SSL_get1_peer_certificate(ssl);
        presented = BaseSecurity::getCertNames(peer).front().value.toString();
        X509_free(peer);
        // Both messages go out in one write, so the transport has to find the boundary itself: the
        // first ends at its blank line because its Content-Length is 0.
        const std::string twoMessages = kTlsOptions + kTlsOptions;
        SSL_write(ssl, twoMessages.data(), static_cast<int>(twoMessages.size()));
        char byte = 0;
        SSL_read(ssl, &byte, 1);  // until the transport closes
      }
    }
    SSL_free(ssl);
    SSL_CTX_free(ctx);
    clientDone = true;
  });
  std::vector<test::ReceivedSip> received;
  const bool framed = test::pollUntil(mPollGrp, transport, [&] {
    test::drainSip(mFifo, received);
    return received.size() == 2;
  });
  // Closing ends the client's last SSL_read, without which the join would hang. The join comes
  // before ASSERT_TRUE because a failed assertion returns from the test, and destroying a joinable
  // std::thread terminates the process. It also makes presented readable here.
  transport.closeAllConnections();
  client.join();
  ASSERT_TRUE(framed);
  EXPECT_EQ(presented, kServerName);
  EXPECT_EQ(received[0].transactionId, Data("z9hG4bK1"));
  EXPECT_EQ(received[0].source.getType(), TLS);
}

INSTANTIATE_TEST_SUITE_P(Versions, TlsTransportTest, ::testing::Values(V4, V6),
                         [](const ::testing::TestParamInfo<IpVersion>& info) {
                           return info.param == V6 ? "V6" : "V4";
                         });

// Writes text into a file of a fresh directory under /tmp; both go with the
// object.
class TempFile {
 public:
  TempFile(const std::string& name, const std::string& text) {
    // A writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/velto-certs-XXXXXX";
    mDirectory = mkdtemp(pattern);
    mPath = mDirectory + "/" + name;
    FILE* file = fopen(mPath.c_str(), "w");
    fwrite(text.data(), 1, text.size(), file);
    fclose(file);
  }
  ~TempFile() {
    // The file goes first, since rmdir removes only an empty directory.
    unlink(mPath.c_str());
    rmdir(mDirectory.c_str());
  }
  const std::string& directory() const { return mDirectory; }
  const std::string& path() const { return mPath; }

 private:
  std::string mDirectory;
  std::string mPath;
};

TEST(SecurityTest, RootsComeFromTheCertificateFolderAndFromCaFiles) {
  // Distinct names: the trust store finds an issuer by its name.
  const Credentials folderRoot = makeSelfSigned("folder.example.test");
  const Credentials caFileRoot = makeSelfSigned("cafile.example.test");
  TempFile folder("root_cert_test.pem", folderRoot.certPem);
  TempFile caFile("ca.pem", caFileRoot.certPem);
  Security security(Data(folder.directory()));
  security.preload();
  security.loadCAFile(Data(caFile.path()));
  // A file that cannot be read must throw and leave the roots loaded earlier in place, as the
  // handshakes below show.
  EXPECT_THROW(security.loadCAFile("/nonexistent/ca.pem"), BaseSecurity::Exception);

  Fifo<TransactionMessage> fifo;
  FdPollGrp pollGrp;
  TlsTransport transport(fifo, 0, V4, "127.0.0.1", security, Data::Empty);
  transport.setPollGrp(&pollGrp);
  for (const auto& [root, name] : {std::make_pair(&folderRoot, "folder.example.test"),
                                   std::make_pair(&caFileRoot, "cafile.example.test")}) {
    // The server presents one of the two self-signed roots itself, so its handshake completes only
    // if that root was loaded.
    OpenSslServer server(V4, *root);
    Tuple dest = server.address();
    dest.setTargetDomain(name);
    transport.send(std::make_unique<SendData>(dest, Data(kTlsOptions), "tid"));
    ASSERT_TRUE(test::pollUntil(pollGrp, transport, [&] { return server.finished(); }));
    EXPECT_TRUE(server.handshakeDone()) << name;
    EXPECT_EQ(server.received(), kTlsOptions);
    transport.closeAllConnections();
  }
}

// RFC 6125 and RFC 5922 section 7: which certificate names a target
// (a host name or an address) accepts.
TEST(BaseSecurityTest, CertificateNamesMatchHostNamesAndAddressesOfTheirOwnKind) {
  // The common name counts only when there is no subject alternative name, and an address must be
  // listed as an IP entry, not as a DNS name. A wildcard stands for one whole label:
  // *.example.test takes sip.example.test, but neither a.sip.example.test nor example.test.
  struct Case {
    const char* name;
    const char* commonName;
    const char* subjectAltNames;
    const char* target;
    bool wildcards;
    bool matches;
  } cases[] = {
      {"DNS name, any case", "x.test", "DNS:SIP.Example.test", "sip.example.TEST", false, true},
      {"another DNS name", "x.test", "DNS:sip.example.test", "sip2.example.test", false, false},
      {"one of several names", "x.test", "DNS:a.test,DNS:b.test", "b.test", false, true},
      {"IPv4 address", "x.test", "IP:192.0.2.7", "192.0.2.7", false, true},
      {"IPv6 address written otherwise", "x.test", "IP:2001:db8::1", "[2001:DB8:0:0::1]", false,
       true},
      {"another address", "x.test", "IP:192.0.2.7", "192.0.2.8", false, false},
      {"address as a DNS name", "x.test", "DNS:192.0.2.7", "192.0.2.7", false, false},
      {"common name beside a DNS name", "sip.example.test", "DNS:other.test", "sip.example.test",
       false, false},
      {"common name beside an address", "sip.example.test", "IP:192.0.2.7", "sip.example.test",
       false, false},
      {"common name alone", "sip.example.test", "", "sip.example.test", false, true},
      {"address as the common name alone", "192.0.2.7", "", "192.0.2.7", false, true},
      {"wildcard while not allowed", "x.test", "DNS:*.example.test", "sip.example.test", false,
       false},
      {"wildcard allowed", "x.test", "DNS:*.example.test", "sip.example.test", true, true},
      {"wildcard over two labels", "x.test", "DNS:*.example.test", "a.sip.example.test", true,
       false},
      {"wildcard over no label", "x.test", "DNS:*.example.test", "example.test", true, false},
      {"partial wildcard", "x.test", "DNS:s*.example.test", "sip.example.test", true, false},
      {"wildcard over a top-level domain", "x.test", "DNS:*.test", "example.test", true, false},
      {"wildcard over an address", "x.test", "DNS:*.0.2.7", "192.0.2.7", true, false},
      {"empty target", "x.test", "DNS:x.test", "", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Wildcards are refused by default.
    std::optional<ScopedSwitch> wildcards;
    // The switch lives for this case alone; its destructor puts the old value back at the end of
    // the round, also when ASSERT_NE returns early.
    if (c.wildcards) {
      wildcards.emplace(BaseSecurity::allowWildcardCertificates, true);
    }
    X509* cert = test::readCertificate(test::makeCertificate(c.commonName, c.subjectAltNames));
    ASSERT_NE(cert, nullptr);
    EXPECT_EQ(BaseSecurity::matchCertNames(BaseSecurity::getCertNames(cert), c.target), c.matches);
    X509_free(cert);
  }
}

TEST(BaseSecurityTest, BadMaterialIsRefusedWithAnException) {
  BaseSecurity security;
  EXPECT_THROW(security.addRootCertPEM("not a certificate"), BaseSecurity::Exception);
  EXPECT_THROW(security.addDomainCertPEM("d", "junk"), BaseSecurity::Exception);
  EXPECT_THROW(security.addDomainPrivateKeyPEM("d", "junk"), BaseSecurity::Exception);
  const Credentials one = makeSelfSigned("one.test");
  const Credentials two = makeSelfSigned("two.test");
  // Certificate and key are each valid and are stored without complaint. That they do not belong
  // together comes out only when the context is built from the pair.
  security.addDomainCertPEM("d", one.certPem);
  security.addDomainPrivateKeyPEM("d", two.keyPem);
  EXPECT_THROW(security.getTlsServerCtx("d"), BaseSecurity::Exception);
}

}  // namespace
}  // namespace resip
