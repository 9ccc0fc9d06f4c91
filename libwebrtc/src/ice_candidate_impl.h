/*
 * Holds one ICE candidate's text with the mid and m-line index that tie it to a media section. The
 * constructor stores the values without checking them, and the getters hand them back unchanged.
 */
#ifndef LIBWEBRTC_SRC_ICE_CANDIDATE_IMPL_H_
#define LIBWEBRTC_SRC_ICE_CANDIDATE_IMPL_H_

#include "rtc_ice_candidate.h"

namespace libwebrtc {

// Immutable after construction, so it may be read from any thread.
class IceCandidateImpl : public RTCIceCandidate {
 public:
  IceCandidateImpl(const string& candidate, const string& sdp_mid, int sdp_mline_index)
      : candidate_(candidate), sdp_mid_(sdp_mid), sdp_mline_index_(sdp_mline_index) {}

  string candidate() const override { return candidate_; }
  string sdp_mid() const override { return sdp_mid_; }
  int sdp_mline_index() const override { return sdp_mline_index_; }

 private:
  // Const members also rule out assignment, so a different candidate needs a new object.
  const string candidate_;
  const string sdp_mid_;
  const int sdp_mline_index_;
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_ICE_CANDIDATE_IMPL_H_
