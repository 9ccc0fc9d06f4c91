#pragma once

#include <cstdint>
#include <deque>
#include <unordered_map>

#include "rutil/Data.hxx"

namespace resip {

class SipMessage;

// Loop detection for requests without a To tag (RFC 3261 section 8.2.2.2):
// the same From tag, Call-ID and CSeq arriving in another transaction than
// the first one is a merged request, answered 482. Entries live as long as a
// transaction may (64 * T1); the table belongs to the dialog usage manager's
// thread.
class MergedRequestTable {
 public:
  // Records the request's transaction; true when the same request is already
  // known from another transaction.
  bool isMerged(const SipMessage& request);
  size_t size() const { return mTransactions.size(); }

 private:
  void expire(uint64_t nowMs);

  struct Entry {
    uint64_t addedMs;
    const Data* key;  // in mTransactions, whose nodes stay where they are
  };
  std::unordered_map<Data, Data> mTransactions;  // key -> transaction id
  std::deque<Entry> mByAge;
};

}  // namespace resip
