#include "stack/Connection.hxx"

#include <errno.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <algorithm>

#include "rutil/Logger.hxx"
#include "rutil/Timer.hxx"
#include "stack/InternalTransport.hxx"
#include "stack/TcpBaseTransport.hxx"
#include "stack/TransportFailure.hxx"

namespace resip {

namespace {

constexpr size_t kReadChunk = 8192;
// Reads per poll event; the level-triggered poll comes back for the rest.
constexpr int kMaxReadsPerEvent = 16;
// Unread bytes a socket keeps after an event's reads from which on its
// peer counts as held back: at the rates a stack thread handles this is a
// few milliseconds of requests, well under a loaded socket's window, so the
// peer's sends already stall; a stack that keeps up drops below it within
// a few events.
constexpr uint64_t kHeldBackBytes = 256 * 1024;
// Queued sends written in one system call.
constexpr int kMaxGatheredSends = 64;

const Data kPing("\r\n\r\n");
const Data kPong("\r\n");

}  // namespace

// Connections of every stack in the process count their uses here.
std::atomic<uint64_t> Connection::sUses{0};

Connection::Connection(TcpBaseTransport& transport, const Tuple& who, Socket fd, bool isServer)
    : mTransport(transport),
      mWho(who),
      mFd(fd),
      mIsServer(isServer),
      mConnecting(!isServer),
      mCreatedMs(Timer::getTimeMs()),
      mLastUsedMs(mCreatedMs),
      mUseOrder(++sUses),
      mLastDrainMs(mCreatedMs),
      mFailureReason(TransportFailure::ConnectionUnknown) {
  mWho.setFlowKey(fd);
  mWho.setTransportKey(transport.getKey());
  mWho.setType(transport.transport());
  InternalTransport::stampArrivals(fd);
}

Connection::~Connection() {
  setPollGrp(nullptr);
  for (const auto& pending : mOutstandingSends) {
    if (mFailureReason == TransportFailure::TransportShutdown) {
      InfoLog(<< "Throwing away queued data for " << pending->destination);
    }
    mTransport.fail(pending->transactionId,
                    static_cast<TransportFailure::FailureReason>(mFailureReason), mFailureSubCode);
  }
  mTransport.flowTerminated(mWho);
  DebugLog(<< "Connection closed fd:" << mFd);
  closeSocket(mFd);
}

void Connection::setPollGrp(FdPollGrp* pollGrp) {
  if (mPollGrp != nullptr) {
    mPollGrp->delPollItem(mPollItemHandle);
    mPollItemHandle = FdPollItemHandle();
  }
  mPollGrp = pollGrp;
  if (mPollGrp != nullptr) {
    mPollMask = wantedPollMask();
    mPollItemHandle = mPollGrp->addPollItem(mFd, mPollMask, this);
  }
}

void Connection::noteUse() {
  mLastUsedMs = Timer::getTimeMs();
  mUseOrder = ++sUses;
}

void Connection::setFailureReason(int reason, int subCode) {
  mFailureReason = reason;
  mFailureSubCode = subCode;
}

void Connection::noteFailure(int reason, int subCode) {
  if (mFailureReason == TransportFailure::ConnectionUnknown) {
    setFailureReason(reason, subCode);
  }
}

bool Connection::requestWrite(std::unique_ptr<SendData> data) {
  const size_t size = data->data.size();
  const ConnectionLimits& limits = mTransport.connectionLimits();
  // One message larger than the bound still goes out on an empty queue.
  const bool overflow = mQueuedBytes > 0 && mQueuedBytes + size > limits.maxSendQueueBytes;
  noteUse();
  if (mQueuedBytes == 0) {
    mLastDrainMs = mLastUsedMs;
  }
  mQueuedBytes += size;
  mOutstandingSends.push_back(std::move(data));
  if (overflow) {
    WarningLog(<< "Closing the connection to " << mWho << ": " << mQueuedBytes
               << " bytes wait for a peer that does not read them");
    noteFailure(TransportFailure::ConnectionException, ENOBUFS);
    return false;
  }
  if (sendsBackedUp()) {
    mTransport.scheduleDeadline(mLastDrainMs + limits.sendStallTimeoutMs);
  }
  return true;
}

bool Connection::sendsBackedUp() const {
  // A handshake still to be done needs its reads to get the sends going.
  return 2 * mQueuedBytes > mTransport.connectionLimits().maxSendQueueBytes && !isHandshaking();
}

bool Connection::queueRawBytes(const Data& bytes) {
  return requestWrite(std::make_unique<SendData>(mWho, bytes, Data::Empty));
}

bool Connection::sendKeepAlivePing() {
  mPingOutstanding = true;
  mCarriesFlow = true;
  return queueRawBytes(kPing);
}

Connection::Deadline Connection::nextDeadline(const ConnectionLimits& limits,
                                              uint64_t& dueMs) const {
  Deadline first = NoDeadline;
  dueMs = UINT64_MAX;
  const auto consider = [&](bool applies, uint64_t due, Deadline deadline) {
    if (applies && due < dueMs) {
      dueMs = due;
      first = deadline;
    }
  };
  consider(isHandshaking(), mCreatedMs + limits.handshakeTimeoutMs, HandshakeDeadline);
  consider(mMessageStartMs != 0, mMessageStartMs + limits.messageTimeoutMs, MessageDeadline);
  // A connection this side opened serves a flow of its own (a registration,
  // a call); only accepted ones are closed for being idle.
  consider(mIsServer && !mCarriesFlow, mLastUsedMs + limits.idleTimeoutMs, IdleDeadline);
  consider(sendsBackedUp(), mLastDrainMs + limits.sendStallTimeoutMs, SendStallDeadline);
  return first;
}

void Connection::resumeReading() {
  mReadPaused = false;
  mBacklog.noteResumed(Timer::getTimeMs());
  updatePollInterest();
}

void Connection::processPollEvent(FdPollEventMask mask) {
  bool alive = true;
  if (mConnecting && (mask & (FPEM_Write | FPEM_Error))) {
    alive = checkConnected();
  } else if (mask & FPEM_Error) {
    int error = 0;
    socklen_t length = sizeof(error);
    getsockopt(mFd, SOL_SOCKET, SO_ERROR, &error, &length);
    Transport::error(error);
    noteFailure(TransportFailure::ConnectionException, error);
    alive = false;
  }
  if (alive && !mConnecting && (mask & FPEM_Write)) {
    alive = performWrites();
  }
  if (alive && (mask & FPEM_Read)) {
    // A paused connection asked for no reads: the poll reports a hang-up.
    alive = performReads(mReadPaused || sendsBackedUp());
  }
  if (alive) {
    updatePollInterest();
  }
  mTransport.flushStateMacFifo();
  if (!alive) {
    // Deletes this connection; nothing may touch it afterwards.
    mTransport.getConnectionManager().removeConnection(this);
  }
}

bool Connection::checkConnected() {
  int error = 0;
  socklen_t length = sizeof(error);
  if (getsockopt(mFd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
    error = getErrno();
  }
  if (error != 0) {
    InfoLog(<< "Error on TCP connect to " << mWho << ", err=" << error << ": " << strerror(error));
    noteFailure(TransportFailure::TransportBadConnect, error);
    return false;
  }
  mConnecting = false;
  updatePollInterest();
  return true;
}

bool Connection::performReads(bool hangUp) {
  char chunk[kReadChunk];
  for (int i = 0; i < kMaxReadsPerEvent || hasBufferedReads(); ++i) {
    if (!hangUp && i > 0 && !hasBufferedReads() && mTransport.isInboundQueueBusy()) {
      // One read an event while the queue fills, so that streams share its
      // room; only the socket's count tells whether more waits.
      noteUnreadBytes(Timer::getTimeMs());
      return true;
    }
    if (!hangUp && mTransport.isInboundQueueFull() && !(i == 0 && mMissedTurn)) {
      // Back-pressure: the peer's further requests wait in the sockets.
      mMissedTurn = i == 0;
      mReadPaused = true;
      mTransport.noteReadPaused();
      const uint64_t now = Timer::getTimeMs();
      mBacklog.notePaused(now);
      noteUnreadBytes(now);
      return true;
    }
    mMissedTurn = false;
    const int got = read(chunk, sizeof(chunk));
    if (got == 0) {
      DebugLog(<< "Peer closed " << mWho);
      return false;
    }
    if (got < 0) {
      const int e = getErrno();
      if (e == EAGAIN || e == EWOULDBLOCK) {
        mBacklog.noteCaughtUp();
        mTransport.noteDrained();
        return true;
      }
      if (e == EINTR) {
        return true;
      }
      Transport::error(e);
      noteFailure(TransportFailure::ConnectionException, e);
      return false;
    }
    noteUse();
    if (!processReadBytes(chunk, got)) {
      return false;
    }
  }
  const uint64_t now = Timer::getTimeMs();
  mBacklog.noteMoreToRead(now);
  noteUnreadBytes(now);
  return true;
}

void Connection::noteUnreadBytes(uint64_t nowMs) {
  int unread = 0;
  if (ioctl(mFd, FIONREAD, &unread) == 0) {
    mBacklog.noteUnread(nowMs, static_cast<uint64_t>(unread), kHeldBackBytes);
  }
}

bool Connection::processReadBytes(const char* bytes, int count) {
  if (mPingOutstanding && isPong(bytes, count)) {
    mPingOutstanding = false;
    mTransport.keepAlivePong(mWho);
    // The pong is used up: left to the parser, it would wait there for more
    // line ends, and the next pong would complete it into a ping.
    bytes += 2;
    count -= 2;
  }
  if (!mParser.addBytes(bytes, static_cast<size_t>(count))) {
    return false;
  }
  Data frame;
  while (mParser.nextFrame(frame)) {
    mTransport.receive(frame, mWho, mBacklog.arrivalOf(mReadArrivalMs));
  }
  for (size_t pings = mParser.takeKeepAlivePings(); pings > 0; --pings) {
    mCarriesFlow = true;
    if (!queueRawBytes(kPong)) {
      return false;
    }
  }
  if (mParser.hasFailed()) {
    InfoLog(<< "Bad stream framing from " << mWho << "; closing the connection");
    return false;
  }
  noteIncompleteMessage();
  return true;
}

// A message begun and not finished starts its deadline (slowloris).
void Connection::noteIncompleteMessage() {
  if (mParser.bufferedBytes() == 0) {
    mMessageStartMs = 0;
  } else if (mMessageStartMs == 0) {
    mMessageStartMs = mLastUsedMs;
    mTransport.scheduleDeadline(mMessageStartMs + mTransport.connectionLimits().messageTimeoutMs);
  }
}

bool Connection::isPong(const char* bytes, int count) const {
  return mParser.bufferedBytes() == 0 && count >= 2 && bytes[0] == '\r' && bytes[1] == '\n' &&
         (count < 4 || bytes[2] != '\r' || bytes[3] != '\n');
}

bool Connection::flushWrites() {
  return mConnecting || !hasDataToWrite() || performWrites();
}

bool Connection::performWrites() {
  iovec parts[kMaxGatheredSends];
  while (!mOutstandingSends.empty()) {
    const int count = gatherQueued(parts, kMaxGatheredSends);
    const int written = writeGathered(parts, count);
    if (written < 0) {
      const int e = getErrno();
      if (e == EAGAIN || e == EWOULDBLOCK || e == EINTR) {
        break;
      }
      Transport::error(e);
      noteFailure(TransportFailure::ConnectionException, e);
      return false;
    }
    consumeWritten(static_cast<size_t>(written));
    if (!mOutstandingSends.empty() && mWriteOffset > 0) {
      break;  // the socket took part of a send: it is full
    }
  }
  noteUse();
  updatePollInterest();
  return true;
}

int Connection::gatherQueued(iovec* parts, int max) const {
  int count = 0;
  Data::size_type offset = mWriteOffset;
  for (auto it = mOutstandingSends.begin(); it != mOutstandingSends.end() && count < max; ++it) {
    const Data& bytes = (*it)->data;
    parts[count].iov_base = const_cast<char*>(bytes.data() + offset);
    parts[count].iov_len = bytes.size() - offset;
    ++count;
    offset = 0;
  }
  return count;
}

void Connection::consumeWritten(size_t written) {
  if (written > 0) {
    mLastDrainMs = Timer::getTimeMs();
  }
  while (!mOutstandingSends.empty()) {
    const Data::size_type size = mOutstandingSends.front()->data.size();
    const size_t left = size - mWriteOffset;
    if (written < left) {
      mWriteOffset += static_cast<Data::size_type>(written);
      return;
    }
    written -= left;
    mQueuedBytes -= size;
    mOutstandingSends.pop_front();
    mWriteOffset = 0;
  }
}

FdPollEventMask Connection::wantedPollMask() const {
  FdPollEventMask mask = mReadPaused || sendsBackedUp() ? 0 : FPEM_Read;
  if (wantsWriteEvents()) {
    mask |= FPEM_Write;
  }
  return mask;
}

void Connection::updatePollInterest() {
  const FdPollEventMask wanted = wantedPollMask();
  if (mPollGrp == nullptr || wanted == mPollMask) {
    return;
  }
  mPollMask = wanted;
  mPollGrp->modPollItem(mPollItemHandle, wanted);
}

int Connection::read(char* buffer, int count) {
  iovec data{buffer, static_cast<size_t>(count)};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timeval))];
  msghdr header{};
  header.msg_iov = &data;
  header.msg_iovlen = 1;
  header.msg_control = control;
  header.msg_controllen = sizeof(control);
  const ssize_t got = ::recvmsg(mFd, &header, 0);
  if (got > 0) {
    mReadArrivalMs = std::max(InternalTransport::arrivalMs(header), mWaitCountsFromMs);
  }
  return static_cast<int>(got);
}

int Connection::writeGathered(const iovec* parts, int count) {
  msghdr header{};
  header.msg_iov = const_cast<iovec*>(parts);
  header.msg_iovlen = static_cast<size_t>(count);
  return static_cast<int>(::sendmsg(mFd, &header, MSG_NOSIGNAL));
}

}  // namespace resip
