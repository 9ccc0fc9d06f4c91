#include "stack/OverloadGate.hxx"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "rutil/Logger.hxx"
#include "rutil/Timer.hxx"
#include "stack/Helper.hxx"
#include "stack/RequestPreParse.hxx"
#include "stack/TransactionTimer.hxx"
#include "stack/TuSelector.hxx"

namespace resip {

namespace {

// How long a peer turned away is asked to wait.
constexpr std::string_view kRetryAfter = "Retry-After: 1\r\n";

std::string_view view(const Data& text) {
  return std::string_view(text.data(), text.size());
}

bool startsWith(const Data& bytes, std::string_view prefix) {
  return view(bytes).substr(0, prefix.size()) == prefix;
}

// Only an ACK can be the ACK of a refusal; other bytes skip the pre-parse
// once the load is gone.
bool startsWithAck(const Data& bytes) {
  return startsWith(bytes, "ACK ");
}

// A Data over text's bytes, without a copy.
Data shared(std::string_view text) {
  return Data(Data::Share, text.data(), static_cast<Data::size_type>(text.size()));
}

}  // namespace

bool StandingQueue::note(uint64_t nowMs, uint64_t waitedMs, uint64_t targetMs,
                         uint64_t standingMs) {
  const bool foundEmpty = nowMs - std::min(waitedMs, nowMs) > mLastNoteMs;
  mLastNoteMs = nowMs;
  if (waitedMs <= targetMs) {
    mAbove = false;
    return false;
  }
  if (!mAbove || foundEmpty) {
    mAbove = true;
    mStanding = false;
    startSpan(nowMs, waitedMs);
  }
  if (!mStanding && nowMs - mSpanStartMs >= standingMs) {
    // A wait that shrank over the span is a backlog the stack works off
    // with time to spare (after a stall, or while its threads shared one
    // core): no load beyond what it does. The next span is judged anew.
    mStanding = waitedMs >= mSpanStartWaitMs;
    startSpan(nowMs, waitedMs);
  }
  return mStanding;
}

void StandingQueue::startSpan(uint64_t nowMs, uint64_t waitedMs) {
  mSpanStartMs = nowMs;
  mSpanStartWaitMs = waitedMs;
}

OverloadGate::OverloadGate(const ServerTransactions& servers, const TuSelector& tus)
    : mServers(servers), mTus(tus), mTagPrefix(Helper::computeTag(4) + "-") {}

bool OverloadGate::isOverloaded(uint64_t arrivalMs) {
  return isOverloadedAt(Timer::getTimeMs(), arrivalMs, mTus.backlogWaitMs());
}

bool OverloadGate::isOverloadedAt(uint64_t now, uint64_t arrivalMs, uint64_t tuWait) {
  const uint32_t limit = mMaxQueueTimeMs;
  const uint64_t waited = arrivalMs != 0 && arrivalMs < now ? now - arrivalMs : 0;
  const uint64_t longest = std::max({waited, mQueueWaitMs, tuWait});
  const bool standing = mStandingQueue.note(now, longest, limit / kStandingTargetDivisor,
                                            limit / kStandingSpanDivisor);
  const bool overloaded = limit != 0 && (longest > limit || standing || mSocketNearlyFull);
  if (overloaded != mOverloaded) {
    mOverloaded = overloaded;
    mOverloadedNow.store(overloaded, std::memory_order_relaxed);
  }
  if (overloaded) {
    mLastOverloadedMs = now;
    if (!mLoggedOverloaded) {
      mLoggedOverloaded = true;
      logOverload(longest, waited, tuWait, standing);
    }
  } else if (mLoggedOverloaded && now - mLastOverloadedMs >= kCalmBeforeLogMs) {
    mLoggedOverloaded = false;
    WarningLog(<< "No longer overloaded");
  }
  return overloaded;
}

void OverloadGate::logOverload(uint64_t longest, uint64_t waited, uint64_t tuWait,
                               bool standing) const {
  WarningLog(<< "Overloaded: work waited " << longest << " ms (socket " << waited
             << ", stack queue " << mQueueWaitMs << ", transaction user " << tuWait
             << (standing ? ", standing" : "")
             << (mSocketNearlyFull ? ", socket buffer nearly full" : "")
             << "); new requests are answered 503 until the queue drains");
}

OverloadGate::Verdict OverloadGate::screen(const Data& bytes, uint64_t arrivalMs,
                                           RequestPreParse& request) {
  return judge(isOverloaded(arrivalMs), bytes, request,
               [this](const Data& branch) { return mServers.count(branch) != 0; });
}

OverloadGate::Verdict OverloadGate::screenReliable(const Data& bytes, RequestPreParse& request) {
  return judge(isOverloadedNow(), bytes, request, [](const Data&) { return false; });
}

template <class IsRetransmission>
OverloadGate::Verdict OverloadGate::judge(bool overloaded, const Data& bytes,
                                          RequestPreParse& request,
                                          IsRetransmission isRetransmission) {
  const uint64_t now = Timer::getTimeMs();
  if (!overloaded && (now >= mAbsorbAcksUntilMs || !startsWithAck(bytes))) {
    return Admit;  // the common case costs no pre-parse
  }
  if (!mayBeScreenedOut(bytes)) {
    return Admit;
  }
  if (!request.read(view(bytes))) {
    return Admit;
  }
  if (request.method() == ACK) {
    return request.hasToTag() && isOwnRefusalTag(request.toTag()) ? Absorb : Admit;
  }
  if (!overloaded || request.hasToTag() || request.method() == CANCEL ||
      !request.hasMagicCookie()) {
    return Admit;
  }
  if (isRetransmission(shared(request.branch()))) {
    return Admit;  // its transaction answers it
  }
  mAbsorbAcksUntilMs = now + 64 * uint64_t{TransactionTimer::T1};
  return Refuse;
}

Data OverloadGate::refusal(const RequestPreParse& request, const Tuple& source) const {
  char tag[64];
  std::memcpy(tag, mTagPrefix.data(), mTagPrefix.size());
  const char* end =
      std::to_chars(tag + mTagPrefix.size(), tag + sizeof(tag), shared(request.branch()).hash(), 16)
          .ptr;
  return request.makeResponse(503, "Service Unavailable", source,
                              std::string_view(tag, static_cast<size_t>(end - tag)), kRetryAfter);
}

// Under load half of what arrives is the rest of calls under way: their
// ACKs, BYEs and responses go on without a pre-parse. A BYE out of a dialog
// is still refused, by the transaction layer.
bool OverloadGate::mayBeScreenedOut(const Data& bytes) const {
  if (startsWithAck(bytes)) {
    return view(bytes).find(view(mTagPrefix)) != std::string_view::npos;
  }
  return !startsWith(bytes, "SIP/") && !startsWith(bytes, "BYE ") && !startsWith(bytes, "CANCEL ");
}

bool OverloadGate::isOwnRefusalTag(std::string_view tag) const {
  return tag.size() > mTagPrefix.size() && tag.substr(0, mTagPrefix.size()) == view(mTagPrefix);
}

}  // namespace resip
