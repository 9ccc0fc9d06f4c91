/*
 * Takes the bytes of one message at a time and either passes a parsed message up, answers it or
 * drops it. The bytes go through the overload gate, the parser, the Via stamping and the message
 * check, in that order. What passes, and each notice about a flow or a failed send, collects in
 * mRxBuffer and moves from there to the state-machine queue. The buffer has no lock, so the calls
 * that fill and flush it belong to the thread that serves the transport.
 */
#include "stack/Transport.hxx"

#include <errno.h>
#include <string.h>

#include "rutil/Logger.hxx"
#include "rutil/Timer.hxx"
#include "stack/ConnectionCorrupted.hxx"
#include "stack/ConnectionTerminated.hxx"
#include "stack/KeepAlivePong.hxx"
#include "stack/OverloadGate.hxx"
#include "stack/ReceivedMessageCheck.hxx"
#include "stack/RequestPreParse.hxx"
#include "stack/SipMessage.hxx"
#include "stack/StatelessAnswer.hxx"

namespace resip {

Transport::Transport(Fifo<TransactionMessage>& rxFifo, int portNum, IpVersion version,
                     const Data& interfaceName, const Data& tlsDomain, unsigned transportFlags)
    : mTuple(interfaceName, portNum, version),
      mInterfaceName(interfaceName),
      mTlsDomain(tlsDomain),
      mTransportFlags(transportFlags),
      mStateMachineFifo(rxFifo) {}

Transport::~Transport() {
  // Messages still buffered are handed on here, so the state-machine queue must still exist when a
  // transport is destroyed.
  flushStateMacFifo();
}

void Transport::setRcvBufLen(int /*buflen*/) {}

void Transport::closeAllConnections() {}

void Transport::error(int e) {
  switch (e) {
    // A socket that would block or a call cut short by a signal is ordinary, so neither is logged.
    case EAGAIN:
    case EINTR:
      return;
    default:
      InfoLog(<< "Transport error " << e << ": " << strerror(e));
  }
}

void Transport::fail(const Data& transactionId, TransportFailure::FailureReason reason,
                     int subCode) {
  // A send without a transaction id, such as the stateless response from answer, has nobody to
  // tell about its failure.
  if (!transactionId.empty()) {
    pushRxMsgUp(std::make_unique<TransportFailure>(transactionId, reason, subCode));
  }
}

void Transport::flowTerminated(const Tuple& flow) {
  pushRxMsgUp(std::make_unique<ConnectionTerminated>(flow));
}

void Transport::keepAlivePong(const Tuple& flow) {
  pushRxMsgUp(std::make_unique<KeepAlivePong>(flow));
}

void Transport::raiseFlowCorrupted() {
  pushRxMsgUp(std::make_unique<ConnectionCorrupted>(getKey()));
}

void Transport::pushRxMsgUp(std::unique_ptr<TransactionMessage> msg) {
  mRxBuffer.push_back(std::move(msg));
  // The sixteenth message triggers a flush in the middle of a pass, so a long burst of reads does
  // not hold everything back until the pass ends.
  if (mRxBuffer.size() >= kRxBufferLimit) {
    flushStateMacFifo();
  }
}

void Transport::receive(const Data& bytes, const Tuple& source, uint64_t arrivalMs) {
  // Screening comes before parsing, so that bytes refused under load cost no full parse.
  if (mOverloadGate != nullptr && screenedOut(bytes, source, arrivalMs)) {
    return;
  }
  Data fault;
  std::unique_ptr<SipMessage> msg = SipMessage::make(bytes, true, &fault);
  ReceivedMessageCheck::Verdict verdict;
  if (!msg) {
    // Bytes that do not parse may still yield enough of a request to answer. The parser's fault
    // text then becomes the reason of the 400.
    msg = ReceivedMessageCheck::salvageRequest(bytes);
    if (!msg) {
      InfoLog(<< "Dropped an unparsable message of " << bytes.size() << " bytes from " << source
              << ": " << fault);
      return;
    }
    verdict = {ReceivedMessageCheck::Answer, 400, fault};
  }
  // Stamping precedes both the check and any answer, because the answer is built from this request
  // and its Via.
  if (!stampReceived(*msg, source)) {
    return;
  }
  // A salvaged request already carries its 400 and skips the check.
  if (verdict.outcome == ReceivedMessageCheck::Pass) {
    verdict = ReceivedMessageCheck::check(*msg);
  }
  switch (verdict.outcome) {
    case ReceivedMessageCheck::Pass:
      msg->setSource(source);
      msg->setReceivedTransportTuple(mTuple);
      msg->setArrivalMs(arrivalMs != 0 ? arrivalMs : Timer::getTimeMs());
      DebugLog(<< "Received from " << source << ": " << msg->brief());
      pushRxMsgUp(std::unique_ptr<TransactionMessage>(std::move(msg)));
      return;
    case ReceivedMessageCheck::Answer:
      answer(*msg, verdict.statusCode, verdict.reason, source);
      return;
    case ReceivedMessageCheck::Drop:
      InfoLog(<< "Dropped a message from " << source << " (" << verdict.reason
              << "): " << msg->brief());
      return;
  }
}

void Transport::noteDrained() {
  // Only a transport served by the stack thread reports here. One with its own thread leaves the
  // gate's load figures alone.
  if (mOverloadGate != nullptr && !hasOwnThread()) {
    mOverloadGate->noteDrained();
  }
}

void Transport::noteSocketFill(uint64_t bytes, uint64_t capacity) {
  // The same restriction as in noteDrained.
  if (mOverloadGate != nullptr && !hasOwnThread()) {
    mOverloadGate->noteSocketFill(bytes, capacity);
  }
}

// The caller has made sure that there is a gate. The gate fills request from the raw bytes, and a
// refusal is built from that instead of a parsed SipMessage.
bool Transport::screenedOut(const Data& bytes, const Tuple& source, uint64_t arrivalMs) {
  RequestPreParse request;
  const OverloadGate::Verdict verdict = hasOwnThread()
                                            ? mOverloadGate->screenReliable(bytes, request)
                                            : mOverloadGate->screen(bytes, arrivalMs, request);
  switch (verdict) {
    case OverloadGate::Admit:
      return false;
    case OverloadGate::Absorb:
      return true;
    case OverloadGate::Refuse:
      // Without a transaction: over a datagram a retransmission is refused
      // again (or started, once the load is gone).
      const Tuple target = isDatagram() ? request.datagramTarget(source) : source;
      send(
          std::make_unique<SendData>(target, mOverloadGate->refusal(request, source), Data::Empty));
      return true;
  }
  // Reached only by a verdict outside the enum, which counts as admitted.
  return false;
}

// The transaction layer never sees the request, so the answer goes out
// statelessly, over the flow the request came on.
void Transport::answer(const SipMessage& request, int statusCode, const Data& reason,
                       const Tuple& source) {
  InfoLog(<< "Answering " << statusCode << " " << reason << " to " << request.brief() << " from "
          << source);
  std::unique_ptr<SipMessage> response = StatelessAnswer::make(request, statusCode, reason);
  // A datagram response goes where the request's Via and source lead, while a stream response
  // returns on the connection the request used.
  const Tuple target = isDatagram() ? StatelessAnswer::datagramTarget(request, source) : source;
  send(std::make_unique<SendData>(target, response->toData(), Data::Empty));
}

// RFC 3261 section 18.2.1 and RFC 3581: a request's top Via learns the
// address and port it really came from, so that responses reach the sender
// through NATs.
bool Transport::stampReceived(SipMessage& msg, const Tuple& source) {
  if (!msg.isRequest()) {
    return true;
  }
  try {
    ParserContainer<Via>& vias = msg.header(h_Vias);
    if (vias.empty()) {
      InfoLog(<< "Dropped a request without Via from " << source);
      return false;
    }
    Via& top = vias.front();
    const Data sourceAddress = source.presentationFormat();
    // The comparison is textual, so a sent-by that holds a host name gets a received parameter
    // even when that name resolves to the source address.
    if (top.sentHost() != sourceAddress) {
      top.param(p_received) = sourceAddress;
    }
    // The port is filled in only when the sender put rport in its Via. A request from source port
    // 40000 then carries rport=40000.
    if (top.exists(p_rport)) {
      top.param(p_rport).port() = static_cast<uint32_t>(source.getPort());
    }
  } catch (const BaseException& e) {
    InfoLog(<< "Dropped a request with a bad Via from " << source << ": " << e);
    return false;
  }
  return true;
}

// The stack thread takes this queue before it polls; a transport's own
// thread must wake it.
void Transport::flushStateMacFifo() {
  if (hasOwnThread()) {
    mStateMachineFifo.addMultiple(mRxBuffer);
  } else {
    mStateMachineFifo.addMultipleWithoutInterrupt(mRxBuffer);
  }
}

}  // namespace resip
