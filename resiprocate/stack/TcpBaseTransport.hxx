#pragma once

#include <memory>
#include <vector>

#include "rutil/FdPollGrp.hxx"
#include "stack/ConnectionLimits.hxx"
#include "stack/ConnectionManager.hxx"
#include "stack/InternalTransport.hxx"
#include "stack/TransportFailure.hxx"

namespace resip {

// The common part of stream transports (TCP, TLS): the listening socket,
// accepting, opening outgoing connections from the transport's own port, and
// the connections themselves, held to the transport's ConnectionLimits.
// Stack thread, except construction, init and setConnectionLimits (before
// the transport is handed to the stack thread).
class TcpBaseTransport : public InternalTransport, public FdPollItemIf {
 public:
  // Outgoing connections give up after this long without acknowledgement of
  // sent data (TCP_USER_TIMEOUT), instead of the kernel's many minutes.
  static constexpr unsigned kUserTimeoutMs = 15000;
  static constexpr int kListenBacklog = 64;

  TcpBaseTransport(Fifo<TransactionMessage>& rxFifo, int portNum, IpVersion version,
                   const Data& interfaceName, const Data& tlsDomain, unsigned transportFlags);
  // Throws away what is still queued (its transactions fail with
  // TransportShutdown) and ends every connection.
  ~TcpBaseTransport() override;

  bool isReliable() const override { return true; }
  bool isDatagram() const override { return false; }

  void setPollGrp(FdPollGrp* pollGrp) override;
  void process() override;
  uint32_t getTimeTillNextProcessMS() const override;
  void closeAllConnections() override;

  void setConnectionLimits(const ConnectionLimits& limits) { mLimits = limits; }
  const ConnectionLimits& connectionLimits() const { return mLimits; }
  // Whether the stack's inbound queue is at the bound: connections stop
  // reading (and say so through noteReadPaused) until process sees it below.
  bool isInboundQueueFull() const { return inboundQueueSize() >= mLimits.maxInboundQueue; }
  // Whether it is half full: each connection then reads once an event, and
  // one that found it full last time reads even when it is full (one read
  // past the bound), so that streams share the room the stack makes instead
  // of the first one the poll reports taking it all.
  bool isInboundQueueBusy() const { return 2 * inboundQueueSize() >= mLimits.maxInboundQueue; }
  void noteReadPaused() { mReadsPaused = true; }
  // A connection's deadline that may come before the next one known.
  void scheduleDeadline(uint64_t dueMs);

  // FdPollItemIf: the listening socket.
  void processPollEvent(FdPollEventMask mask) override;
  // Accepts one connection: 1 accepted (or a descriptor freed to accept
  // one), 0 nothing to accept, -1 error.
  int processListen();

  // Opens a connection to dest. Bound to the transport's own address and
  // port, or to a random port in random-port mode (and for every connection
  // of a transport that listens, or after the first while
  // bindListenPortFirstOnly is set). A bind or connect
  // that fails because the address pair is taken is retried once from a
  // random port. Null after writing failReason and failSubCode.
  Connection* makeOutgoingConnection(const Tuple& dest, TransportFailure::FailureReason& failReason,
                                     int& failSubCode, bool randomPort = false);

  static void setUserTimeout(Socket fd);
  // Throws Transport::Exception "Failed setsockopt" on error when
  // throwOnError is set; otherwise only logs.
  static void setReuseAddr(Socket fd, bool throwOnError);

  ConnectionManager& getConnectionManager() { return mConnectionManager; }

 protected:
  // Opens the listening socket unless the transport was made not to bind.
  // Called by the concrete transport's constructor; throws
  // Transport::Exception when the port cannot be used.
  void init();
  // The concrete connection type for a socket.
  virtual std::unique_ptr<Connection> createConnection(const Tuple& who, Socket fd,
                                                       bool server) = 0;

 private:
  void processAllWriteRequests();
  // Queues data on its connection: the connection, or null when nothing was
  // queued.
  Connection* sendOne(std::unique_ptr<SendData> data);
  // Queues a ping on the connection: the connection, or null as sendOne.
  Connection* sendKeepAlivePing(Connection* connection, const Tuple& destination);
  Connection* addConnection(std::unique_ptr<Connection> connection);
  // Closes a connection that the transport gives up on; its queued sends
  // fail with the error number.
  void closeConnection(Connection* connection, int error);
  void resumePausedReads();
  void enforceDeadlines(uint64_t now);
  // False when the bound of accepted connections leaves no room for one
  // more: every accepted connection carries a flow.
  bool makeRoomForAccepted();
  bool connectionWaiting() const;
  int onDescriptorShortage(uint64_t now);
  void pauseAccepting(uint64_t now);
  void resumeAccepting(uint64_t now);
  Socket openOutgoingSocket(TransportFailure::FailureReason& failReason, int& failSubCode);
  bool bindOutgoing(Socket fd, bool randomPort, int& bindErrno);
  void gcIdleConnections();

  int mOutgoingConnectionCount = 0;
  uint64_t mNextGcMs = 0;
  ConnectionLimits mLimits;
  bool mReadsPaused = false;  // some connection stopped reading
  uint64_t mNextDeadlineMs = UINT64_MAX;
  bool mAtAcceptLimit = false;     // logged until the count drops
  bool mOutOfDescriptors = false;  // logged until an accept needs no room
  bool mFreedDescriptor = false;   // the last accept took an evicted one's
  uint64_t mAcceptResumeMs = 0;    // 0: the listener is polled
  uint64_t mAcceptResumedMs = 0;   // when the listener last ended a rest
  ConnectionManager mConnectionManager;
  // Flows that got sends in this pass, written once all are queued so that
  // a pass's sends to one peer share a system call.
  std::vector<FlowKey> mFlowsToFlush;
};

}  // namespace resip
