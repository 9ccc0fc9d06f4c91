#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>

#include "rutil/AsyncProcessHandler.hxx"
#include "rutil/BaseException.hxx"
#include "rutil/Data.hxx"
#include "rutil/Fifo.hxx"
#include "stack/SendData.hxx"
#include "stack/TransactionMessage.hxx"
#include "stack/TransportFailure.hxx"
#include "stack/Tuple.hxx"
#include "velto/vlto_rtc/thread_checker.h"

namespace resip {

class FdPollGrp;
class OverloadGate;
class SipMessage;

// Transport flags, given when a transport is made.
// A stream transport opens no listening socket; its port then only serves as
// the local port of its outgoing connections.
constexpr unsigned RESIP_TRANSPORT_FLAG_NOBIND = 1u << 0;
// The transport runs on a thread of its own (a TransportThread) rather than
// on the stack thread: its sockets, its sends, and the framing, parsing and
// checking of what it receives, so that the stack thread keeps only the
// transactions.
constexpr unsigned RESIP_TRANSPORT_FLAG_OWNTHREAD = 1u << 1;

// One local transport address (interface, port, protocol) and what it sends
// and receives there. A transport is made anywhere and then served by one
// thread, which alone sends and receives: the stack thread, or with
// RESIP_TRANSPORT_FLAG_OWNTHREAD a thread of its own, to which the stack
// thread hands its sends through the send queue. The stack thread deletes
// it. What a transport receives (messages and notices) goes up to the
// transaction layer through the state-machine queue given at construction.
class Transport {
 public:
  class Exception : public BaseException {
   public:
    Exception(const Data& msg, const Data& file, int line) : BaseException(msg, file, line) {}
    const char* name() const noexcept override { return "Transport::Exception"; }
  };

  // rxFifo is not owned and must outlive the transport. An empty
  // interfaceName binds every address of the IP version.
  Transport(Fifo<TransactionMessage>& rxFifo, int portNum, IpVersion version,
            const Data& interfaceName, const Data& tlsDomain, unsigned transportFlags);
  virtual ~Transport();
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  virtual TransportType transport() const = 0;
  virtual bool isReliable() const = 0;
  virtual bool isDatagram() const = 0;

  // Queues bytes (or a command) for the destination; sent by process or when
  // the socket is writable. Stack thread, or the serving thread.
  virtual void send(std::unique_ptr<SendData> data) = 0;
  // What wakes the transport's own thread when a send is queued (not
  // owned; null: none). Set before that thread starts and after it ends.
  virtual void setSendInterruptor(AsyncProcessHandler* interruptor) = 0;
  // Registers the transport's descriptors; null unregisters them. The group
  // is not owned and must outlive the registration.
  virtual void setPollGrp(FdPollGrp* pollGrp) = 0;
  // One pass of the transport's own work (queued sends, clean-up), then hands
  // what was received up to the transaction layer.
  virtual void process() = 0;
  virtual bool hasDataToSend() const = 0;
  // Milliseconds until process has work of its own (a deadline); the base
  // has none.
  virtual uint32_t getTimeTillNextProcessMS() const { return UINT32_MAX; }
  // Socket receive buffer size; the base ignores it.
  virtual void setRcvBufLen(int buflen);
  // Closes every connection of the transport, each with its
  // ConnectionTerminated notice; a listening socket stays. The base has no
  // connections. Serving thread.
  virtual void closeAllConnections();
  virtual void shutdown() { mShuttingDown = true; }
  bool isShuttingDown() const { return mShuttingDown; }
  bool hasOwnThread() const { return (mTransportFlags & RESIP_TRANSPORT_FLAG_OWNTHREAD) != 0; }

  // The bound address; port and type are the transport's own.
  const Tuple& getTuple() const { return mTuple; }
  int port() const { return mTuple.getPort(); }
  IpVersion ipVersion() const { return mTuple.ipVersion(); }
  const Data& interfaceName() const { return mInterfaceName; }
  const Data& tlsDomain() const { return mTlsDomain; }
  unsigned getTransportFlags() const { return mTransportFlags; }
  TransportKey getKey() const { return mTuple.getTransportKey(); }
  void setKey(TransportKey key) { mTuple.setTransportKey(key); }
  // When set, only the first outgoing connection binds the transport's port.
  bool getBindListenPortFirstOnly() const { return mBindListenPortFirstOnly; }
  void setBindListenPortFirstOnly(bool firstOnly) { mBindListenPortFirstOnly = firstOnly; }

  // Logs a socket error number in the transport error log.
  static void error(int e);

  // Notices towards the transaction layer. They collect in a buffer that is
  // handed on when it is full or at the end of process (flushStateMacFifo).
  void fail(const Data& transactionId, TransportFailure::FailureReason reason, int subCode = 0);
  void flowTerminated(const Tuple& flow);
  void keepAlivePong(const Tuple& flow);
  void raiseFlowCorrupted();
  // The bytes of one message off the wire (a datagram, or one message
  // framed from a stream) from source (flow and transport keys set). A
  // message that passes ReceivedMessageCheck goes up; a request that fails
  // it is answered from here, without a transaction; the rest is dropped.
  // arrivalMs: when the bytes reached this host (Timer::getTimeMs; 0: now).
  void receive(const Data& bytes, const Tuple& source, uint64_t arrivalMs = 0);
  void pushRxMsgUp(std::unique_ptr<TransactionMessage> msg);
  // The gate that receive screens bytes with before parsing them (not
  // owned, outlives the transport; null: none). Set before the serving
  // thread runs. A stream transport with a thread of its own screens by the
  // gate's latest verdict; a datagram one has none, since only the stack
  // thread can tell a retransmission, and what it receives is judged there.
  void setOverloadGate(OverloadGate* gate) { mOverloadGate = gate; }
  // A read found one of the transport's sockets empty (tells the gate of a
  // transport the stack thread serves that no queue stands).
  void noteDrained();
  // A datagram socket about to be read holds bytes of capacity (tells the
  // gate how close the socket is to dropping what arrives).
  void noteSocketFill(uint64_t bytes, uint64_t capacity);
  void flushStateMacFifo();
  // Messages received and not yet taken by the transaction layer.
  size_t inboundQueueSize() const { return mStateMachineFifo.size() + mRxBuffer.size(); }

  // Adds received and rport to a request's top Via; false (message to be
  // dropped) when the request has no usable Via.
  static bool stampReceived(SipMessage& msg, const Tuple& source);

 protected:
  void setTuplePort(int port) { mTuple.setPort(port); }
  // The serving thread: a transport is made anywhere and handed to it, and
  // its first pass there binds this.
  vlto_rtc::ThreadChecker mServingThread;
  Tuple& mutableTuple() { return mTuple; }

 private:
  static constexpr size_t kRxBufferLimit = 16;

  void answer(const SipMessage& request, int statusCode, const Data& reason, const Tuple& source);
  // True when the gate took the bytes: answered them or dropped them.
  bool screenedOut(const Data& bytes, const Tuple& source, uint64_t arrivalMs);

  Tuple mTuple;
  Data mInterfaceName;
  Data mTlsDomain;
  unsigned mTransportFlags;
  bool mBindListenPortFirstOnly = false;
  std::atomic<bool> mShuttingDown{false};
  Fifo<TransactionMessage>& mStateMachineFifo;
  OverloadGate* mOverloadGate = nullptr;
  Fifo<TransactionMessage>::Messages mRxBuffer;
};

}  // namespace resip
