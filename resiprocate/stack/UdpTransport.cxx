#include "stack/UdpTransport.hxx"

#include <errno.h>
#include <string.h>
#include <sys/socket.h>

#include "rutil/Logger.hxx"
#include "rutil/Timer.hxx"

namespace resip {

namespace {

// Largest UDP payload; SIP over UDP rarely comes close.
constexpr size_t kMaxDatagramSize = 65536;
// A burst of datagrams is read in one go up to this many, so that one busy
// socket does not starve the rest of the stack thread.
constexpr int kMaxReceivesPerEvent = 64;
constexpr int kRepeatsBeforeCorrupted = 3;
constexpr uint64_t kRepeatLogIntervalMs = 100;

bool isOnlyLineEnds(const char* data, int length) {
  for (int i = 0; i < length; ++i) {
    if (data[i] != '\r' && data[i] != '\n') {
      return false;
    }
  }
  return true;
}

}  // namespace

UdpTransport::UdpTransport(Fifo<TransactionMessage>& rxFifo, int portNum, IpVersion version,
                           const Data& interfaceName, unsigned transportFlags)
    : InternalTransport(rxFifo, portNum, version, interfaceName, Data::Empty, transportFlags),
      mRxBuffer(kMaxDatagramSize) {
  mutableTuple().setType(UDP);
  mFd = InternalTransport::socket(UDP, version);
  stampArrivals(mFd);
  bind();
  InfoLog(<< "Creating UDP transport host=" << interfaceName << " port=" << port()
          << " ipv4=" << (version == V4));
}

UdpTransport::~UdpTransport() {
  setPollGrp(nullptr);
}

void UdpTransport::setPollGrp(FdPollGrp* pollGrp) {
  if (mPollGrp != nullptr) {
    mPollGrp->delPollItem(mPollItemHandle);
    mPollItemHandle = FdPollItemHandle();
  }
  mPollGrp = pollGrp;
  mWriteInterest = false;
  if (mPollGrp != nullptr) {
    mPollItemHandle = mPollGrp->addPollItem(mFd, FPEM_Read, this);
  }
}

void UdpTransport::process() {
  VLTO_DCHECK_RUN_ON(&mServingThread);
  processTxAll();
  flushStateMacFifo();
}

void UdpTransport::setRcvBufLen(int buflen) {
  const int granted = setSocketRcvBufLen(mFd, buflen);
  if (granted < buflen) {
    WarningLog(<< "UDP receive buffer of " << buflen << " requested, " << granted << " granted");
  } else {
    DebugLog(<< "UDP receive buffer set to " << granted);
  }
}

void UdpTransport::processPollEvent(FdPollEventMask mask) {
  VLTO_DCHECK_RUN_ON(&mServingThread);
  if (mask & FPEM_Write) {
    processTxAll();
  }
  if (mask & (FPEM_Read | FPEM_Error)) {
    processRxAll();
  }
  flushStateMacFifo();
}

void UdpTransport::processRxAll() {
  for (int i = 0; i < kMaxReceivesPerEvent; ++i) {
    Tuple sender;
    mRxArrivalMs = 0;
    const int length = processRxRecv(mRxBuffer, sender);
    if (length <= 0) {
      return;
    }
    if (isOnlyLineEnds(mRxBuffer.data(), length)) {
      continue;  // keep-alive of a NAT binding; nothing to hand up
    }
    // A view of the receive buffer: the message copies the bytes it keeps.
    receive(Data(Data::Share, mRxBuffer.data(), static_cast<Data::size_type>(length)), sender,
            mRxArrivalMs);
  }
}

int UdpTransport::receiveFrom(char* buffer, int length, Tuple& sender) {
  iovec data{buffer, static_cast<size_t>(length)};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timeval))];
  msghdr header{};
  header.msg_name = &sender.getMutableSockaddr();
  header.msg_namelen = sizeof(sockaddr_in6);
  header.msg_iov = &data;
  header.msg_iovlen = 1;
  header.msg_control = control;
  header.msg_controllen = sizeof(control);
  const ssize_t received = recvmsg(mFd, &header, 0);
  if (received >= 0) {
    mRxArrivalMs = arrivalMs(header);
  }
  return static_cast<int>(received);
}

int UdpTransport::processRxRecv(std::vector<char>& buffer, Tuple& sender) {
  int length = 0;
  do {
    length = receiveFrom(buffer.data(), static_cast<int>(buffer.size()), sender);
  } while (length < 0 && getErrno() == EINTR);
  if (length < 0) {
    const int e = getErrno();
    if (e != EAGAIN && e != EWOULDBLOCK) {
      countRxError(e);
    } else {
      noteDrained();
    }
    return 0;
  }
  resetRxErrors();
  sender.setType(UDP);
  sender.setTransportKey(getKey());
  sender.setFlowKey(0);
  return length;
}

void UdpTransport::countRxError(int e) {
  if (e != mLastRxErrno) {
    error(e);
    mLastRxErrno = e;
    mRxErrRepeatCount = 0;
    mFlowCorruptedRaised = false;
    return;
  }
  ++mRxErrRepeatCount;
  const uint64_t now = Timer::getTimeMs();
  if (now - mLastRepeatLogMs > kRepeatLogIntervalMs) {
    error(e);
    mLastRepeatLogMs = now;
  }
  if (!mFlowCorruptedRaised && mRxErrRepeatCount >= kRepeatsBeforeCorrupted) {
    InfoLog(<< "Raise flow corrupted");
    mFlowCorruptedRaised = true;
    raiseFlowCorrupted();
  }
}

// A working receive ends a run of errors: only a socket that fails again and
// again in a row is corrupted, never one with sporadic errors over days.
void UdpTransport::resetRxErrors() {
  mLastRxErrno = 0;
  mRxErrRepeatCount = 0;
  mFlowCorruptedRaised = false;
}

void UdpTransport::processTxAll() {
  while (true) {
    if (!mSendingNow) {
      mSendingNow = mTxFifo.getNext(0);
      if (!mSendingNow) {
        setWriteInterest(false);
        return;
      }
    }
    if (!processTxOne(*mSendingNow)) {
      setWriteInterest(true);
      return;
    }
    mSendingNow.reset();
  }
}

bool UdpTransport::processTxOne(const SendData& data) {
  if (data.command == SendData::CloseConnection || data.data.empty()) {
    return true;  // UDP has no connection to close
  }
  const Tuple& dest = data.destination;
  ssize_t sent = 0;
  do {
    sent = sendto(mFd, data.data.data(), data.data.size(), MSG_NOSIGNAL, &dest.getSockaddr(),
                  dest.length());
  } while (sent < 0 && getErrno() == EINTR);
  if (sent < 0) {
    const int e = getErrno();
    if (e == EAGAIN || e == EWOULDBLOCK) {
      return false;
    }
    error(e);
    InfoLog(<< "Failed (" << e << ") sending to " << dest);
    fail(data.transactionId, TransportFailure::Failure, e);
  } else if (static_cast<size_t>(sent) != data.data.size()) {
    ErrLog(<< "UDP send of " << data.data.size() << " bytes to " << dest << " sent only " << sent);
    fail(data.transactionId, TransportFailure::Failure, 0);
  }
  return true;
}

void UdpTransport::setWriteInterest(bool wanted) {
  if (wanted == mWriteInterest || mPollGrp == nullptr) {
    return;
  }
  mWriteInterest = wanted;
  mPollGrp->modPollItem(mPollItemHandle, wanted ? (FPEM_Read | FPEM_Write) : FPEM_Read);
}

}  // namespace resip
