#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "rutil/FdPollGrp.hxx"
#include "stack/InternalTransport.hxx"

namespace resip {

// SIP over UDP: one socket, one datagram per message. Stack thread, except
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

  // One receive: the datagram's length, with its source in sender; 0 when
  // nothing was received (would block, or an error that was counted).
  int processRxRecv(std::vector<char>& buffer, Tuple& sender);

 protected:
  // The receive system call; tests replace it to produce socket faults. It
  // notes the datagram's arrival time where the socket reports it.
  virtual int receiveFrom(char* buffer, int length, Tuple& sender);

 private:
  void processRxAll();
  void processTxAll();
  // False when the socket would block; the datagram then stays queued.
  bool processTxOne(const SendData& data);
  void setWriteInterest(bool wanted);
  void countRxError(int e);
  void resetRxErrors();

  std::unique_ptr<SendData> mSendingNow;  // waits for a writable socket
  bool mWriteInterest = false;
  std::vector<char> mRxBuffer;
  uint64_t mRxArrivalMs = 0;  // the last datagram's arrival (0: unknown)

  // Consecutive identical receive errors: a socket that keeps failing the
  // same way is reported once per run as corrupted.
  int mLastRxErrno = 0;
  int mRxErrRepeatCount = 0;
  uint64_t mLastRepeatLogMs = 0;
  bool mFlowCorruptedRaised = false;
};

}  // namespace resip
