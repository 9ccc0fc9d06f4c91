/*
 * Searches and extends the token lists of SIP messages, picks out and copies their session
 * descriptions, and supplies a timer length and reason phrases. The functions keep no state of
 * their own. The list functions rest on hasToken, and sessionBody returns a pointer the caller
 * does not own, which keepBody turns into an owned copy.
 */
#include "dum/InviteSessionHelpers.hxx"

#include "stack/Helper.hxx"
#include "stack/MultipartMixedContents.hxx"
#include "stack/SdpContents.hxx"
#include "stack/SipMessage.hxx"
#include "stack/TransactionTimer.hxx"

namespace resip {
namespace invite {

bool hasToken(const SipMessage& msg, const MultiHeader<Token>& header, const char* tag) {
  if (!msg.exists(header)) {
    return false;
  }
  for (const Token& token : msg.header(header)) {
    if (isEqualNoCase(token.value(), tag)) {
      return true;
    }
  }
  return false;
}

void addToken(SipMessage& msg, const MultiHeader<Token>& header, const char* tag) {
  if (hasToken(msg, header, tag)) {
    return;
  }
  Token token;
  token.value() = tag;
  msg.header(header).push_back(token);
}

bool allowsMethod(const SipMessage& msg, MethodTypes method) {
  return !msg.exists(h_Allows) || hasToken(msg, h_Allows, getMethodName(method).c_str());
}

const Contents* sessionBody(const SipMessage& msg) {
  const Contents* body = msg.getContents();
  const auto* multipart = dynamic_cast<const MultipartMixedContents*>(body);
  // A message without a body also ends here, as the cast of null gives null. A single body is
  // returned whatever its type.
  if (multipart == nullptr) {
    return body;
  }
  for (const auto& part : multipart->parts()) {
    if (part->getType() == SdpContents::getStaticType()) {
      return part.get();
    }
  }
  return nullptr;
}

std::unique_ptr<Contents> keepBody(const Contents& body) {
  return Contents::createContents(body.getType(), body.getBodyData());
}

bool sameBody(const Contents& a, const Contents& b) {
  return a.getType() == b.getType() && a.getBodyData() == b.getBodyData();
}

// Widened before multiplying; a T1 of 500 ms gives 32000 ms.
uint64_t sixtyFourT1Ms() {
  return uint64_t(TransactionTimer::T1) * 64;
}

Data reasonPhrase(int code) {
  Data reason;
  Helper::getResponseCodeReason(code, reason);
  return reason;
}

}  // namespace invite
}  // namespace resip
