/*
 * Builds a response straight from a received message that may be malformed, and works out where to
 * send it over a datagram. make fills the status line, copies the Vias without a guard, then lets
 * copyReadable leave out whichever of the other headers does not parse, so one bad header does not
 * stop the answer.
 */
#include "stack/StatelessAnswer.hxx"

#include "stack/Helper.hxx"
#include "stack/SipMessage.hxx"

namespace resip {

namespace {

// Copies a single header of from into to when it is there and parses.
template <class P>
void copyReadable(const SipMessage& from, SipMessage& to, const SingleHeader<P>& h) {
  // A repeated header is left out like an absent one.
  if (from.count(h) != 1) {
    return;
  }
  try {
    // Parsed here so that an error stays inside the try and the copy below works on a header known
    // to parse.
    from.parseHeader(h);
  } catch (const BaseException&) {
    return;
  }
  to.header(h) = from.header(h);
}

}  // namespace

std::unique_ptr<SipMessage> StatelessAnswer::make(const SipMessage& msg, int statusCode,
                                                  const Data& reason, ViaCopy vias) {
  auto answer = std::make_unique<SipMessage>();
  StatusLine& status = answer->header(h_StatusLine);
  status.statusCode() = statusCode;
  status.reason() = reason;
  if (vias == AllVias) {
    answer->header(h_Vias) = msg.header(h_Vias);
  } else {
    answer->header(h_Vias).push_back(msg.header(h_Vias).front());
  }
  copyReadable(msg, *answer, h_From);
  copyReadable(msg, *answer, h_To);
  copyReadable(msg, *answer, h_CallId);
  copyReadable(msg, *answer, h_CSeq);
  // RFC 3261 section 8.2.6.2: the UAS tags the To of its responses.
  if (answer->exists(h_To) && !answer->header(h_To).exists(p_tag)) {
    answer->header(h_To).param(p_tag) = Helper::computeTag(4);
  }
  return answer;
}

Tuple StatelessAnswer::datagramTarget(const SipMessage& request, const Tuple& source) {
  const Via& via = request.header(h_Vias).front();
  Tuple target(source);
  if (!via.exists(p_rport)) {
    // A sent-by without a port reads as 0 and means the SIP default, 5060.
    target.setPort(via.sentPort() != 0 ? via.sentPort() : 5060);
  }
  return target;
}

}  // namespace resip
