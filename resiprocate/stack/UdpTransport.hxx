#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "rutil/FdPollGrp.hxx"
#include "stack/InternalTransport.hxx"

namespace resip {

// SIP over UDP: one socket, one datagram per message. Datagrams are read
// and sent in batches of up to kBatch per system call: under load most of
// the cost of a message was the call itself. Stack thread, except
// construction (binds the socket on the thread that adds the transport).
class UdpTransport : public InternalTransport, public FdPollItemIf {
 public:
  // Throws Transport::Exception when no port can be bound.
  UdpTransport(Fifo<TransactionMessage>& rxFifo, int portNum, IpVersion version,
               const Data& interfaceName, unsigned transportFlags = 0);
  ~UdpTransport() override;

  TransportType transport() const override { return UDP; }
  bool isReliable() const override { return false; }
  bool isDatagram() const override { return true; }

  void setPollGrp(FdPollGrp* pollGrp) override;
  void process() override;
  void setRcvBufLen(int buflen) override;

  // FdPollItemIf
  void processPollEvent(FdPollEventMask mask) override;

 protected:
  // Datagrams a receive or a send system call takes at most.
  static constexpr int kBatch = 16;

  // One datagram of a receive: where its bytes go, and what came with them.
  struct Datagram {
    char* buffer = nullptr;
    int capacity = 0;
    int length = 0;
    Tuple sender;
    uint64_t arrivalMs = 0;  // 0: unknown
  };
  // The receive system call, for up to count datagrams (1 to kBatch): how
  // many arrived, or -1 with errno set (EAGAIN: none waited). A batch that
  // comes back short found the socket empty. Tests replace it to produce
  // socket faults.
  virtual int receiveBatch(Datagram* datagrams, int count);

 private:
  void processRxAll();
  // One receive of up to count datagrams into mRxBatch: how many arrived;
  // 0 when none did (would block, or an error that was counted).
  int receiveOnce(int count);
  // Tells the overload gate how much of the receive buffer the datagrams
  // still waiting take, as the kernel counts it against its limit: a
  // system call, made only after a batch that may have left more behind.
  void noteReceiveBufferFill();
  void handOver(const Datagram& datagram);
  void processTxAll();
  // One send of what mTxBatch holds, which drops what went out (or failed
  // for good). False when the socket would block.
  bool sendBatch();
  void setWriteInterest(bool wanted);
  void countRxError(int e);
  void resetRxErrors();

  // Taken off the send queue, in order; waits there while the socket is
  // full.
  std::deque<std::unique_ptr<SendData>> mTxBatch;
  bool mWriteInterest = false;
  // kBatch datagrams of the largest size; left uninitialised, so that only
  // the pages datagrams fill take memory.
  std::unique_ptr<char[]> mRxBuffers;
  Datagram mRxBatch[kBatch];

  // Consecutive identical receive errors: a socket that keeps failing the
  // same way is reported once per run as corrupted.
  int mLastRxErrno = 0;
  int mRxErrRepeatCount = 0;
  uint64_t mLastRepeatLogMs = 0;
  bool mFlowCorruptedRaised = false;
};

}  // namespace resip
