#include "stack/Connection.hxx"

#include <errno.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "rutil/Logger.hxx"
#include "rutil/Timer.hxx"
#include "stack/TcpBaseTransport.hxx"
#include "stack/TransportFailure.hxx"

namespace resip {

namespace {

constexpr size_t kReadChunk = 8192;
// Reads per poll event; the level-triggered poll comes back for the rest.
constexpr int kMaxReadsPerEvent = 16;

const Data kPing("\r\n\r\n");
const Data kPong("\r\n");

}  // namespace

Connection::Connection(TcpBaseTransport& transport, const Tuple& who, Socket fd, bool isServer)
    : mTransport(transport),
      mWho(who),
      mFd(fd),
      mIsServer(isServer),
      mConnecting(!isServer),
      mLastUsedMs(Timer::getTimeMs()),
      mFailureReason(TransportFailure::ConnectionUnknown) {
  mWho.setFlowKey(fd);
  mWho.setTransportKey(transport.getKey());
  mWho.setType(transport.transport());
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
    mWriteInterest = wantsWriteEvents();
    mPollItemHandle =
        mPollGrp->addPollItem(mFd, mWriteInterest ? (FPEM_Read | FPEM_Write) : FPEM_Read, this);
  }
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

void Connection::requestWrite(std::unique_ptr<SendData> data) {
  mOutstandingSends.push_back(std::move(data));
  mLastUsedMs = Timer::getTimeMs();
  updatePollInterest();
}

void Connection::queueRawBytes(const Data& bytes) {
  requestWrite(std::make_unique<SendData>(mWho, bytes, Data::Empty));
}

void Connection::sendKeepAlivePing() {
  mPingOutstanding = true;
  queueRawBytes(kPing);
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
    alive = performReads();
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

bool Connection::performReads() {
  char chunk[kReadChunk];
  for (int i = 0; i < kMaxReadsPerEvent || hasBufferedReads(); ++i) {
    const int got = read(chunk, sizeof(chunk));
    if (got == 0) {
      DebugLog(<< "Peer closed " << mWho);
      return false;
    }
    if (got < 0) {
      const int e = getErrno();
      if (e == EAGAIN || e == EWOULDBLOCK || e == EINTR) {
        return true;
      }
      Transport::error(e);
      noteFailure(TransportFailure::ConnectionException, e);
      return false;
    }
    mLastUsedMs = Timer::getTimeMs();
    if (!processReadBytes(chunk, got)) {
      InfoLog(<< "Bad stream framing from " << mWho << "; closing the connection");
      return false;
    }
  }
  return true;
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
    mTransport.receive(frame, mWho);
  }
  for (size_t pings = mParser.takeKeepAlivePings(); pings > 0; --pings) {
    queueRawBytes(kPong);
  }
  return !mParser.hasFailed();
}

bool Connection::isPong(const char* bytes, int count) const {
  return mParser.bufferedBytes() == 0 && count >= 2 && bytes[0] == '\r' && bytes[1] == '\n' &&
         (count < 4 || bytes[2] != '\r' || bytes[3] != '\n');
}

bool Connection::performWrites() {
  while (!mOutstandingSends.empty()) {
    const Data& bytes = mOutstandingSends.front()->data;
    const int left = static_cast<int>(bytes.size() - mWriteOffset);
    const int written = left == 0 ? 0 : write(bytes.data() + mWriteOffset, left);
    if (written < 0) {
      const int e = getErrno();
      if (e == EAGAIN || e == EWOULDBLOCK || e == EINTR) {
        break;
      }
      Transport::error(e);
      noteFailure(TransportFailure::ConnectionException, e);
      return false;
    }
    mWriteOffset += static_cast<Data::size_type>(written);
    if (mWriteOffset < bytes.size()) {
      break;
    }
    mOutstandingSends.pop_front();
    mWriteOffset = 0;
  }
  mLastUsedMs = Timer::getTimeMs();
  updatePollInterest();
  return true;
}

void Connection::updatePollInterest() {
  const bool wanted = wantsWriteEvents();
  if (mPollGrp == nullptr || wanted == mWriteInterest) {
    return;
  }
  mWriteInterest = wanted;
  mPollGrp->modPollItem(mPollItemHandle, wanted ? (FPEM_Read | FPEM_Write) : FPEM_Read);
}

int Connection::read(char* buffer, int count) {
  return static_cast<int>(::recv(mFd, buffer, static_cast<size_t>(count), 0));
}

int Connection::write(const char* buffer, int count) {
  return static_cast<int>(::send(mFd, buffer, static_cast<size_t>(count), MSG_NOSIGNAL));
}

}  // namespace resip
