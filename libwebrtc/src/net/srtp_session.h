#ifndef LIBWEBRTC_SRC_NET_SRTP_SESSION_H_
#define LIBWEBRTC_SRC_NET_SRTP_SESSION_H_

#include <srtp2/srtp.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media_transport.h"

namespace libwebrtc {

// The SRTP contexts of one secured path (libsrtp2): one that protects what
// is sent and one that checks what arrives, each for any SSRC. The sending
// side and the receiving side may run on different threads; each side on
// one thread at a time.
class SrtpSession {
 public:
  // A master key and salt: 16 + 14 bytes (RFC 3711 8.2).
  static constexpr size_t kKeySaltSize = 30;

  // Null when libsrtp refuses the keys.
  static std::unique_ptr<SrtpSession> Create(SrtpSuite suite, const std::vector<uint8_t>& send_key,
                                             const std::vector<uint8_t>& receive_key);
  // The key of an SDES "inline:" value (anything after a "|" ignored);
  // empty when it is not 30 bytes of base64.
  static std::vector<uint8_t> DecodeSdesKey(const std::string& text);
  // "AES_CM_128_HMAC_SHA1_80" or "AES_CM_128_HMAC_SHA1_32".
  static const char* SuiteName(SrtpSuite suite);

  ~SrtpSession();
  SrtpSession(const SrtpSession&) = delete;
  SrtpSession& operator=(const SrtpSession&) = delete;

  SrtpSuite suite() const { return suite_; }
  // Encrypts and appends the tag; false when libsrtp refuses the packet.
  bool protect(std::vector<uint8_t>& packet, bool rtcp);
  // Checks and decrypts in place; false for a forged, damaged or replayed
  // packet.
  bool unprotect(uint8_t* data, size_t& size, bool rtcp);

 private:
  SrtpSession(SrtpSuite suite, srtp_t send, srtp_t receive);

  const SrtpSuite suite_;
  const srtp_t send_;
  const srtp_t receive_;
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_NET_SRTP_SESSION_H_
