/*
 * Wraps two libsrtp contexts, one per direction, each built from its own 30-byte key and salt.
 * Create() initialises the library on first use and returns a session only when both contexts
 * exist, so the other methods need no null checks. Keys from SDP go through DecodeSdesKey() first,
 * and its empty result fails the size check in Create().
 */
#include "srtp_session.h"

#include <openssl/evp.h>

#include <mutex>

namespace libwebrtc {

namespace {

// Replay window in packets; libsrtp's default of 128 is small for bursts
// of reordered audio after a jitter spike.
constexpr unsigned long kReplayWindow = 1024;

// call_once keeps srtp_init() to a single run even when several threads create sessions; a failure
// is remembered and makes every later Create() return null.
bool initialiseLibrary() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] { ready = srtp_init() == srtp_err_status_ok; });
  return ready;
}

srtp_t createContext(SrtpSuite suite, const std::vector<uint8_t>& key, bool sending) {
  srtp_policy_t policy{};
  if (suite == SrtpSuite::kAesCm128HmacSha1_32) {
    srtp_crypto_policy_set_aes_cm_128_hmac_sha1_32(&policy.rtp);
  } else {
    srtp_crypto_policy_set_rtp_default(&policy.rtp);
  }
  // SRTCP keeps the 80-bit tag with either suite (RFC 4568 6.2.1).
  srtp_crypto_policy_set_rtcp_default(&policy.rtcp);
  // The wildcard lets one context serve streams whose SSRCs are not known in advance.
  policy.ssrc.type = sending ? ssrc_any_outbound : ssrc_any_inbound;
  policy.key = const_cast<unsigned char*>(key.data());
  policy.window_size = kReplayWindow;
  // Lets the sender protect a sequence number it has already used, as a resent packet needs; the
  // receiving context still refuses repeats.
  policy.allow_repeat_tx = sending ? 1 : 0;
  srtp_t context = nullptr;
  if (srtp_create(&context, &policy) != srtp_err_status_ok) {
    return nullptr;
  }
  return context;
}

}  // namespace

std::unique_ptr<SrtpSession> SrtpSession::Create(SrtpSuite suite,
                                                 const std::vector<uint8_t>& send_key,
                                                 const std::vector<uint8_t>& receive_key) {
  if (!initialiseLibrary() || send_key.size() != kKeySaltSize ||
      receive_key.size() != kKeySaltSize) {
    return nullptr;
  }
  srtp_t send = createContext(suite, send_key, true);
  srtp_t receive = createContext(suite, receive_key, false);
  // No session owns the contexts yet, so if just one was created it has to be freed here.
  if (send == nullptr || receive == nullptr) {
    if (send != nullptr) {
      srtp_dealloc(send);
    }
    if (receive != nullptr) {
      srtp_dealloc(receive);
    }
    return nullptr;
  }
  return std::unique_ptr<SrtpSession>(new SrtpSession(suite, send, receive));
}

std::vector<uint8_t> SrtpSession::DecodeSdesKey(const std::string& text) {
  // The text must come without "inline:", whose 7 characters would make 47 of the 40 expected
  // below. Without a "|" the whole text is kept.
  const std::string base64 = text.substr(0, text.find('|'));
  // 30 bytes are exactly 40 base64 characters, without padding.
  if (base64.size() != 4 * kKeySaltSize / 3) {
    return {};
  }
  std::vector<uint8_t> key(kKeySaltSize);
  if (EVP_DecodeBlock(key.data(), reinterpret_cast<const unsigned char*>(base64.data()),
                      static_cast<int>(base64.size())) != static_cast<int>(kKeySaltSize)) {
    return {};
  }
  return key;
}

const char* SrtpSession::SuiteName(SrtpSuite suite) {
  return suite == SrtpSuite::kAesCm128HmacSha1_32 ? "AES_CM_128_HMAC_SHA1_32"
                                                  : "AES_CM_128_HMAC_SHA1_80";
}

SrtpSession::SrtpSession(SrtpSuite suite, srtp_t send, srtp_t receive)
    : suite_(suite), send_(send), receive_(receive) {}

SrtpSession::~SrtpSession() {
  srtp_dealloc(send_);
  srtp_dealloc(receive_);
}

bool SrtpSession::protect(std::vector<uint8_t>& packet, bool rtcp) {
  int size = static_cast<int>(packet.size());
  // libsrtp writes its trailer behind the packet, so the buffer first grows by the largest
  // possible one and is then cut to the reported size. After a refusal it keeps the larger size
  // and must not be sent.
  packet.resize(packet.size() + SRTP_MAX_TRAILER_LEN);
  const srtp_err_status_t status = rtcp ? srtp_protect_rtcp(send_, packet.data(), &size)
                                        : srtp_protect(send_, packet.data(), &size);
  if (status != srtp_err_status_ok) {
    return false;
  }
  packet.resize(static_cast<size_t>(size));
  return true;
}

bool SrtpSession::unprotect(uint8_t* data, size_t& size, bool rtcp) {
  int length = static_cast<int>(size);
  const srtp_err_status_t status =
      rtcp ? srtp_unprotect_rtcp(receive_, data, &length) : srtp_unprotect(receive_, data, &length);
  if (status != srtp_err_status_ok) {
    return false;
  }
  // The caller's size changes only on success.
  size = static_cast<size_t>(length);
  return true;
}

}  // namespace libwebrtc
