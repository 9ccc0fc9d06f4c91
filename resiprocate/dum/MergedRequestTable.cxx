#include "dum/MergedRequestTable.hxx"

#include "rutil/Timer.hxx"
#include "stack/SipMessage.hxx"

namespace resip {

namespace {

constexpr uint64_t kLifetimeMs = 32000;

// Room for the separators, the CSeq number and the method name as well.
constexpr Data::size_type kKeyExtraRoom = 48;

Data keyOf(const SipMessage& request) {
  const Data& callId = request.header(h_CallId).value();
  const Data& tag = tagOf(request.header(h_From));
  // Made in one allocation: one key is made for every request.
  Data key(callId.size() + tag.size() + kKeyExtraRoom, true);
  key += callId;
  key += ' ';
  key += tag;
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
