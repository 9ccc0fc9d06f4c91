#ifndef LIBWEBRTC_SRC_NET_DTLS_CERTIFICATE_H_
#define LIBWEBRTC_SRC_NET_DTLS_CERTIFICATE_H_

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

namespace libwebrtc {

// A self-signed ECDSA P-256 certificate and its key, as WebRTC endpoints use
// for DTLS-SRTP: the peer trusts it through the fingerprint in the SDP, not
// through a chain. Immutable once made; shared by the transports of a factory.
class DtlsCertificate {
 public:
  // Null when OpenSSL cannot make one.
  static std::shared_ptr<const DtlsCertificate> Generate();
  // "sha-256 AB:CD:..." (algorithm name as in RFC 8122) of any certificate;
  // empty for an unknown algorithm.
  static std::string Fingerprint(X509* certificate, const std::string& algorithm);
  // Whether the certificate has the fingerprint "algorithm HEX:HEX:...".
  static bool Matches(X509* certificate, const std::string& fingerprint);
  // Whether Fingerprint() knows the algorithm ("sha-1" ... "sha-512").
  static bool KnownAlgorithm(const std::string& algorithm);

  ~DtlsCertificate();
  DtlsCertificate(const DtlsCertificate&) = delete;
  DtlsCertificate& operator=(const DtlsCertificate&) = delete;

  X509* certificate() const { return certificate_; }
  EVP_PKEY* key() const { return key_; }
  // The SHA-256 fingerprint, "sha-256 AB:CD:...".
  const std::string& fingerprint() const { return fingerprint_; }

 private:
  DtlsCertificate(EVP_PKEY* key, X509* certificate);

  EVP_PKEY* const key_;
  X509* const certificate_;
  const std::string fingerprint_;
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_NET_DTLS_CERTIFICATE_H_
