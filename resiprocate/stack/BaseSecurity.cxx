/*
 * Owns the trusted roots, the certificate and key of each domain, and the TLS contexts built from
 * them. makeContext gives the shared client and server contexts and the per-domain ones the same
 * base settings. A new root goes into contexts already built and into mRootCerts for later ones,
 * while new domain material drops that domain's context so that getTlsServerCtx rebuilds it. Names
 * are a separate step from the chain check in verifyCallback: getCertNames extracts them and
 * matchCertNames compares them with the wanted domain.
 */
#include "stack/BaseSecurity.hxx"

#include <arpa/inet.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <string>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include "rutil/Logger.hxx"

namespace resip {

// Both switches are shared by all instances and read at the moment of use, so a change affects
// later checks without rebuilding a context.
std::atomic<bool> BaseSecurity::tlsVerifyServer{true};
std::atomic<bool> BaseSecurity::allowWildcardCertificates{false};

namespace {

constexpr int kSubjectLineLength = 256;
constexpr size_t kVerifyTextLength = 1024;

struct BioDeleter {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
using BioPtr = std::unique_ptr<BIO, BioDeleter>;

// The BIO reads the bytes of pem in place, so pem has to outlive it.
BioPtr memoryBio(const Data& pem) {
  return BioPtr(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
}

// Supplies the pass phrase from userData; without a callback OpenSSL would prompt on the terminal
// for an encrypted key. The returned length delimits the text, so no terminating zero is written.
int passPhraseCallback(char* buffer, int size, int /*rwflag*/, void* userData) {
  const Data* passPhrase = static_cast<const Data*>(userData);
  const int length = std::min(size, static_cast<int>(passPhrase->size()));
  memcpy(buffer, passPhrase->data(), static_cast<size_t>(length));
  return length;
}

Data asn1Text(const ASN1_STRING* text) {
  return Data(reinterpret_cast<const char*>(ASN1_STRING_get0_data(text)),
              static_cast<Data::size_type>(ASN1_STRING_length(text)));
}

// An address of an iPAddress name (4 or 16 bytes) in its printed form;
// empty for any other length.
Data ipAddressText(const ASN1_OCTET_STRING* address) {
  const int length = ASN1_STRING_length(address);
  const int family = length == 4 ? AF_INET : (length == 16 ? AF_INET6 : AF_UNSPEC);
  char text[INET6_ADDRSTRLEN] = "";
  if (family == AF_UNSPEC ||
      inet_ntop(family, ASN1_STRING_get0_data(address), text, sizeof(text)) == nullptr) {
    return Data::Empty;
  }
  return Data(text);
}

// An IP address as bytes (4 for IPv4, 16 for IPv6); empty when text is none.
std::string addressBytes(const Data& text) {
  // SIP writes IPv6 addresses in brackets, which inet_pton rejects, so they come off first.
  // Comparing bytes makes two spellings of one IPv6 address equal, and the sizes 4 and 16 keep the
  // families apart.
  Data bare = text;
  if (bare.size() >= 2 && bare[0] == '[' && bare[bare.size() - 1] == ']') {
    bare = bare.substr(1, bare.size() - 2);
  }
  unsigned char bytes[16];
  if (inet_pton(AF_INET, bare.c_str(), bytes) == 1) {
    return std::string(reinterpret_cast<char*>(bytes), 4);
  }
  if (inet_pton(AF_INET6, bare.c_str(), bytes) == 1) {
    return std::string(reinterpret_cast<char*>(bytes), 16);
  }
  return std::string();
}

Data lastSslError() {
  // Takes the oldest queued error and clears the rest, so that a later failure does not report a
  // leftover.
  const unsigned long code = ERR_get_error();
  char text[256];
  ERR_error_string_n(code, text, sizeof(text));
  ERR_clear_error();
  return Data(text);
}

}  // namespace

// Every SSLType negotiates TLS 1.2 or newer, so the type changes nothing.
BaseSecurity::BaseSecurity(SSLType /*sslType*/)
    : mClientCtx(makeContext(false)), mServerCtx(makeContext(true)) {}

// An entry may hold only a certificate or only a key; the OpenSSL free functions accept null for
// the others.
BaseSecurity::~BaseSecurity() {
  for (auto& entry : mDomains) {
    X509_free(entry.second.cert);
    EVP_PKEY_free(entry.second.key);
    SSL_CTX_free(entry.second.ctx);
  }
  for (X509* root : mRootCerts) {
    X509_free(root);
  }
  SSL_CTX_free(mClientCtx);
  SSL_CTX_free(mServerCtx);
}

// Also runs from the constructor's initializer list, so mRootCerts and mDefaultRoots must be
// initialized before the two contexts.
SSL_CTX* BaseSecurity::makeContext(bool server) const {
  SSL_CTX* ctx = SSL_CTX_new(server ? TLS_server_method() : TLS_client_method());
  if (ctx == nullptr) {
    throw Exception("Cannot create TLS context: " + lastSslError(), __FILE__, __LINE__);
  }
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  // SSL_write may report success after part of the data, and a retry may pass the same bytes from
  // another address, as happens when a send buffer is reallocated.
  SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  // Servers ask no client certificate; clients check the server's chain.
  if (server) {
    SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
  } else {
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_CLIENT_ONCE, verifyCallback);
  }
  for (X509* root : mRootCerts) {
    X509_STORE_add_cert(SSL_CTX_get_cert_store(ctx), root);
  }
  if (mDefaultRoots) {
    SSL_CTX_set_default_verify_paths(ctx);
  }
  return ctx;
}

void BaseSecurity::addRootToContexts(X509* cert) {
  X509_STORE_add_cert(SSL_CTX_get_cert_store(mClientCtx), cert);
  X509_STORE_add_cert(SSL_CTX_get_cert_store(mServerCtx), cert);
  for (auto& entry : mDomains) {
    if (entry.second.ctx != nullptr) {
      X509_STORE_add_cert(SSL_CTX_get_cert_store(entry.second.ctx), cert);
    }
  }
}

void BaseSecurity::addRootCertPEM(const Data& pem) {
  BioPtr bio = memoryBio(pem);
  int added = 0;
  while (X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
    // The stores take their own references; the one from PEM reading goes to mRootCerts and is
    // released in the destructor.
    addRootToContexts(cert);
    mRootCerts.push_back(cert);
    ++added;
  }
  ERR_clear_error();  // the end of the text reads as an error
  if (added == 0) {
    throw Exception("No root certificate in PEM text", __FILE__, __LINE__);
  }
}

void BaseSecurity::addDefaultRootCerts() {
  // Remembered so that makeContext loads the default paths into contexts built later.
  mDefaultRoots = true;
  SSL_CTX_set_default_verify_paths(mClientCtx);
  SSL_CTX_set_default_verify_paths(mServerCtx);
}

void BaseSecurity::addDomainCertPEM(const Data& domain, const Data& pem) {
  BioPtr bio = memoryBio(pem);
  X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr);
  if (cert == nullptr) {
    throw Exception("Bad certificate for " + domain + ": " + lastSslError(), __FILE__, __LINE__);
  }
  // The entry is touched only after the PEM text has parsed, so a bad certificate leaves the old
  // material in place. Dropping ctx makes the next getTlsServerCtx pick up the new one.
  DomainMaterial& material = mDomains[domain];
  X509_free(material.cert);
  material.cert = cert;
  SSL_CTX_free(material.ctx);
  material.ctx = nullptr;
}

void BaseSecurity::addDomainPrivateKeyPEM(const Data& domain, const Data& pem,
                                          const Data& passPhrase) {
  BioPtr bio = memoryBio(pem);
  EVP_PKEY* key = PEM_read_bio_PrivateKey(bio.get(), nullptr, passPhraseCallback,
                                          const_cast<Data*>(&passPhrase));
  if (key == nullptr) {
    throw Exception("Bad private key for " + domain + ": " + lastSslError(), __FILE__, __LINE__);
  }
  DomainMaterial& material = mDomains[domain];
  EVP_PKEY_free(material.key);
  material.key = key;
  SSL_CTX_free(material.ctx);
  material.ctx = nullptr;
}

bool BaseSecurity::hasDomainCert(const Data& domain) const {
  const auto it = mDomains.find(domain);
  return it != mDomains.end() && it->second.cert != nullptr;
}

// Falls back to the shared server context until the domain has both certificate and key. The
// returned pointer stays owned by this object, and new material for the domain releases it, so do
// not keep it across such a call.
SSL_CTX* BaseSecurity::getTlsServerCtx(const Data& domain) {
  const auto it = mDomains.find(domain);
  if (it == mDomains.end() || it->second.cert == nullptr || it->second.key == nullptr) {
    return mServerCtx;
  }
  DomainMaterial& material = it->second;
  if (material.ctx == nullptr) {
    SSL_CTX* ctx = makeContext(true);
    if (SSL_CTX_use_certificate(ctx, material.cert) != 1 ||
        SSL_CTX_use_PrivateKey(ctx, material.key) != 1 || SSL_CTX_check_private_key(ctx) != 1) {
      SSL_CTX_free(ctx);
      throw Exception("Certificate and key of " + domain + " do not fit: " + lastSslError(),
                      __FILE__, __LINE__);
    }
    // Stored only once certificate and key fit, so a failed attempt leaves ctx null and the next
    // call tries again.
    material.ctx = ctx;
  }
  return material.ctx;
}

bool BaseSecurity::matchHostName(const Data& certificateName, const Data& domainName) {
  if (domainName.empty() || !addressBytes(domainName).empty()) {
    return false;
  }
  if (isEqualNoCase(certificateName, domainName)) {
    return true;
  }
  // "*." and at least two labels: "*.test" would cover a whole top-level
  // domain.
  if (!allowWildcardCertificates || !certificateName.prefix("*.") ||
      certificateName.find('.', 2) == Data::npos || certificateName.find('*', 1) != Data::npos) {
    return false;
  }
  // The wildcard stands for exactly one label: for "*.site.test", "sip.site.test" leaves
  // "site.test" and matches, while "a.sip.site.test" leaves "sip.site.test" and does not.
  const Data::size_type firstDot = domainName.find('.');
  return firstDot != Data::npos && firstDot > 0 &&
         isEqualNoCase(certificateName.substr(2), domainName.substr(firstDot + 1));
}

bool BaseSecurity::matchCertNames(const std::vector<CertName>& names, const Data& domain) {
  // An IP address as domain is compared by bytes with address entries and common names, never with
  // DNS names; a host name goes through matchHostName and skips address entries.
  const std::string address = addressBytes(domain);
  for (const CertName& name : names) {
    const bool matches =
        address.empty() ? name.kind != CertName::IpAddress && matchHostName(name.value, domain)
                        : name.kind != CertName::DnsName && addressBytes(name.value) == address;
    if (matches) {
      return true;
    }
  }
  return false;
}

std::vector<BaseSecurity::CertName> BaseSecurity::getCertNames(X509* cert) {
  std::vector<CertName> names;
  if (cert == nullptr) {
    return names;
  }
  auto* altNames =
      static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
  for (int i = 0; altNames != nullptr && i < sk_GENERAL_NAME_num(altNames); ++i) {
    const GENERAL_NAME* name = sk_GENERAL_NAME_value(altNames, i);
    if (name->type == GEN_DNS) {
      names.push_back({CertName::DnsName, asn1Text(name->d.dNSName)});
    } else if (name->type == GEN_IPADD) {
      const Data address = ipAddressText(name->d.iPAddress);
      // An empty entry would make names non-empty and so suppress the common name below.
      if (!address.empty()) {
        names.push_back({CertName::IpAddress, address});
      }
    }
  }
  GENERAL_NAMES_free(altNames);
  // RFC 6125 section 6.4.4: the common name only where no subject
  // alternative name identifies the subject.
  if (!names.empty()) {
    return names;
  }
  X509_NAME* subject = X509_get_subject_name(cert);
  const int index = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
  if (index >= 0) {
    names.push_back({CertName::CommonName,
                     asn1Text(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index)))});
  }
  return names;
}

// OpenSSL calls this during the chain check, and the result decides whether it continues. A
// failure is logged whatever tlsVerifyServer says; the flag only selects between passing on
// OpenSSL's verdict and returning 1.
int BaseSecurity::verifyCallback(int preverifyOk, X509_STORE_CTX* ctx) {
  X509* cert = X509_STORE_CTX_get_current_cert(ctx);
  const int error = X509_STORE_CTX_get_error(ctx);
  const int depth = X509_STORE_CTX_get_error_depth(ctx);
  char subject[kSubjectLineLength] = "";
  if (cert != nullptr) {
    X509_NAME_oneline(X509_get_subject_name(cert), subject, sizeof(subject));
  }
  char text[kVerifyTextLength];
  snprintf(text, sizeof(text), ", iErr='%s' depth=%d %s\n", X509_verify_cert_error_string(error),
           depth, subject);
  if (preverifyOk == 0) {
    ErrLog(<< "Error when verifying peer's chain of certificates: "
           << X509_verify_cert_error_string(error) << text);
  }
  return tlsVerifyServer ? preverifyOk : 1;
}

}  // namespace resip
