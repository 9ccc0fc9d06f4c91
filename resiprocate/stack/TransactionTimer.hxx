#pragma once

#include <atomic>
#include <cstdint>
#include <iosfwd>

#include "rutil/Data.hxx"

namespace resip {

// One timer of a transaction (RFC 3261 section 17, RFC 6026 for L and M,
// and TimerTu, which bounds a server transaction its TU leaves unanswered):
// which transaction, which timer, and the interval it was armed with (timers
// that back off double it).
class TransactionTimer {
 public:
  enum Type {
    TimerA,       // INVITE client retransmit
    TimerB,       // INVITE client time-out
    TimerD,       // INVITE client wait for response retransmits
    TimerE1,      // non-INVITE client retransmit while Trying
    TimerE2,      // non-INVITE client retransmit while Proceeding
    TimerF,       // non-INVITE client time-out
    TimerG,       // INVITE server final response retransmit
    TimerH,       // INVITE server wait for ACK
    TimerI,       // INVITE server wait for ACK retransmits
    TimerJ,       // non-INVITE server wait for request retransmits
    TimerK,       // non-INVITE client wait for response retransmits
    TimerL,       // INVITE server Accepted state
    TimerM,       // INVITE client Accepted state
    TimerTrying,  // INVITE server: 100 Trying unless the TU answered by then
    TimerTu       // server without a final response: its transaction user is overdue
  };

  // Protocol constants in milliseconds (tests use a small T1). Every stack
  // thread reads them, so a change from another thread is atomic; a change
  // applies to timers armed after it.
  static std::atomic<uint32_t> T1;
  static std::atomic<uint32_t> T2;
  static std::atomic<uint32_t> T4;
  static std::atomic<uint32_t> TD;  // Timer D floor on unreliable transports

  TransactionTimer(const Data& transactionId, Type type, uint32_t durationMs)
      : mTransactionId(transactionId), mType(type), mDurationMs(durationMs) {}

  const Data& getTransactionId() const { return mTransactionId; }
  Type getType() const { return mType; }
  uint32_t getDuration() const { return mDurationMs; }

  static const char* toText(Type type);
  // Timers of client transactions (A, B, D, E, F, K, M).
  static bool isClientTimer(Type type);

 private:
  Data mTransactionId;
  Type mType;
  uint32_t mDurationMs;
};

std::ostream& operator<<(std::ostream& os, const TransactionTimer& timer);

}  // namespace resip
