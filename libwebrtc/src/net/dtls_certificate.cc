/*
 * Makes the self-signed certificate used for DTLS and computes and compares certificate
 * fingerprints. Generation creates a P-256 key, signs a certificate with it and passes both to one
 * object, which frees them when its last shared owner goes. Matching recomputes the fingerprint
 * with the algorithm named in the given text, so both directions share one format.
 */
#include "dtls_certificate.h"

#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "text_words.h"

namespace libwebrtc {

namespace {

constexpr long kValidBeforeSeconds = 24L * 3600;         // tolerate a peer's clock behind ours
// 12 times 30 days, which is 360 days.
constexpr long kValidForSeconds = 30L * 24 * 3600 * 12;  // about a year

// Maps a hash name in either case to its OpenSSL digest, or null for a name not listed;
// `Fingerprint` and `KnownAlgorithm` both rest on this.
const EVP_MD* digestByName(const std::string& algorithm) {
  const std::string name = lowerCase(algorithm);
  if (name == "sha-1") {
    return EVP_sha1();
  }
  if (name == "sha-224") {
    return EVP_sha224();
  }
  if (name == "sha-256") {
    return EVP_sha256();
  }
  if (name == "sha-384") {
    return EVP_sha384();
  }
  if (name == "sha-512") {
    return EVP_sha512();
  }
  return nullptr;
}

// The caller owns the result and keeps its own hold on `key`, whether this succeeds or returns
// null.
X509* selfSign(EVP_PKEY* key) {
  X509* certificate = X509_new();
  if (certificate == nullptr) {
    return nullptr;
  }
  uint64_t serial = 0;
  RAND_bytes(reinterpret_cast<unsigned char*>(&serial), sizeof(serial));
  // The shift clears the top bit, so the serial is non-negative even as a signed 64-bit number and
  // encodes in at most eight bytes.
  ASN1_INTEGER_set_uint64(X509_get_serialNumber(certificate), serial >> 1);
  // X.509 counts versions from zero, so 2 means version 3.
  X509_set_version(certificate, 2);
  X509_gmtime_adj(X509_getm_notBefore(certificate), -kValidBeforeSeconds);
  X509_gmtime_adj(X509_getm_notAfter(certificate), kValidForSeconds);
  X509_NAME* name = X509_get_subject_name(certificate);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("velto"), -1, -1, 0);
  // Issuer and subject are the same name, as a self-signed certificate requires.
  X509_set_issuer_name(certificate, name);
  // Signing comes last because the signature covers every field set above. X509_sign returns the
  // signature's size, so failure is 0 rather than a value other than 1.
  if (X509_set_pubkey(certificate, key) != 1 || X509_sign(certificate, key, EVP_sha256()) == 0) {
    X509_free(certificate);
    return nullptr;
  }
  return certificate;
}

}  // namespace

std::shared_ptr<const DtlsCertificate> DtlsCertificate::Generate() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (key == nullptr) {
    return nullptr;
  }
  X509* certificate = selfSign(key);
  if (certificate == nullptr) {
    // Nothing owns the key yet at this point, so it would leak without this call.
    EVP_PKEY_free(key);
    return nullptr;
  }
  return std::shared_ptr<const DtlsCertificate>(new DtlsCertificate(key, certificate));
}

// Gives the lower-case algorithm, a blank and upper-case hex pairs joined by colons, as in
// "sha-256 3F:A0:...". An unknown algorithm, a null certificate or a failed digest gives an empty
// string.
std::string DtlsCertificate::Fingerprint(X509* certificate, const std::string& algorithm) {
  const EVP_MD* digest = digestByName(algorithm);
  unsigned char bytes[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (certificate == nullptr || digest == nullptr ||
      X509_digest(certificate, digest, bytes, &size) != 1) {
    return {};
  }
  static const char kHex[] = "0123456789ABCDEF";
  std::string text = lowerCase(algorithm) + ' ';
  for (unsigned int i = 0; i < size; ++i) {
    if (i > 0) {
      text += ':';
    }
    // High half first, then low: the byte 0x3F becomes "3F".
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 0x0f];
  }
  return text;
}

bool DtlsCertificate::Matches(X509* certificate, const std::string& fingerprint) {
  // The algorithm and the hex digits may come in either case (RFC 8122 5).
  const size_t blank = fingerprint.find(' ');
  if (blank == std::string::npos) {
    return false;
  }
  // An algorithm that is not known yields an empty text here and so counts as no match.
  const std::string actual = Fingerprint(certificate, fingerprint.substr(0, blank));
  return !actual.empty() && lowerCase(actual) == lowerCase(fingerprint);
}

bool DtlsCertificate::KnownAlgorithm(const std::string& algorithm) {
  return digestByName(algorithm) != nullptr;
}

// Takes ownership of both pointers. The SHA-256 fingerprint is computed once here, from the
// parameter, so it does not depend on the order of the members.
DtlsCertificate::DtlsCertificate(EVP_PKEY* key, X509* certificate)
    : key_(key), certificate_(certificate), fingerprint_(Fingerprint(certificate, "sha-256")) {}

DtlsCertificate::~DtlsCertificate() {
  X509_free(certificate_);
  EVP_PKEY_free(key_);
}

}  // namespace libwebrtc
