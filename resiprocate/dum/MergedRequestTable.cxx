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
  Data key = keyOf(request);
  const Data& transaction = request.getTransactionId();
  const auto found = mTransactions.find(key);
  if (found != mTransactions.end()) {
    return found->second != transaction;
  }
  mTransactions.emplace(key, transaction);
  mByAge.push_back(Entry{now, std::move(key)});
  return false;
}

void MergedRequestTable::expire(uint64_t nowMs) {
  while (!mByAge.empty() && nowMs - mByAge.front().addedMs >= kLifetimeMs) {
    mTransactions.erase(mByAge.front().key);
    mByAge.pop_front();
  }
}

}  // namespace resip
