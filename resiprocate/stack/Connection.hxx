#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>

#include <sys/uio.h>

#include "rutil/Data.hxx"
#include "rutil/FdPollGrp.hxx"
#include "rutil/Socket.hxx"
#include "stack/ConnectionLimits.hxx"
#include "stack/SendData.hxx"
#include "stack/SipStreamParser.hxx"
#include "stack/StreamBacklog.hxx"
#include "stack/Tuple.hxx"

namespace resip {

class TcpBaseTransport;

// One stream connection (flow) of a TCP-based transport: the socket, the
// bytes waiting to go out, and the framing of what comes in into whole SIP
// messages. Its ConnectionManager owns it; everything runs on the stack
// thread. Ending a connection (peer close, error, a missed deadline, idle
// clean-up, transport teardown) deletes it; its destructor fails what was
// still queued and tells the transaction users with a ConnectionTerminated
// notice. The transport's ConnectionLimits bound what it holds.
class Connection : public FdPollItemIf {
 public:
  // What a connection that does not get on runs out of first.
  enum Deadline { NoDeadline, HandshakeDeadline, MessageDeadline, IdleDeadline, SendStallDeadline };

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
  // Grows with every use of any connection: orders connections used in the
  // same millisecond.
  uint64_t useOrder() const { return mUseOrder; }
  bool hasDataToWrite() const { return !mOutstandingSends.empty(); }
  // Whether a keep-alive ping went either way on it (RFC 5626): a flow
  // somebody keeps, which idle clean-up leaves alone.
  bool carriesFlow() const { return mCarriesFlow; }
  bool isReadPaused() const { return mReadPaused; }
  size_t queuedBytes() const { return mQueuedBytes; }

  void setPollGrp(FdPollGrp* pollGrp);
  // Queues bytes, which flushWrites then sends: the poll is asked about the
  // socket only for what it does not take at once. False when the queue is
  // now past the transport's bound: the caller must close the connection
  // (the queued sends then fail).
  [[nodiscard]] bool requestWrite(std::unique_ptr<SendData> data);
  // Writes what is queued as far as the socket takes it now, and has the
  // poll report the socket writable while more waits. False when the
  // connection failed and must be closed.
  [[nodiscard]] bool flushWrites();
  // Queues a CRLFCRLF keep-alive ping (RFC 5626 section 4.4.1), as
  // requestWrite; the lone CRLF pong that answers it goes up as a
  // KeepAlivePong.
  [[nodiscard]] bool sendKeepAlivePing();
  // The first deadline of the connection under the limits, and when it
  // falls due (UINT64_MAX with NoDeadline).
  Deadline nextDeadline(const ConnectionLimits& limits, uint64_t& dueMs) const;
  // Reading stops while the stack's inbound queue is full and resumes on
  // the transport's word.
  void resumeReading();
  // The reason the queued sends fail with when the connection goes.
  void setFailureReason(int reason, int subCode);
  // Records why the connection fails unless a reason was recorded already.
  void noteFailure(int reason, int subCode);
  // Bytes that reached the kernel before ms (Timer::getTimeMs) count as
  // arrived at ms: they waited on a resting listener, not on the stack.
  void countWaitFrom(uint64_t ms) { mWaitCountsFromMs = ms; }

  // FdPollItemIf. May delete the connection.
  void processPollEvent(FdPollEventMask mask) override;

 protected:
  // The byte-level reads and writes; a TLS connection puts its session here.
  // They return the count, 0 at the end of the stream, or -1 with errno set
  // (EAGAIN: try later).
  virtual int read(char* buffer, int count);
  // Writes from count buffers in order, as far as the socket takes them
  // (count >= 1); the base gathers them into one system call.
  virtual int writeGathered(const iovec* parts, int count);
  // Whether the poll should report the socket writable.
  virtual bool wantsWriteEvents() const { return mConnecting || hasDataToWrite(); }
  // Whether a TLS handshake is still to be done.
  virtual bool isHandshaking() const { return false; }
  // Bytes already taken off the socket but not yet read (a TLS record).
  virtual bool hasBufferedReads() const { return false; }
  bool isConnecting() const { return mConnecting; }

 private:
  // False when the connection has ended and must be deleted. While the
  // stack's inbound queue is full reads stop, unless the poll reported a
  // hang-up on a paused connection (hangUp), which only a read can see.
  bool performReads(bool hangUp);
  bool performWrites();
  // The queued sends from the write offset on, as up to max parts.
  int gatherQueued(iovec* parts, int max) const;
  // Drops the bytes written from the front of the queue.
  void consumeWritten(size_t written);
  bool checkConnected();
  // Frames what was read into messages and hands them up, answers pings;
  // false when the stream broke its framing or the pongs overflow.
  bool processReadBytes(const char* bytes, int count);
  void noteIncompleteMessage();
  // Tells the backlog how much the socket still holds.
  void noteUnreadBytes(uint64_t nowMs);
  // A lone CRLF at a message boundary after our ping is its pong.
  bool isPong(const char* bytes, int count) const;
  [[nodiscard]] bool queueRawBytes(const Data& bytes);
  void noteUse();
  // Above half the send bound the peer's requests wait in its socket.
  bool sendsBackedUp() const;
  FdPollEventMask wantedPollMask() const;
  void updatePollInterest();

  static std::atomic<uint64_t> sUses;

  TcpBaseTransport& mTransport;
  Tuple mWho;
  Socket mFd;
  bool mIsServer;
  bool mConnecting;
  bool mPingOutstanding = false;
  bool mCarriesFlow = false;
  bool mReadPaused = false;
  // Its last event found the inbound queue full before it read anything:
  // its next event reads once even so.
  bool mMissedTurn = false;
  uint64_t mCreatedMs;
  uint64_t mLastUsedMs;
  uint64_t mUseOrder;
  uint64_t mMessageStartMs = 0;  // when an incomplete message began; 0: none
  // When the kernel received the newest bytes read (0: unknown, as over
  // TLS): the messages framed from them waited at least since then.
  uint64_t mReadArrivalMs = 0;
  uint64_t mWaitCountsFromMs = 0;
  // Corrects that stamp while the peer's sends wait on its side.
  StreamBacklog mBacklog;
  FdPollGrp* mPollGrp = nullptr;
  FdPollItemHandle mPollItemHandle;
  FdPollEventMask mPollMask = 0;

  std::deque<std::unique_ptr<SendData>> mOutstandingSends;
  size_t mQueuedBytes = 0;  // of every queued send
  // When the socket last took queued bytes, or the queue last began to
  // fill: the peer owes no progress from before.
  uint64_t mLastDrainMs;
  Data::size_type mWriteOffset = 0;  // bytes of the front send already written
  SipStreamParser mParser;
  int mFailureReason;
  int mFailureSubCode = 0;
};

}  // namespace resip
