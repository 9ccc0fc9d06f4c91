/*
 * Prints the two answers for logs, with the transaction id that ties each to its request.
 */
#include "dum/UserAuthInfo.hxx"

#include <ostream>

namespace resip {

std::ostream& UserAuthInfo::encode(std::ostream& str) const {
  // Indexed by mMode, so the order must follow InfoMode.
  static const char* const kModes[] = {"RetrievedA1", "UserUnknown", "Error"};
  return str << "UserAuthInfo " << mUser << '@' << mRealm << ' ' << kModes[mMode]
             << " tid=" << mTransactionId;
}

std::ostream& ChallengeInfo::encode(std::ostream& str) const {
  return str << "ChallengeInfo failed=" << mFailed << " challenge=" << mChallengeRequired
             << " tid=" << mTransactionId;
}

}  // namespace resip
