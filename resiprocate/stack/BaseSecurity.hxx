#pragma once

#include <atomic>
#include <list>
#include <map>
#include <vector>

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "rutil/BaseException.hxx"
#include "rutil/Data.hxx"

namespace resip {

// TLS material of the stack: trusted roots, domain certificates and keys, and
// the OpenSSL contexts built from them. Material is added on one thread (the
// user agent's) before or between handshakes; contexts are used on the stack
// thread.
class BaseSecurity {
 public:
  class Exception : public BaseException {
   public:
    Exception(const Data& msg, const Data& file, int line) : BaseException(msg, file, line) {}
    const char* name() const noexcept override { return "BaseSecurity::Exception"; }
  };

  // TLS versions offered; every type negotiates TLS 1.2 or newer.
  enum SSLType { SSLv23 = 0, TLSv1 = 1 };
  // Whether a TLS server asks its clients for certificates.
  enum TlsClientVerificationMode { None = 0, Optional = 1, Mandatory = 2 };

  // Whether a TLS peer's chain and, on connections this side opens, the
  // server's name are enforced. Process-wide; on from load. Written before
  // the stack thread starts, read during handshakes.
  static std::atomic<bool> tlsVerifyServer;
  // Whether "*.example.com" in a certificate matches one label of a name.
  // Off from load: RFC 5922 section 7.2 has SIP domain certificates name
  // their domain exactly.
  static std::atomic<bool> allowWildcardCertificates;

  // A name a certificate presents for its subject.
  struct CertName {
    enum Kind { DnsName, IpAddress, CommonName };
    Kind kind;
    Data value;  // an IP address in its printed form
  };

  explicit BaseSecurity(SSLType sslType = SSLv23);
  virtual ~BaseSecurity();
  BaseSecurity(const BaseSecurity&) = delete;
  BaseSecurity& operator=(const BaseSecurity&) = delete;

  // Trusts the certificates of a PEM text; throws Exception when none parse.
  void addRootCertPEM(const Data& pem);
  // Trusts the system's default CA store.
  void addDefaultRootCerts();
  // The certificate and private key a domain presents as a TLS server (and
  // as a client). Throw Exception when the PEM does not parse.
  void addDomainCertPEM(const Data& domain, const Data& pem);
  void addDomainPrivateKeyPEM(const Data& domain, const Data& pem,
                              const Data& passPhrase = Data::Empty);
  bool hasDomainCert(const Data& domain) const;

  // The context for connections this side opens.
  SSL_CTX* getTlsClientCtx() const { return mClientCtx; }
  // The context for accepted connections of a transport serving domain: the
  // domain's own when it has a certificate and key, the general one
  // otherwise.
  SSL_CTX* getTlsServerCtx(const Data& domain);

  // A certificate's DNS name against a host name: case-insensitive; with
  // wildcards allowed, "*.b.c" matches "a.b.c" only (the whole left-most
  // label, RFC 6125 section 6.4.3). Never matches an IP address.
  static bool matchHostName(const Data& certificateName, const Data& domainName);
  // Whether one of a certificate's names identifies domain (RFC 6125, RFC
  // 5922 section 7.1): a host name against the DNS names, an IP address
  // (IPv6 with or without brackets) against the IP addresses; the common
  // name stands in for both only in a certificate without either.
  static bool matchCertNames(const std::vector<CertName>& names, const Data& domain);
  // The DNS names and IP addresses of the subject-alternative-name
  // extension; the common name only when there are none.
  static std::vector<CertName> getCertNames(X509* cert);
  // OpenSSL's verification callback: logs a rejected certificate and gives
  // OpenSSL's verdict while tlsVerifyServer is on, acceptance while off.
  static int verifyCallback(int preverifyOk, X509_STORE_CTX* ctx);

 private:
  struct DomainMaterial {
    X509* cert = nullptr;
    EVP_PKEY* key = nullptr;
    SSL_CTX* ctx = nullptr;
  };

  SSL_CTX* makeContext(bool server) const;
  void addRootToContexts(X509* cert);

  // Roots added so far, for per-domain contexts made later.
  std::list<X509*> mRootCerts;
  bool mDefaultRoots = false;
  std::map<Data, DomainMaterial> mDomains;
  // Made last: their construction reads the members above.
  SSL_CTX* mClientCtx;
  SSL_CTX* mServerCtx;
};

}  // namespace resip
