#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <memory>

#include "rutil/FdPollGrp.hxx"
#include "rutil/Fifo.hxx"
#include "rutil/Socket.hxx"
#include "stack/Transport.hxx"

namespace resip {

// A transport over one socket of its own (the UDP socket or the listening
// socket), with a queue of sends. Its serving thread, except construction and
// bind (on the thread that adds the transport), send (the stack thread) and
// the static helpers (any thread).
class InternalTransport : public Transport {
 public:
  InternalTransport(Fifo<TransactionMessage>& rxFifo, int portNum, IpVersion version,
                    const Data& interfaceName, const Data& tlsDomain, unsigned transportFlags);
  ~InternalTransport() override;

  // A new socket of the type and IP version; throws Transport::Exception
  // when the system gives none.
  static Socket socket(TransportType type, IpVersion ipVer);
  // Asks the kernel to stamp what fd receives with its arrival time: how
  // long requests wait in the socket is what tells the transaction layer
  // that the stack is overloaded.
  static void stampArrivals(Socket fd);
  // When the kernel received what the recvmsg of header read (for a stream,
  // its newest bytes), on the clock of Timer::getTimeMs; now when header
  // carries no stamp.
  static uint64_t arrivalMs(msghdr& header);

  // Moves port to the first of port..port+4 that a test stream socket can
  // bind (port+5, untried, when all five are in use). Any other bind error
  // leaves port unchanged. Nothing stays bound; never throws.
  static void tryBindPort(int& port, IpVersion ipVer, const Data& interfaceName);

  void send(std::unique_ptr<SendData> data) override;
  void setSendInterruptor(AsyncProcessHandler* interruptor) override {
    mTxFifo.setInterruptor(interruptor);
  }
  bool hasDataToSend() const override { return mTxFifo.messageAvailable(); }

  Socket getSocketDescriptor() const { return mFd; }

 protected:
  // Binds mFd to the transport's address; a port in use moves the transport
  // to the next port until one binds. Reads back a port of 0, makes the
  // socket non-blocking. Throws Transport::Exception on other errors.
  void bind();

  Socket mFd = INVALID_SOCKET;
  Fifo<SendData> mTxFifo;
  FdPollGrp* mPollGrp = nullptr;
  FdPollItemHandle mPollItemHandle;
};

}  // namespace resip
