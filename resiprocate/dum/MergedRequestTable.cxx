#include "dum/MergedRequestTable.hxx"

#include "rutil/Timer.hxx"
#include "stack/SipMessage.hxx"

namespace resip {

namespace {

constexpr uint64_t kLifetimeMs = 32000;

Data keyOf(const SipMessage& request) {
  Data key = request.header(h_CallId).value();
  key += ' ';
  key += tagOf(request.header(h_From));
  key += ' ';
  key.appendDecimal(request.header(h_CSeq).sequence());
  key += ' ';
  key += request.methodStr();
  return key;
}

}  // namespace

bool MergedRequestTable::isMerged(const SipMessage& request) {
  const uint64_t now = Timer::getTimeMs();
  expire(now);
  const Data& transaction = request.getTransactionId();
  const auto [entry, added] = mTransactions.try_emplace(keyOf(request));
  if (!added) {
    return entry->second != transaction;
  }
  entry->second = transaction;
  mByAge.push_back(Entry{now, &entry->first});
  return false;
}

void MergedRequestTable::expire(uint64_t nowMs) {
  while (!mByAge.empty() && nowMs - mByAge.front().addedMs >= kLifetimeMs) {
    mTransactions.erase(mTransactions.find(*mByAge.front().key));
    mByAge.pop_front();
  }
}

}  // namespace resip
