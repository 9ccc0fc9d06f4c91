/*
 * Joins two candidates into a pair, derives the pair's priority from theirs and guards the
 * progress of its connectivity check. The constructor copies the candidates and computes the
 * priority at once; after that, setCheckState() moves the state forward one allowed step at a
 * time. Priority and state both feed operator<, so changing either can change a pair's place in a
 * sorted sequence.
 */
#include "sdpcontainer/SdpCandidatePair.hxx"

#include <algorithm>

#include "sdpcontainer/TextTable.hxx"

namespace sdpcontainer {

namespace {
// Indexed by enumerator value, with no NONE entry: index 0 is FROZEN.
const char* const kCheckStateNames[] = {"FROZEN", "WAITING", "INPROGRESS", "SUCCEEDED", "FAILED"};
const char* const kOffererNames[] = {"LOCAL", "REMOTE"};
}  // namespace

SdpCandidatePair::SdpCandidatePair(const SdpCandidate& localCandidate,
                                   const SdpCandidate& remoteCandidate, OffererType offerer)
    : mLocalCandidate(localCandidate),
      mRemoteCandidate(remoteCandidate),
      mOfferer(offerer),
      mPriority(0),
      mCheckState(CHECK_STATE_FROZEN) {
  // Runs last because it reads the offerer and both stored candidates; the 0 set above is only a
  // placeholder.
  resetPriority();
}

bool SdpCandidatePair::operator<(const SdpCandidatePair& rhs) const {
  if (mPriority != rhs.mPriority) {
    return mPriority > rhs.mPriority;
  }
  if (mCheckState != rhs.mCheckState) {
    return mCheckState < rhs.mCheckState;
  }
  // Testing both directions separates smaller, larger and equivalent local candidates; only
  // equivalent ones let the remote candidates decide.
  if (mLocalCandidate < rhs.mLocalCandidate) {
    return true;
  }
  if (rhs.mLocalCandidate < mLocalCandidate) {
    return false;
  }
  return mRemoteCandidate < rhs.mRemoteCandidate;
}

bool SdpCandidatePair::isAllowedTransition(CheckState from, CheckState to) {
  switch (from) {
    case CHECK_STATE_FROZEN:
      return to == CHECK_STATE_WAITING || to == CHECK_STATE_INPROGRESS;
    case CHECK_STATE_WAITING:
      return to == CHECK_STATE_INPROGRESS;
    case CHECK_STATE_INPROGRESS:
      return to == CHECK_STATE_SUCCEEDED || to == CHECK_STATE_FAILED;
    default:
      // SUCCEEDED and FAILED are final. Staying in place is refused too, so WAITING to WAITING
      // returns false.
      return false;
  }
}

bool SdpCandidatePair::setCheckState(CheckState checkState) {
  if (!isAllowedTransition(mCheckState, checkState)) {
    return false;
  }
  mCheckState = checkState;
  return true;
}

// RFC 5245 section 5.7.2, with the offerer as the controlling agent.
void SdpCandidatePair::resetPriority() {
  const bool localControls = mOfferer == OFFERER_LOCAL;
  const uint64_t g = localControls ? mLocalCandidate.getPriority() : mRemoteCandidate.getPriority();
  const uint64_t d = localControls ? mRemoteCandidate.getPriority() : mLocalCandidate.getPriority();
  // With g = 3 and d = 2 this gives 2 * 2^32 + 6 + 1 = 8589934599; swapped, the last term is 0 and
  // the result 8589934598. Priorities up to 2^31 - 1 keep the sum within 64 bits.
  mPriority = (std::min(g, d) << 32) + 2 * std::max(g, d) + (g > d ? 1 : 0);
}

const char* SdpCandidatePair::checkStateName(CheckState checkState) {
  return textOf(kCheckStateNames, checkState);
}

const char* SdpCandidatePair::offererName(OffererType offerer) {
  return textOf(kOffererNames, offerer);
}

std::ostream& operator<<(std::ostream& strm, const SdpCandidatePair& pair) {
  strm << "SdpCandidatePair:" << std::endl
       << "  Priority: " << pair.getPriority() << std::endl
       << "  State: " << SdpCandidatePair::checkStateName(pair.getCheckState()) << std::endl
       << "  Offerer: " << SdpCandidatePair::offererName(pair.getOfferer()) << std::endl
       << "  " << pair.getLocalCandidate() << "  " << pair.getRemoteCandidate();
  return strm;
}

}  // namespace sdpcontainer
