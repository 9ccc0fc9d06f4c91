#pragma once

#include <vector>

#include "rutil/Data.hxx"

namespace resip {

// What a dialog set has learned from the digest challenges to its requests:
// per realm the challenge it answers and the hashed credential it answers
// with, so that its later requests carry credentials from the start.
// Belongs to its dialog set.
class ClientAuthState {
 public:
  struct Realm {
    Data realm;
    bool proxy = false;  // Proxy-Authorization (407) rather than Authorization
    Data nonce;
    Data algorithm;  // as the challenge named it; empty for the MD5 default
    Data qop;        // the chosen qop; empty when the challenge offered none
    Data opaque;
    bool hasOpaque = false;
    Data cnonce;
    unsigned nonceCount = 0;
    Data username;
    // H(username:realm:password) under the algorithm: the password itself
    // is not kept.
    Data ha1;
  };

  std::vector<Realm> realms;
  // The last request answered a challenge; a second challenge to it (not
  // stale) means the credentials are wrong.
  bool answeredChallenge = false;
  // Stale challenges answered in a row, bounded so that a server that keeps
  // saying stale cannot loop us.
  unsigned staleAnswers = 0;
};

}  // namespace resip
