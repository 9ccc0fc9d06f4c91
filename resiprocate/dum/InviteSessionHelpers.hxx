#pragma once

#include <cstdint>
#include <memory>

#include "stack/Headers.hxx"
#include "stack/MethodTypes.hxx"

namespace resip {

class Contents;
class SipMessage;
class Token;

// Small pieces the invite sessions share: option tags and methods of a
// message, the session description a message carries, and the timer lengths
// of RFC 3261 that the sessions use.
namespace invite {

// Whether a Supported, Require or Allow list carries tag (case ignored).
bool hasToken(const SipMessage& msg, const MultiHeader<Token>& header, const char* tag);
// Adds tag to a Supported or Require list unless it is there.
void addToken(SipMessage& msg, const MultiHeader<Token>& header, const char* tag);
// Whether the message's Allow lists method; true without an Allow header
// (RFC 3261 section 20.5 lets a peer omit it).
bool allowsMethod(const SipMessage& msg, MethodTypes method);

// The session description (offer or answer) of an INVITE, UPDATE, PRACK,
// ACK or an answer to one: the body, or its application/sdp part when it is
// multipart; null without one.
const Contents* sessionBody(const SipMessage& msg);
// A copy that keeps only the body's text (parsed again when read): the
// session keeps its descriptions for the call's life.
std::unique_ptr<Contents> keepBody(const Contents& body);
bool sameBody(const Contents& a, const Contents& b);

// 64*T1: how long a transaction or an unacknowledged 2xx may take.
uint64_t sixtyFourT1Ms();
// The reason phrase of a status code, for sipfrag status lines.
Data reasonPhrase(int code);

}  // namespace invite
}  // namespace resip
