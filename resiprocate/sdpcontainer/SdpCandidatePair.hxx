#ifndef SDPCONTAINER_SDPCANDIDATEPAIR_HXX
#define SDPCONTAINER_SDPCANDIDATEPAIR_HXX

// A local and a remote ICE candidate with the pair's priority and
// connectivity-check state (RFC 5245 sections 5.7.2 and 5.7.4).
//
// Plain copyable value, used by one thread at a time.

#include <cstdint>
#include <ostream>

#include "sdpcontainer/SdpCandidate.hxx"

namespace sdpcontainer {

class SdpCandidatePair {
 public:
  enum CheckState {
    CHECK_STATE_FROZEN,
    CHECK_STATE_WAITING,
    CHECK_STATE_INPROGRESS,
    CHECK_STATE_SUCCEEDED,
    CHECK_STATE_FAILED
  };

  enum OffererType { OFFERER_LOCAL, OFFERER_REMOTE };

  // Copies both candidates; the offerer plays the controlling agent when the
  // priority is computed. Starts FROZEN.
  SdpCandidatePair(const SdpCandidate& localCandidate, const SdpCandidate& remoteCandidate,
                   OffererType offerer);
  SdpCandidatePair(const SdpCandidatePair& rhs) = default;
  SdpCandidatePair& operator=(const SdpCandidatePair& rhs) = default;
  virtual ~SdpCandidatePair() = default;

  // Strict weak ordering: higher priority first, then the smaller check
  // state, then the candidate ordering of the local candidates, then of the
  // remote ones.
  bool operator<(const SdpCandidatePair& rhs) const;

  // Applies one allowed transition (FROZEN to WAITING or INPROGRESS, WAITING
  // to INPROGRESS, INPROGRESS to SUCCEEDED or FAILED); refuses anything else.
  bool setCheckState(CheckState checkState);
  void resetPriority();

  const SdpCandidate& getLocalCandidate() const { return mLocalCandidate; }
  const SdpCandidate& getRemoteCandidate() const { return mRemoteCandidate; }
  OffererType getOfferer() const { return mOfferer; }
  uint64_t getPriority() const { return mPriority; }
  CheckState getCheckState() const { return mCheckState; }

  static const char* checkStateName(CheckState checkState);
  static const char* offererName(OffererType offerer);

 private:
  static bool isAllowedTransition(CheckState from, CheckState to);

  SdpCandidate mLocalCandidate;
  SdpCandidate mRemoteCandidate;
  OffererType mOfferer;
  uint64_t mPriority;
  CheckState mCheckState;
};

std::ostream& operator<<(std::ostream& strm, const SdpCandidatePair& pair);

}  // namespace sdpcontainer

#endif
