#pragma once

#include <memory>

#include "rutil/FdPollGrp.hxx"
#include "stack/ConnectionManager.hxx"
#include "stack/InternalTransport.hxx"
#include "stack/TransportFailure.hxx"

namespace resip {

// The common part of stream transports (TCP, TLS): the listening socket,
// accepting, opening outgoing connections from the transport's own port, and
// the connections themselves. Stack thread, except construction and init.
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
  void closeAllConnections() override;

  // FdPollItemIf: the listening socket.
  void processPollEvent(FdPollEventMask mask) override;
  // Accepts one connection: 1 accepted, 0 nothing to accept, -1 error.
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
  void sendOne(std::unique_ptr<SendData> data);
  void sendKeepAlivePing(Connection* connection, const Tuple& destination);
  Connection* addConnection(std::unique_ptr<Connection> connection);
  Socket openOutgoingSocket(TransportFailure::FailureReason& failReason, int& failSubCode);
  bool bindOutgoing(Socket fd, bool randomPort, int& bindErrno);
  void gcIdleConnections();

  int mOutgoingConnectionCount = 0;
  uint64_t mNextGcMs = 0;
  ConnectionManager mConnectionManager;
};

}  // namespace resip
