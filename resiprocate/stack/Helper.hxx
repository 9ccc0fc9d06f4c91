#pragma once

#include <memory>
#include <utility>

#include "rutil/Data.hxx"
#include "stack/NameAddr.hxx"
#include "stack/SipMessage.hxx"

namespace resip {

// Building requests and responses (RFC 3261 sections 8.1, 8.2, 9.1,
// 17.1.1.3) and identifiers. Digest authentication is DigestAuth's.
// Stateless; any thread.
class Helper {
 public:
  // A new request to target from from (with a fresh tag, Call-ID and branch,
  // CSeq 1, Max-Forwards 70). The Via's host is left for the transport.
  static std::unique_ptr<SipMessage> makeRequest(const NameAddr& target, const NameAddr& from,
                                                 const NameAddr& contact, MethodTypes method);
  static std::unique_ptr<SipMessage> makeRequest(const NameAddr& target, const NameAddr& from,
                                                 MethodTypes method);
  // REGISTER: the Request-URI is the To's domain without user part.
  static std::unique_ptr<SipMessage> makeRegister(const NameAddr& to, const NameAddr& from,
                                                  const NameAddr& contact);
  // A response to request: Vias, From, To (tagged unless 100), Call-ID, CSeq,
  // Record-Route for dialog-making responses, Timestamp for 100. An untagged
  // To gets toTag, or a fresh tag when toTag is empty.
  static std::unique_ptr<SipMessage> makeResponse(const SipMessage& request, int responseCode,
                                                  const Data& reason = Data::Empty,
                                                  const Data& toTag = Data::Empty);
  static void makeResponse(SipMessage& response, const SipMessage& request, int responseCode,
                           const Data& reason = Data::Empty, const Data& toTag = Data::Empty);
  static std::unique_ptr<SipMessage> makeCancel(const SipMessage& request);
  // The ACK for a non-2xx final response to an INVITE.
  static std::unique_ptr<SipMessage> makeFailureAck(const SipMessage& request,
                                                    const SipMessage& response);

  // The magic cookie followed by random characters.
  static Data computeUniqueBranch();
  static Data computeCallId();
  static Data computeTag(int numBytes);
  // The standard reason phrase of a status code (empty for unknown codes).
  static void getResponseCodeReason(int responseCode, Data& reason);
};

}  // namespace resip
