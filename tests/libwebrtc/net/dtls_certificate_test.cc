/*
 * Checks that a generated certificate's fingerprint has the form SDP carries, and that Matches()
 * accepts fingerprints computed from the same certificate and refuses others.
 */
#include "dtls_certificate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <regex>
#include <string>

namespace libwebrtc {
namespace {

TEST(DtlsCertificateTest, FingerprintHasTheSdpForm) {
  const auto certificate = DtlsCertificate::Generate();
  ASSERT_TRUE(certificate);
  // A SHA-256 digest has 32 bytes: 31 hex pairs followed by a colon, then one last pair.
  EXPECT_TRUE(std::regex_match(certificate->fingerprint(),
                               std::regex("sha-256 ([0-9A-F]{2}:){31}[0-9A-F]{2}")))
      << certificate->fingerprint();
  EXPECT_NE(DtlsCertificate::Generate()->fingerprint(), certificate->fingerprint());
}

TEST(DtlsCertificateTest, MatchesAFingerprintOfAnyKnownAlgorithmInAnyCase) {
  const auto certificate = DtlsCertificate::Generate();
  X509* x509 = certificate->certificate();
  std::string lower = certificate->fingerprint();
  // tolower() is undefined for negative values other than EOF, so the lambda takes its character
  // as unsigned.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  EXPECT_TRUE(DtlsCertificate::Matches(x509, certificate->fingerprint()));
  EXPECT_TRUE(DtlsCertificate::Matches(x509, lower));
  EXPECT_TRUE(DtlsCertificate::Matches(x509, DtlsCertificate::Fingerprint(x509, "SHA-1")));
  EXPECT_TRUE(DtlsCertificate::Matches(x509, DtlsCertificate::Fingerprint(x509, "sha-512")));
  // The last entry is a digest cut short: 20 characters hold the 8 of "sha-256 " and only four hex
  // pairs with their colons.
  for (const std::string& wrong : {
           DtlsCertificate::Generate()->fingerprint(),
           std::string("md5 00:11"),
           std::string("sha-256"),
           std::string(""),
           certificate->fingerprint().substr(0, 20),
       }) {
    EXPECT_FALSE(DtlsCertificate::Matches(x509, wrong)) << wrong;
  }
  EXPECT_FALSE(DtlsCertificate::Matches(nullptr, certificate->fingerprint()));
}

}  // namespace
}  // namespace libwebrtc
