/*
 * Runs the listening socket and the connections of a stream transport. process sends what is
 * queued in mTxFifo, resumes reads and accepting that were paused, closes connections past their
 * deadline and collects idle ones; processPollEvent accepts new connections. The connection
 * manager owns the connections, so a pointer must not be used once it is removed there. Of the
 * times kept for later work, mNextDeadlineMs and mAcceptResumeMs decide through
 * getTimeTillNextProcessMS how soon process must run again. Both entry points belong on the
 * serving thread.
 */
#include "stack/TcpBaseTransport.hxx"

#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>

#include <algorithm>

#include "rutil/Logger.hxx"
#include "rutil/Timer.hxx"

namespace resip {

namespace {

// Bounds the accepts of one poll event so that a burst of connections cannot keep the thread from
// its other work; the level-triggered listener reports the rest again.
constexpr int kMaxAcceptsPerEvent = 16;
constexpr uint64_t kGcIntervalMs = 60 * 1000;
// When descriptors run out, a connection idle this long may be closed to
// make room for a new one.
constexpr uint64_t kShortageGcAgeMs = 30 * 1000;
// How long the listener rests while the process has no descriptor to spare.
constexpr uint64_t kAcceptRetryMs = 250;
// How often a transport with its own thread looks whether the stack's
// inbound queue has room for the reads it paused.
constexpr uint32_t kPausedReadRecheckMs = 1;

// The phrase ends the log line that enforceDeadlines writes. There is no default case, so a
// compiler that checks enum switches can warn when a deadline is added.
const char* deadlineName(Connection::Deadline deadline) {
  switch (deadline) {
    case Connection::HandshakeDeadline:
      return "its TLS handshake took too long";
    case Connection::MessageDeadline:
      return "a message took too long to arrive";
    case Connection::IdleDeadline:
      return "it was idle too long";
    case Connection::SendStallDeadline:
      return "its peer stopped reading what waits for it";
    case Connection::NoDeadline:
      break;
  }
  return "";
}

// ENOBUFS and ENOMEM mean that the kernel lacks memory rather than descriptors; they are handled
// alike, since closing a connection can relieve both.
bool isDescriptorShortage(int e) {
  return e == EMFILE || e == ENFILE || e == ENOBUFS || e == ENOMEM;
}

}  // namespace

TcpBaseTransport::TcpBaseTransport(Fifo<TransactionMessage>& rxFifo, int portNum, IpVersion version,
                                   const Data& interfaceName, const Data& tlsDomain,
                                   unsigned transportFlags)
    : InternalTransport(rxFifo, portNum, version, interfaceName, tlsDomain, transportFlags),
      mNextGcMs(Timer::getTimeMs() + kGcIntervalMs) {}

// Sends still queued fail first, each with TransportShutdown, so that their transactions hear of
// it. The connections get the same reason before they close, and the flush comes last, after the
// failures.
TcpBaseTransport::~TcpBaseTransport() {
  while (std::unique_ptr<SendData> pending = mTxFifo.getNext(0)) {
    InfoLog(<< "Throwing away queued data for " << pending->destination);
    fail(pending->transactionId, TransportFailure::TransportShutdown);
  }
  for (Connection* connection : mConnectionManager.getConnections()) {
    connection->setFailureReason(TransportFailure::TransportShutdown, 0);
  }
  mConnectionManager.closeConnections();
  flushStateMacFifo();
}

void TcpBaseTransport::init() {
  // Without binding there is no listening socket, and the transport has just the connections it
  // opens itself.
  if (getTransportFlags() & RESIP_TRANSPORT_FLAG_NOBIND) {
    return;
  }
  mFd = InternalTransport::socket(transport(), ipVersion());
  setReuseAddr(mFd, true);
  bind();
  if (listen(mFd, kListenBacklog) != 0) {
    const int e = getErrno();
    ErrLog(<< "Failed listen " << strerror(e));
    error(e);
    throw Transport::Exception("Address already in use", __FILE__, __LINE__);
  }
}

// Moves the listener and the open connections to another poll group, or to none when pollGrp is
// null. The listener is registered only if mFd is open already, so init has to come first.
void TcpBaseTransport::setPollGrp(FdPollGrp* pollGrp) {
  if (mPollGrp != nullptr && mPollItemHandle.isValid()) {
    mPollGrp->delPollItem(mPollItemHandle);
    mPollItemHandle = FdPollItemHandle();
  }
  mPollGrp = pollGrp;
  if (mPollGrp != nullptr && mFd != INVALID_SOCKET) {
    mPollItemHandle = mPollGrp->addPollItem(mFd, FPEM_Read, this);
  }
  for (Connection* connection : mConnectionManager.getConnections()) {
    connection->setPollGrp(pollGrp);
  }
}

void TcpBaseTransport::process() {
  VLTO_DCHECK_RUN_ON(&mServingThread);
  processAllWriteRequests();
  const uint64_t now = Timer::getTimeMs();
  resumePausedReads();
  enforceDeadlines(now);
  resumeAccepting(now);
  gcIdleConnections();
  flushStateMacFifo();
}

uint32_t TcpBaseTransport::getTimeTillNextProcessMS() const {
  if (mReadsPaused) {
    // Back as soon as the transaction layer made room: on the stack thread
    // that is the next pass; an own thread looks again shortly rather than
    // spin on the CPU the stack thread needs to make it.
    return hasOwnThread() ? kPausedReadRecheckMs : 0;
  }
  // The idle collection is left out: it needs no exact time and runs in whatever pass comes after
  // mNextGcMs.
  uint64_t due = mNextDeadlineMs;
  if (mAcceptResumeMs != 0) {
    due = std::min(due, mAcceptResumeMs);
  }
  if (due == UINT64_MAX) {
    return UINT32_MAX;
  }
  const uint64_t now = Timer::getTimeMs();
  // A due time already past gives 0 rather than a wrapped difference: at 5000, one of 5200 gives
  // 200 and one of 4900 gives 0.
  return due <= now ? 0 : static_cast<uint32_t>(std::min<uint64_t>(due - now, UINT32_MAX));
}

// Only moves the wake-up earlier; enforceDeadlines resets it and builds it anew from the
// connections.
void TcpBaseTransport::scheduleDeadline(uint64_t dueMs) {
  mNextDeadlineMs = std::min(mNextDeadlineMs, dueMs);
}

void TcpBaseTransport::resumePausedReads() {
  if (!mReadsPaused || isInboundQueueFull()) {
    return;
  }
  // Cleared before the loop, so that a pause noted while the connections resume is not wiped out
  // afterwards.
  mReadsPaused = false;
  for (Connection* connection : mConnectionManager.getConnections()) {
    if (connection->isReadPaused()) {
      connection->resumeReading();
    }
  }
}

// Closes the connections whose deadline has passed and learns when the next
// one falls due.
void TcpBaseTransport::enforceDeadlines(uint64_t now) {
  if (now < mNextDeadlineMs) {
    return;
  }
  // Starts from no deadline, so that the connections that remain set the new minimum. The old
  // value may have belonged to one that is gone or has moved on, which costs no more than an extra
  // pass.
  mNextDeadlineMs = UINT64_MAX;
  for (Connection* connection : mConnectionManager.getConnections()) {
    uint64_t dueMs = 0;
    const Connection::Deadline deadline = connection->nextDeadline(mLimits, dueMs);
    if (deadline == Connection::NoDeadline) {
      continue;
    }
    if (dueMs > now) {
      scheduleDeadline(dueMs);
      continue;
    }
    if (deadline == Connection::SendStallDeadline) {
      WarningLog(<< "Closing the connection to " << connection->who() << ": "
                 << deadlineName(deadline));
    } else {
      DebugLog(<< "Closing the connection to " << connection->who() << ": "
               << deadlineName(deadline));
    }
    // Comes last, as the log lines above still use the connection.
    closeConnection(connection, ETIMEDOUT);
  }
}

// The reason must be recorded before the removal, after which the caller's pointer is no longer
// valid.
void TcpBaseTransport::closeConnection(Connection* connection, int error) {
  connection->noteFailure(TransportFailure::ConnectionException, error);
  mConnectionManager.removeConnection(connection);
}

void TcpBaseTransport::closeAllConnections() {
  mConnectionManager.closeConnections();
  flushStateMacFifo();
}

void TcpBaseTransport::processPollEvent(FdPollEventMask /*mask*/) {
  VLTO_DCHECK_RUN_ON(&mServingThread);
  // A result of 1 means try again, also when nothing was accepted but a descriptor was freed; 0
  // and -1 end the loop.
  for (int i = 0; i < kMaxAcceptsPerEvent && processListen() == 1; ++i) {
  }
  flushStateMacFifo();
}

int TcpBaseTransport::processListen() {
  Tuple who(getTuple());
  // Sized for IPv6, the larger of the two address forms. accept4 writes the peer's address over
  // the transport's own, which who starts with.
  socklen_t length = sizeof(sockaddr_in6);
  const Socket fd = accept4(mFd, &who.getMutableSockaddr(), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd == INVALID_SOCKET) {
    const int e = getErrno();
    if (e == EAGAIN || e == EWOULDBLOCK || e == EINTR) {
      return 0;
    }
    // The kernel takes a descriptor number before it looks for a waiting
    // connection: out of descriptors, accept fails with none waiting too,
    // and must not close an idle connection (the one just accepted) for it.
    if (isDescriptorShortage(e)) {
      return connectionWaiting() ? onDescriptorShortage(Timer::getTimeMs()) : 0;
    }
    error(e);
    return -1;
  }
  // An accept that used the descriptor freed by onDescriptorShortage does not show that the
  // shortage is over; one without such help does.
  if (mOutOfDescriptors && !mFreedDescriptor) {
    InfoLog(<< "File descriptors to accept connections on " << getTuple() << " again");
    mOutOfDescriptors = false;
  }
  mFreedDescriptor = false;
  who.setType(transport());
  who.setTransportKey(getKey());
  who.setFlowKey(0);
  DebugLog(<< "Received TCP connection from: " << who << " as fd=" << fd);
  Connection* existing = mConnectionManager.findConnection(who);
  if (existing != nullptr && existing->isServer()) {
    InfoLog(<< "Someone probably sent a reciprocal SYN at us.");
    closeSocket(fd);
    return 1;
  }
  if (existing != nullptr) {
    InfoLog(<< "Have client connection for " << who << ", but got server one, recreate connection");
    mConnectionManager.removeConnection(existing);
  }
  if (!makeRoomForAccepted()) {
    DebugLog(<< "No room for a connection from " << who);
    closeSocket(fd);
    return 1;
  }
  // The early returns above close fd themselves, as no Connection holds it yet.
  std::unique_ptr<Connection> accepted = createConnection(who, fd, true);
  accepted->countWaitFrom(mAcceptResumedMs);
  addConnection(std::move(accepted));
  return 1;
}

// At the limit one connection is closed for the new one, and with none to give up the new one is
// refused. With a limit of 100 and 100 open, one closes and the count is back at 100 after the
// accept. mAtAcceptLimit keeps the warning to one until an accept finds the count below the limit.
bool TcpBaseTransport::makeRoomForAccepted() {
  if (mConnectionManager.serverCount() < mLimits.maxAcceptedConnections) {
    mAtAcceptLimit = false;
    return true;
  }
  if (!mAtAcceptLimit) {
    WarningLog(<< "Accepted connections on " << getTuple() << " reached the limit of "
               << mLimits.maxAcceptedConnections << "; the least recently used make room");
    mAtAcceptLimit = true;
  }
  Connection* idle = mConnectionManager.leastRecentlyUsedWithoutFlow();
  if (idle == nullptr) {
    return false;
  }
  DebugLog(<< "Closing the least recently used connection, to " << idle->who());
  closeConnection(idle, ECONNABORTED);
  return true;
}

bool TcpBaseTransport::connectionWaiting() const {
  // The timeout of 0 makes this a mere look at the listener that does not block.
  pollfd listener{mFd, POLLIN, 0};
  return ::poll(&listener, 1, 0) == 1 && (listener.revents & POLLIN) != 0;
}

// Out of descriptors, a level-triggered listener would report the waiting
// connection again and again: an idle accepted connection gives up its
// descriptor, or the listener rests for a while. Logged once per shortage.
int TcpBaseTransport::onDescriptorShortage(uint64_t now) {
  if (!mOutOfDescriptors) {
    WarningLog(<< "Out of file descriptors accepting connections on " << getTuple()
               << "; idle connections make room, else accepting pauses");
    mOutOfDescriptors = true;
  }
  if (Connection* idle = mConnectionManager.leastRecentlyUsedWithoutFlow()) {
    DebugLog(<< "Closing the least recently used connection, to " << idle->who());
    closeConnection(idle, EMFILE);
    // Tells processListen that the next accept owes its descriptor to this closing; the 1 makes
    // the loop try it at once.
    mFreedDescriptor = true;
    return 1;
  }
  pauseAccepting(now);
  return 0;
}

// The listener stays registered with an empty event mask, so waiting connections remain in the
// kernel's backlog without raising events. A pause begun at 10000 ms ends in the first process at
// 10250 ms or later.
void TcpBaseTransport::pauseAccepting(uint64_t now) {
  mAcceptResumeMs = now + kAcceptRetryMs;
  if (mPollGrp != nullptr && mPollItemHandle.isValid()) {
    mPollGrp->modPollItem(mPollItemHandle, 0);
  }
}

void TcpBaseTransport::resumeAccepting(uint64_t now) {
  // 0 stands for not paused.
  if (mAcceptResumeMs == 0 || now < mAcceptResumeMs) {
    return;
  }
  mAcceptResumeMs = 0;
  // Kept for processListen, which passes it to the connections accepted from now on: they may have
  // sat in the backlog while the listener rested.
  mAcceptResumedMs = now;
  if (mPollGrp != nullptr && mPollItemHandle.isValid()) {
    mPollGrp->modPollItem(mPollItemHandle, FPEM_Read);
  }
}

void TcpBaseTransport::processAllWriteRequests() {
  while (std::unique_ptr<SendData> data = mTxFifo.getNext(0)) {
    const Connection* queuedOn = sendOne(std::move(data));
    if (queuedOn == nullptr) {
      continue;
    }
    // The flow key is kept rather than the pointer, because a later entry in the queue may remove
    // this connection; the lookup below then finds nothing and passes over it. Only neighbours are
    // merged: sends to flows A, A, B, A leave A, B, A.
    const FlowKey flow = queuedOn->who().getFlowKey();
    if (mFlowsToFlush.empty() || mFlowsToFlush.back() != flow) {
      mFlowsToFlush.push_back(flow);
    }
  }
  // Written now rather than when the poll reports the sockets writable:
  // that would cost two changes of the poll interest per send.
  for (const FlowKey flow : mFlowsToFlush) {
    Connection* connection = mConnectionManager.findConnection(flow);
    if (connection != nullptr && !connection->flushWrites()) {
      mConnectionManager.removeConnection(connection);
    }
  }
  mFlowsToFlush.clear();
}

// Returns the connection to flush, or null when there is none: the command closed something, or
// the send failed. A connection whose requestWrite fails is removed here, so its pointer must not
// reach the caller.
Connection* TcpBaseTransport::sendOne(std::unique_ptr<SendData> data) {
  if (data->command == SendData::CloseAllConnections) {
    closeAllConnections();
    return nullptr;
  }
  Connection* connection = mConnectionManager.findConnection(data->destination);
  if (data->command == SendData::CloseConnection) {
    if (connection != nullptr) {
      mConnectionManager.removeConnection(connection);
    }
    return nullptr;
  }
  if (data->command == SendData::KeepAlivePing) {
    return sendKeepAlivePing(connection, data->destination);
  }
  if (connection == nullptr) {
    if (data->destination.getOnlyUseExistingConnection()) {
      InfoLog(<< "No connection to " << data->destination << "; not opening one");
      fail(data->transactionId, TransportFailure::TransportNoExistConn);
      return nullptr;
    }
    TransportFailure::FailureReason reason = TransportFailure::None;
    int subCode = 0;
    connection = makeOutgoingConnection(data->destination, reason, subCode);
    if (connection == nullptr) {
      fail(data->transactionId, reason, subCode);
      return nullptr;
    }
  }
  if (!connection->requestWrite(std::move(data))) {
    mConnectionManager.removeConnection(connection);
    return nullptr;
  }
  return connection;
}

// A ping keeps an existing flow alive; opening a connection for it would
// create a flow nobody asked for.
Connection* TcpBaseTransport::sendKeepAlivePing(Connection* connection, const Tuple& destination) {
  if (connection == nullptr) {
    InfoLog(<< "No connection to " << destination << " for a keep-alive ping; not opening one");
    return nullptr;
  }
  if (!connection->sendKeepAlivePing()) {
    mConnectionManager.removeConnection(connection);
    return nullptr;
  }
  return connection;
}

Connection* TcpBaseTransport::addConnection(std::unique_ptr<Connection> connection) {
  Connection* added = mConnectionManager.addConnection(std::move(connection));
  // Done once the manager owns the connection. Its first deadline is scheduled right away, since
  // process might otherwise not be called in time to enforce it.
  added->setPollGrp(mPollGrp);
  uint64_t dueMs = 0;
  if (added->nextDeadline(mLimits, dueMs) != Connection::NoDeadline) {
    scheduleDeadline(dueMs);
  }
  return added;
}

Socket TcpBaseTransport::openOutgoingSocket(TransportFailure::FailureReason& failReason,
                                            int& failSubCode) {
  // After a first failure the manager may close one connection that has been idle for 30 seconds,
  // and the socket is tried once more; a second failure gives up.
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      return InternalTransport::socket(transport(), ipVersion());
    } catch (const Transport::Exception&) {
      failSubCode = getErrno();
    }
    if (attempt == 0) {
      InfoLog(<< "Failed to create a socket ");
      mConnectionManager.gc(kShortageGcAgeMs, 1);
    }
  }
  ErrLog(<< "Error in finding free filedescriptor to use. ");
  failReason = TransportFailure::TransportNoSocket;
  return INVALID_SOCKET;
}

bool TcpBaseTransport::bindOutgoing(Socket fd, bool randomPort, int& bindErrno) {
  Tuple local(getTuple());
  if (randomPort) {
    // Port 0 lets the kernel choose one; the interface address is kept either way.
    local.setPort(0);
  }
  if (::bind(fd, &local.getSockaddr(), local.length()) == 0) {
    return true;
  }
  bindErrno = getErrno();
  WarningLog(<< "Error in binding to source interface address. Err:" << bindErrno << " '"
             << strerror(bindErrno) << "'");
  return false;
}

// Opens, binds and connects a socket, closes it again on failure, and sets failReason and
// failSubCode when it returns null. A clash over the transport's own port leads to one more call
// with randomPort true; as the retries require it to be false, the recursion ends there.
Connection* TcpBaseTransport::makeOutgoingConnection(const Tuple& dest,
                                                     TransportFailure::FailureReason& failReason,
                                                     int& failSubCode, bool randomPort) {
  // A listening socket holds the transport's own port, which a connection
  // can then never bind: it takes a random port from the start.
  if (!randomPort && mFd != INVALID_SOCKET) {
    randomPort = true;
  } else if (!randomPort && getBindListenPortFirstOnly()) {
    // The first connection counts 0 and tries the transport's own port; the second counts 1 and
    // takes a random one.
    randomPort = mOutgoingConnectionCount++ > 0;
  }
  DebugLog(<< "makeOutgoingConnection:" << dest << (randomPort ? " rnd" : ""));
  const Socket fd = openOutgoingSocket(failReason, failSubCode);
  if (fd == INVALID_SOCKET) {
    return nullptr;
  }
  setReuseAddr(fd, false);
  setUserTimeout(fd);
  DebugLog(<< "Opening new connection to " << dest);

  int e = 0;
  if (!bindOutgoing(fd, randomPort, e)) {
    closeSocket(fd);
    // The transport's own port is taken (by its listening socket or by a
    // connection to the same peer): a random port still reaches the peer.
    if (!randomPort) {
      InfoLog(<< "Retry with random local port");
      return makeOutgoingConnection(dest, failReason, failSubCode, true);
    }
    failReason = TransportFailure::TransportNoExistConn;
    failSubCode = e;
    return nullptr;
  }
  // Must come before connect, which would otherwise block the serving thread until the peer
  // answers or the attempt times out.
  if (!makeSocketNonBlocking(fd)) {
    e = getErrno();
    closeSocket(fd);
    failReason = TransportFailure::TransportNoSocket;
    failSubCode = e;
    return nullptr;
  }
  if (connect(fd, &dest.getSockaddr(), dest.length()) != 0) {
    e = getErrno();
    // EINPROGRESS is the usual result on a non-blocking socket: the handshake goes on in the
    // background, and its outcome shows on the socket later.
    if (e != EINPROGRESS && e != EAGAIN) {
      InfoLog(<< "Error on TCP connect to " << dest << ", err=" << e << ": " << strerror(e));
      closeSocket(fd);
      failReason = TransportFailure::TransportBadConnect;
      failSubCode = e;
      // Linux reports a taken address pair as EADDRNOTAVAIL at connect.
      if (!randomPort && (e == EADDRINUSE || e == EADDRNOTAVAIL)) {
        InfoLog(<< "Retry with random local port");
        return makeOutgoingConnection(dest, failReason, failSubCode, true);
      }
      return nullptr;
    }
  }
  return addConnection(createConnection(dest, fd, false));
}

// TCP_USER_TIMEOUT bounds how long sent data may stay unacknowledged before the kernel drops the
// connection. A failure is merely logged, since the connection works without the option.
void TcpBaseTransport::setUserTimeout(Socket fd) {
  const unsigned timeoutMs = kUserTimeoutMs;
  if (setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &timeoutMs, sizeof(timeoutMs)) != 0) {
    const int e = getErrno();
    InfoLog(<< "Couldn't set sockoptions TCP_USER_TIMEOUT: " << e << " " << strerror(e));
  }
}

// Lets a port be bound while old connections from it linger in TIME_WAIT. init asks for the
// exception on failure; an outgoing socket goes on, as its bind may still succeed.
void TcpBaseTransport::setReuseAddr(Socket fd, bool throwOnError) {
  const int on = 1;
  if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) == 0) {
    return;
  }
  const int e = getErrno();
  InfoLog(<< "Couldn't set sockoptions SO_REUSEADDR: " << strerror(e));
  error(e);
  if (throwOnError) {
    throw Transport::Exception("Failed setsockopt", __FILE__, __LINE__);
  }
}

void TcpBaseTransport::gcIdleConnections() {
  const uint64_t now = Timer::getTimeMs();
  if (now < mNextGcMs) {
    return;
  }
  // Counted from now rather than from the time that was due, so a late pass is not followed by
  // several collections in a row.
  mNextGcMs = now + kGcIntervalMs;
  mConnectionManager.gc(ConnectionManager::kMinimumGcAgeMs);
}

}  // namespace resip
