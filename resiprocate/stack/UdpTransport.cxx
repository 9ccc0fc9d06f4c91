/*
 * Moves SIP messages between one UDP socket and the stack's queues, many datagrams per system
 * call. Poll events drive both directions: a readable socket is read into mRxBatch and its
 * datagrams handed up, while process() and writable events move queued sends through mTxBatch to
 * the socket. What a full socket refuses stays in mTxBatch, and write interest is switched on
 * until it has gone. Receive errors are counted in a run that a working receive ends.
 */
#include "stack/UdpTransport.hxx"

#include <errno.h>
#include <string.h>
#include <sys/socket.h>

#include <algorithm>

#include "rutil/Logger.hxx"
#include "rutil/Socket.hxx"
#include "rutil/Timer.hxx"

namespace resip {

namespace {

// Largest UDP payload; SIP over UDP rarely comes close.
constexpr size_t kMaxDatagramSize = 65536;
// A burst of datagrams is read in one event up to this many, so that one
// busy socket does not starve the rest of the stack thread.
constexpr int kMaxReceivesPerEvent = 64;
// Counts repeats after the first error, so the fourth identical failure in a row raises the
// corrupted flow.
constexpr int kRepeatsBeforeCorrupted = 3;
constexpr uint64_t kRepeatLogIntervalMs = 100;

// True for an empty range too, so a datagram without payload is dropped like a keep-alive.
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
      mRxBuffers(new char[kBatch * kMaxDatagramSize]) {
  // The slots share one allocation: slot i starts at i * 65536, so the last of 16 starts at 983040
  // and the whole takes 1 MiB.
  for (int i = 0; i < kBatch; ++i) {
    mRxBatch[i].buffer = mRxBuffers.get() + i * kMaxDatagramSize;
    mRxBatch[i].capacity = static_cast<int>(kMaxDatagramSize);
  }
  mutableTuple().setType(UDP);
  mFd = InternalTransport::socket(UDP, version);
  stampArrivals(mFd);
  bind();
  InfoLog(<< "Creating UDP transport host=" << interfaceName << " port=" << port()
          << " ipv4=" << (version == V4));
}

// The poll group holds a pointer to this object, so it must be unregistered before the object goes
// away.
UdpTransport::~UdpTransport() {
  setPollGrp(nullptr);
}

void UdpTransport::setPollGrp(FdPollGrp* pollGrp) {
  if (mPollGrp != nullptr) {
    mPollGrp->delPollItem(mPollItemHandle);
    mPollItemHandle = FdPollItemHandle();
  }
  mPollGrp = pollGrp;
  // The new registration asks for reads alone, so the flag must match or setWriteInterest would
  // skip a needed change.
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
  // An error event goes to the receive path as well, where the failing system call yields the
  // errno that is counted.
  if (mask & (FPEM_Read | FPEM_Error)) {
    processRxAll();
  }
  flushStateMacFifo();
}

void UdpTransport::processRxAll() {
  // With a limit of 64 and batches of 16, at most four full batches are read per event. A short
  // batch, or the 0 of a failed receive, ends the loop early.
  for (int left = kMaxReceivesPerEvent; left > 0;) {
    const int asked = std::min(left, kBatch);
    const int received = receiveOnce(asked);
    if (received == asked) {
      noteReceiveBufferFill();  // more may wait: judge what is left
    }
    for (int i = 0; i < received; ++i) {
      handOver(mRxBatch[i]);
    }
    if (received < asked) {
      return;
    }
    left -= received;
  }
}

void UdpTransport::noteReceiveBufferFill() {
  ReceiveBufferUse use;
  if (getReceiveBufferUse(mFd, use)) {
    noteSocketFill(use.bytes, use.capacity);
  }
}

void UdpTransport::handOver(const Datagram& datagram) {
  if (isOnlyLineEnds(datagram.buffer, datagram.length)) {
    return;  // keep-alive of a NAT binding; nothing to hand up
  }
  // A view of the receive buffer: the message copies the bytes it keeps.
  receive(Data(Data::Share, datagram.buffer, static_cast<Data::size_type>(datagram.length)),
          datagram.sender, datagram.arrivalMs);
}

int UdpTransport::receiveOnce(int count) {
  // The slots are reused, so the address, length and arrival time of an earlier datagram must not
  // survive into this receive.
  for (int i = 0; i < count; ++i) {
    mRxBatch[i].sender = Tuple();
    mRxBatch[i].length = 0;
    mRxBatch[i].arrivalMs = 0;
  }
  int received = 0;
  do {
    // A signal may interrupt the call before anything was read; that is no socket error and is
    // simply retried.
    received = receiveBatch(mRxBatch, count);
  } while (received < 0 && getErrno() == EINTR);
  if (received < 0) {
    const int e = getErrno();
    if (e != EAGAIN && e != EWOULDBLOCK) {
      countRxError(e);
    } else {
      noteDrained();
    }
    return 0;
  }
  resetRxErrors();
  if (received < count) {
    noteDrained();
  }
  // The kernel fills in the address alone. Type and transport key are added here, so that the
  // sender tuple names this transport; flow key 0 marks a datagram.
  for (int i = 0; i < received; ++i) {
    Tuple& sender = mRxBatch[i].sender;
    sender.setType(UDP);
    sender.setTransportKey(getKey());
    sender.setFlowKey(0);
  }
  return received;
}

int UdpTransport::receiveBatch(Datagram* datagrams, int count) {
  mmsghdr headers[kBatch] = {};
  iovec data[kBatch];
  // The kernel writes control messages here, hence the cmsghdr alignment; each datagram has room
  // for one timeval.
  alignas(cmsghdr) char control[kBatch][CMSG_SPACE(sizeof(timeval))];
  for (int i = 0; i < count; ++i) {
    data[i] = {datagrams[i].buffer, static_cast<size_t>(datagrams[i].capacity)};
    msghdr& header = headers[i].msg_hdr;
    header.msg_name = &datagrams[i].sender.getMutableSockaddr();
    // The larger of the two address sizes, so that an IPv4 or an IPv6 sender fits.
    header.msg_namelen = sizeof(sockaddr_in6);
    header.msg_iov = &data[i];
    header.msg_iovlen = 1;
    header.msg_control = control[i];
    header.msg_controllen = sizeof(control[i]);
  }
  const int received = recvmmsg(mFd, headers, static_cast<unsigned>(count), 0, nullptr);
  for (int i = 0; i < received; ++i) {
    datagrams[i].length = static_cast<int>(headers[i].msg_len);
    datagrams[i].arrivalMs = arrivalMs(headers[i].msg_hdr);
  }
  return received;
}

void UdpTransport::countRxError(int e) {
  // A different errno starts a new run: it is reported at once and may raise the corrupted flow
  // again.
  if (e != mLastRxErrno) {
    error(e);
    mLastRxErrno = e;
    mRxErrRepeatCount = 0;
    mFlowCorruptedRaised = false;
    return;
  }
  ++mRxErrRepeatCount;
  const uint64_t now = Timer::getTimeMs();
  // Repeats are reported at most once per 100 ms, but counted every time.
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
    // Tops up what an earlier blocked send left behind; those datagrams stay in front, so the
    // order of the queue is kept.
    while (mTxBatch.size() < static_cast<size_t>(kBatch)) {
      std::unique_ptr<SendData> data = mTxFifo.getNext(0);
      if (!data) {
        break;
      }
      if (data->command != SendData::CloseConnection && !data->data.empty()) {
        mTxBatch.push_back(std::move(data));  // UDP has no connection to close
      }
    }
    if (mTxBatch.empty()) {
      setWriteInterest(false);
      return;
    }
    if (!sendBatch()) {
      setWriteInterest(true);
      return;
    }
  }
}

bool UdpTransport::sendBatch() {
  mmsghdr headers[kBatch] = {};
  iovec data[kBatch];
  const int count = static_cast<int>(mTxBatch.size());
  for (int i = 0; i < count; ++i) {
    const SendData& send = *mTxBatch[static_cast<size_t>(i)];
    data[i] = {const_cast<char*>(send.data.data()), send.data.size()};
    msghdr& header = headers[i].msg_hdr;
    header.msg_name = const_cast<sockaddr*>(&send.destination.getSockaddr());
    header.msg_namelen = send.destination.length();
    header.msg_iov = &data[i];
    header.msg_iovlen = 1;
  }
  int sent = 0;
  do {
    // Returns -1 only when the first datagram fails. If a later one fails, the call returns the
    // number sent before it, and that datagram is first in the next call, where its error shows.
    sent = sendmmsg(mFd, headers, static_cast<unsigned>(count), MSG_NOSIGNAL);
  } while (sent < 0 && getErrno() == EINTR);
  if (sent < 0) {
    const int e = getErrno();
    if (e == EAGAIN || e == EWOULDBLOCK) {
      return false;
    }
    // The first datagram failed; those after it are tried again.
    const SendData& failed = *mTxBatch.front();
    error(e);
    InfoLog(<< "Failed (" << e << ") sending to " << failed.destination);
    // The entry is still needed for its transaction id and destination, so it is popped last.
    // Returning true makes processTxAll go on with the rest.
    fail(failed.transactionId, TransportFailure::Failure, e);
    mTxBatch.pop_front();
    return true;
  }
  // Entries leave from the front in step with headers[i]. If 10 of 16 were sent, the other 6
  // remain for the next round.
  for (int i = 0; i < sent; ++i) {
    const SendData& done = *mTxBatch.front();
    if (headers[i].msg_len != done.data.size()) {
      ErrLog(<< "UDP send of " << done.data.size() << " bytes to " << done.destination
             << " sent only " << headers[i].msg_len);
      fail(done.transactionId, TransportFailure::Failure, 0);
    }
    mTxBatch.pop_front();
  }
  return true;
}

void UdpTransport::setWriteInterest(bool wanted) {
  // Skips the call into the poll group when nothing changes, as processTxAll asks on each run.
  // Without a poll group the flag stays as it is.
  if (wanted == mWriteInterest || mPollGrp == nullptr) {
    return;
  }
  mWriteInterest = wanted;
  mPollGrp->modPollItem(mPollItemHandle, wanted ? (FPEM_Read | FPEM_Write) : FPEM_Read);
}

}  // namespace resip
