#pragma once

#include "rutil/Data.hxx"

namespace resip {

// Random numbers and texts for the stack: tags, branches, Call-IDs, ICE
// credentials (fast, per-thread generator) and key material and instance ids
// (OpenSSL's cryptographic generator).
//
// Thread safety: every function may be called from any thread at any time.
class Random {
 public:
  // A non-negative int from the fast generator.
  static int getRandom();
  // A non-negative int from the cryptographic generator.
  static int getCryptoRandom();

  // numBytes raw bytes.
  static Data getRandom(unsigned int numBytes);
  static Data getCryptoRandom(unsigned int numBytes);

  // numBytes random bytes as 2 * numBytes lower-case hex digits.
  static Data getRandomHex(unsigned int numBytes);
  static Data getCryptoRandomHex(unsigned int numBytes);

  // numBytes random bytes in standard base64, padded with "=".
  static Data getRandomBase64(unsigned int numBytes);
  static Data getCryptoRandomBase64(unsigned int numBytes);

  // A random (version 4) UUID text: 36 characters, lower-case hex digits in
  // groups 8-4-4-4-12, version digit 4, variant digit one of 8, 9, a, b.
  static Data getVersion4Uuid();
};

}  // namespace resip
