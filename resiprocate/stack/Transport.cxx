#include "stack/Transport.hxx"

#include <errno.h>
#include <string.h>

#include "rutil/Logger.hxx"
#include "stack/ConnectionCorrupted.hxx"
#include "stack/ConnectionTerminated.hxx"
#include "stack/KeepAlivePong.hxx"
#include "stack/SipMessage.hxx"

namespace resip {

Transport::Transport(Fifo<TransactionMessage>& rxFifo, int portNum, IpVersion version,
                     const Data& interfaceName, const Data& tlsDomain, unsigned transportFlags)
    : mTuple(interfaceName, portNum, version),
      mInterfaceName(interfaceName),
      mTlsDomain(tlsDomain),
      mTransportFlags(transportFlags),
      mStateMachineFifo(rxFifo) {}

Transport::~Transport() {
  flushStateMacFifo();
}

void Transport::setRcvBufLen(int /*buflen*/) {}

void Transport::closeAllConnections() {}

void Transport::error(int e) {
  switch (e) {
    case EAGAIN:
    case EINTR:
      return;
    default:
      InfoLog(<< "Transport error " << e << ": " << strerror(e));
  }
}

void Transport::fail(const Data& transactionId, TransportFailure::FailureReason reason,
                     int subCode) {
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
  if (mRxBuffer.size() >= kRxBufferLimit) {
    flushStateMacFifo();
  }
}

void Transport::pushRxMsgUp(std::unique_ptr<SipMessage> msg, const Tuple& source) {
  DebugLog(<< "Received from " << source << ": " << msg->brief());
}

void Transport::flushStateMacFifo() {
  mStateMachineFifo.addMultiple(mRxBuffer);
}

}  // namespace resip
