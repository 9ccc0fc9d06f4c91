/*
 * Builds SIP messages either from addresses or from a message already at hand. Requests start in
 * the three-argument makeRequest, to which the other overload adds a Contact and makeRegister a
 * trimmed Request-URI. Responses, CANCEL and ACK instead take over the fields by which the peer
 * matches them to the earlier request, and change only what must differ. No state is kept between
 * calls, so a caller that needs the same tag or identifier twice has to hold on to it.
 */
#include "stack/Helper.hxx"

#include "rutil/Random.hxx"

namespace resip {

namespace {

// What a response takes from its request (RFC 3261 section 8.2.6.2).
const HeaderBase* const kEchoedHeaders[] = {&h_Vias, &h_To, &h_From, &h_CallId, &h_CSeq};
// A 2xx to an INVITE with its Contact, capabilities and body type fits:
// with 4 KB it took a second, doubled block.
constexpr size_t kResponseRoom = 6144;

// One row of the phrase table; reason points to a string literal, so it stays valid for the whole
// run.
struct ReasonPhrase {
  int code;
  const char* reason;
};

// Searched from the front, so the order of rows matters only if a code were listed twice, when the
// first would win.
const ReasonPhrase kReasons[] = {
    {100, "Trying"},
    {180, "Ringing"},
    {181, "Call Is Being Forwarded"},
    {182, "Queued"},
    {183, "Session Progress"},
    {199, "Early Dialog Terminated"},
    {200, "OK"},
    {202, "Accepted"},
    {204, "No Notification"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Moved Temporarily"},
    {305, "Use Proxy"},
    {380, "Alternative Service"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {410, "Gone"},
    {412, "Conditional Request Failed"},
    {413, "Request Entity Too Large"},
    {414, "Request-URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Unsupported URI Scheme"},
    {420, "Bad Extension"},
    {421, "Extension Required"},
    {422, "Session Interval Too Small"},
    {423, "Interval Too Brief"},
    {430, "Flow Failed"},
    {439, "First Hop Lacks Outbound Support"},
    {480, "Temporarily Unavailable"},
    {481, "Call/Transaction Does Not Exist"},
    {482, "Loop Detected"},
    {483, "Too Many Hops"},
    {484, "Address Incomplete"},
    {485, "Ambiguous"},
    {486, "Busy Here"},
    {487, "Request Terminated"},
    {488, "Not Acceptable Here"},
    {489, "Bad Event"},
    {491, "Request Pending"},
    {493, "Undecipherable"},
    {500, "Server Internal Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Server Time-out"},
    {505, "Version Not Supported"},
    {513, "Message Too Large"},
    {580, "Precondition Failure"},
    {600, "Busy Everywhere"},
    {603, "Decline"},
    {604, "Does Not Exist Anywhere"},
    {606, "Not Acceptable"},
};

}  // namespace

// The cookie in front marks the branch as one made by the rules of RFC 3261, which lets the
// receiver match transactions by branch.
Data Helper::computeUniqueBranch() {
  return Data(Parameter::MagicCookie) + Random::getRandomHex(8);
}

Data Helper::computeCallId() {
  return Random::getRandomHex(16);
}

Data Helper::computeTag(int numBytes) {
  // Zero and negative sizes fall back to 4. Without the test, -1 would turn into 4294967295 in the
  // unsigned cast.
  return Random::getRandomHex(static_cast<unsigned int>(numBytes > 0 ? numBytes : 4));
}

void Helper::getResponseCodeReason(int responseCode, Data& reason) {
  // Cleared first, so an unknown code such as 299 leaves an empty phrase and not whatever the
  // caller had in there.
  reason.clear();
  for (const ReasonPhrase& phrase : kReasons) {
    if (phrase.code == responseCode) {
      reason = phrase.reason;
      return;
    }
  }
}

std::unique_ptr<SipMessage> Helper::makeRequest(const NameAddr& target, const NameAddr& from,
                                                const NameAddr& contact, MethodTypes method) {
  auto request = makeRequest(target, from, method);
  request->header(h_Contacts).push_back(contact);
  return request;
}

std::unique_ptr<SipMessage> Helper::makeRequest(const NameAddr& target, const NameAddr& from,
                                                MethodTypes method) {
  auto request = std::make_unique<SipMessage>();
  // The whole line is assigned before its URI is set; the other way round, the assignment would
  // discard the URI.
  request->header(h_RequestLine) = RequestLine(method);
  request->header(h_RequestLine).uri() = target.uri();
  request->header(h_To) = target;
  request->header(h_From) = from;
  // Set after From is copied, so it replaces a tag that the caller's address may carry from an
  // earlier dialog.
  request->header(h_From).param(p_tag) = computeTag(4);
  request->header(h_CallId).value() = computeCallId();
  request->header(h_CSeq).sequence() = 1;
  // Must name the same method as the request line, or the receiver will reject the request as
  // malformed.
  request->header(h_CSeq).method() = method;
  request->header(h_MaxForwards).value() = 70;
  Via via;
  via.param(p_branch).reset(Random::getRandomHex(8));
  request->header(h_Vias).push_back(via);
  return request;
}

std::unique_ptr<SipMessage> Helper::makeRegister(const NameAddr& to, const NameAddr& from,
                                                 const NameAddr& contact) {
  auto request = makeRequest(to, from, contact, REGISTER);
  Uri& requestUri = request->header(h_RequestLine).uri();
  requestUri.user().clear();
  requestUri.password().clear();
  return request;
}

void Helper::makeResponse(SipMessage& response, const SipMessage& request, int responseCode,
                          const Data& reason, const Data& toTag) {
  StatusLine& status = response.header(h_StatusLine);
  status.statusCode() = responseCode;
  // The phrase is looked up straight into the status line; a code missing from the table leaves it
  // empty, which SIP permits.
  if (reason.empty()) {
    getResponseCodeReason(responseCode, status.reason());
  } else {
    status.reason() = reason;
  }
  // Copied as their text: most of these lines go back unread.
  for (const HeaderBase* h : kEchoedHeaders) {
    response.copyHeaderFrom(request, *h);
  }
  // RFC 3261 section 8.2.6.2: the UAS tags the To of every response but 100.
  if (responseCode > 100 && !response.header(h_To).exists(p_tag)) {
    // A To that already has a tag belongs to an existing dialog and keeps it, so toTag is then
    // ignored. With an empty toTag each call draws a new tag: a 180 and a 200 built that way for
    // one INVITE would look like two dialogs, so pass the same toTag to both.
    response.header(h_To).param(p_tag) = toTag.empty() ? computeTag(4) : toTag;
  }
  // Covers 101 to 299, so 180 and 200 qualify but 100 and 302 do not. The list is copied whole and
  // in order because the caller builds its route set from it.
  if (responseCode > 100 && responseCode < 300 && request.exists(h_RecordRoutes)) {
    response.header(h_RecordRoutes) = request.header(h_RecordRoutes);
  }
  // Echoed so that the sender can estimate the round-trip time.
  if (responseCode == 100 && request.exists(h_Timestamp)) {
    response.header(h_Timestamp) = request.header(h_Timestamp);
  }
}

std::unique_ptr<SipMessage> Helper::makeResponse(const SipMessage& request, int responseCode,
                                                 const Data& reason, const Data& toTag) {
  auto response = std::make_unique<SipMessage>();
  // The copied lines, the headers a transaction user adds and a body object.
  response->reserve(kResponseRoom);
  // Runs after the reserve, so that the copied lines can use that room.
  makeResponse(*response, request, responseCode, reason, toTag);
  return response;
}

// Builds a CANCEL that the next hop can match to request. Pass the request as it was sent, with
// its Via already in place.
std::unique_ptr<SipMessage> Helper::makeCancel(const SipMessage& request) {
  auto cancel = std::make_unique<SipMessage>();
  cancel->header(h_RequestLine) = RequestLine(CANCEL);
  cancel->header(h_RequestLine).uri() = request.header(h_RequestLine).uri();
  cancel->header(h_CallId) = request.header(h_CallId);
  cancel->header(h_To) = request.header(h_To);
  cancel->header(h_From) = request.header(h_From);
  // The number stays and only the method changes: a request with "1 INVITE" is cancelled by "1
  // CANCEL".
  cancel->header(h_CSeq).sequence() = request.header(h_CSeq).sequence();
  cancel->header(h_CSeq).method() = CANCEL;
  cancel->header(h_MaxForwards).value() = 70;
  // Just the top Via, with its branch, since that branch is what identifies the transaction to
  // cancel. The Vias below it belong to earlier hops.
  cancel->header(h_Vias).push_back(request.header(h_Vias).front());
  // The same route makes the CANCEL pass the same next hop as the request.
  if (request.exists(h_Routes)) {
    cancel->header(h_Routes) = request.header(h_Routes);
  }
  return cancel;
}

// This ACK is part of the INVITE transaction, so it reuses the INVITE's top Via and branch. The
// ACK for a 2xx is a transaction of its own and must not be built here.
std::unique_ptr<SipMessage> Helper::makeFailureAck(const SipMessage& request,
                                                   const SipMessage& response) {
  auto ack = std::make_unique<SipMessage>();
  ack->header(h_RequestLine) = RequestLine(ACK);
  ack->header(h_RequestLine).uri() = request.header(h_RequestLine).uri();
  ack->header(h_CallId) = request.header(h_CallId);
  ack->header(h_From) = request.header(h_From);
  // Taken from the response, because the tag added by the answering side is in its To and not in
  // the request's.
  ack->header(h_To) = response.header(h_To);
  ack->header(h_CSeq).sequence() = request.header(h_CSeq).sequence();
  ack->header(h_CSeq).method() = ACK;
  ack->header(h_MaxForwards).value() = 70;
  ack->header(h_Vias).push_back(request.header(h_Vias).front());
  if (request.exists(h_Routes)) {
    ack->header(h_Routes) = request.header(h_Routes);
  }
  return ack;
}

}  // namespace resip
