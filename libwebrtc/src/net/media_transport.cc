/*
 * Checks that a configuration is complete before building the libnice transport, and makes random
 * SDES keys in the base64 form that SDP carries.
 */
#include "media_transport.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <utility>

#include "nice_media_transport.h"

namespace libwebrtc {

namespace {

constexpr int kSdesKeySaltSize = 30;  // RFC 4568 6.1: 128-bit key, 112-bit salt

}  // namespace

std::unique_ptr<MediaTransport> MediaTransport::Create(MediaTransportConfig config,
                                                       Observer* observer) {
  if (config.network_thread == nullptr || observer == nullptr ||
      (config.security == MediaSecurity::kDtls && config.certificate == nullptr)) {
    return nullptr;
  }
  return std::make_unique<NiceMediaTransport>(std::move(config), observer);
}

std::string MediaTransport::NewSdesKey() {
  unsigned char key[kSdesKeySaltSize];
  RAND_bytes(key, sizeof(key));
  // Base64 makes 4 characters of every 3 bytes, so 30 bytes give 40, plus one for the NUL that
  // EVP_EncodeBlock() appends but does not count.
  unsigned char text[4 * ((kSdesKeySaltSize + 2) / 3) + 1];
  const int length = EVP_EncodeBlock(text, key, sizeof(key));
  return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(length));
}

}  // namespace libwebrtc
