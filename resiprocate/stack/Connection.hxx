#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "rutil/Data.hxx"
#include "rutil/FdPollGrp.hxx"
#include "rutil/Socket.hxx"
#include "stack/SendData.hxx"
#include "stack/SipStreamParser.hxx"
#include "stack/Tuple.hxx"

namespace resip {

class TcpBaseTransport;

// One stream connection (flow) of a TCP-based transport: the socket, the
// bytes waiting to go out, and the framing of what comes in into whole SIP
// messages. Its ConnectionManager owns it; everything runs on the stack
// thread. Ending a connection (peer close, error, idle clean-up, transport
// teardown) deletes it; its destructor fails what was still queued and tells
// the transaction users with a ConnectionTerminated notice.
class Connection : public FdPollItemIf {
 public:
  // transport is not owned and outlives the connection. who carries the
  // peer's address, type and transport key; its flow key becomes fd.
  // A client connection (isServer false) may still be connecting.
  Connection(TcpBaseTransport& transport, const Tuple& who, Socket fd, bool isServer);
  ~Connection() override;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  Socket getSocket() const { return mFd; }
  const Tuple& who() const { return mWho; }
  bool isServer() const { return mIsServer; }
  uint64_t whenLastUsed() const { return mLastUsedMs; }
  bool hasDataToWrite() const { return !mOutstandingSends.empty(); }

  void setPollGrp(FdPollGrp* pollGrp);
  // Queues bytes; they go out as soon as the socket takes them.
  void requestWrite(std::unique_ptr<SendData> data);
  // Sends a CRLFCRLF keep-alive ping (RFC 5626 section 4.4.1); the lone CRLF
  // pong that answers it goes up as a KeepAlivePong.
  void sendKeepAlivePing();
  // The reason the queued sends fail with when the connection goes.
  void setFailureReason(int reason, int subCode);

  // FdPollItemIf. May delete the connection.
  void processPollEvent(FdPollEventMask mask) override;

 protected:
  // The byte-level reads and writes; a TLS connection puts its session here.
  // They return the count, 0 at the end of the stream, or -1 with errno set
  // (EAGAIN: try later).
  virtual int read(char* buffer, int count);
  virtual int write(const char* buffer, int count);
  // Whether the poll should report the socket writable.
  virtual bool wantsWriteEvents() const { return mConnecting || hasDataToWrite(); }
  // Bytes already taken off the socket but not yet read (a TLS record).
  virtual bool hasBufferedReads() const { return false; }
  bool isConnecting() const { return mConnecting; }
  // Records why the connection fails unless a reason was recorded already.
  void noteFailure(int reason, int subCode);

 private:
  // False when the connection has ended and must be deleted.
  bool performReads();
  bool performWrites();
  bool checkConnected();
  // Frames what was read into messages and hands them up, answers pings;
  // false when the stream broke its framing.
  bool processReadBytes(const char* bytes, int count);
  // A lone CRLF at a message boundary after our ping is its pong.
  bool isPong(const char* bytes, int count) const;
  void queueRawBytes(const Data& bytes);
  void updatePollInterest();

  TcpBaseTransport& mTransport;
  Tuple mWho;
  Socket mFd;
  bool mIsServer;
  bool mConnecting;
  bool mPingOutstanding = false;
  uint64_t mLastUsedMs;
  FdPollGrp* mPollGrp = nullptr;
  FdPollItemHandle mPollItemHandle;
  bool mWriteInterest = false;

  std::deque<std::unique_ptr<SendData>> mOutstandingSends;
  Data::size_type mWriteOffset = 0;  // bytes of the front send already written
  SipStreamParser mParser;
  int mFailureReason;
  int mFailureSubCode = 0;
};

}  // namespace resip
