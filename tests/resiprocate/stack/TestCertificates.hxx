#pragma once

// Certificates made by the tests themselves.

#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <string>

namespace resip {
namespace test {

struct Credentials {
  std::string keyPem;
  std::string certPem;
};

inline std::string toPem(int (*write)(BIO*, void*), void* object) {
  BIO* bio = BIO_new(BIO_s_mem());
  write(bio, object);
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<size_t>(length));
  BIO_free(bio);
  return pem;
}

// A fresh P-256 key and a self-signed certificate for commonName with the
// subject alternative names given as OpenSSL writes them ("DNS:a.test,
// IP:127.0.0.1"; empty: no such extension), valid for a day.
inline Credentials makeCertificate(const std::string& commonName,
                                   const std::string& subjectAltNames) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 60 * 60);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
  X509_set_issuer_name(cert, name);
  if (!subjectAltNames.empty()) {
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension =
        X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, subjectAltNames.c_str());
    X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
  }
  X509_sign(cert, key, EVP_sha256());

  Credentials credentials;
  credentials.certPem = toPem(
      [](BIO* bio, void* object) { return PEM_write_bio_X509(bio, static_cast<X509*>(object)); },
      cert);
  credentials.keyPem = toPem(
      [](BIO* bio, void* object) {
        return PEM_write_bio_PrivateKey(bio, static_cast<EVP_PKEY*>(object), nullptr, nullptr, 0,
                                        nullptr, nullptr);
      },
      key);
  X509_free(cert);
  EVP_PKEY_free(key);
  return credentials;
}

// The certificate of credentials; the caller frees it.
inline X509* readCertificate(const Credentials& credentials) {
  BIO* bio =
      BIO_new_mem_buf(credentials.certPem.data(), static_cast<int>(credentials.certPem.size()));
  X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  return cert;
}

// A self-signed certificate naming dnsName (common name and subject
// alternative name).
inline Credentials makeSelfSigned(const std::string& dnsName) {
  return makeCertificate(dnsName, "DNS:" + dnsName);
}

}  // namespace test
}  // namespace resip
