/*
 * Creates the public ICE candidate object by wrapping the three given values, unparsed, in a
 * reference-counted IceCandidateImpl.
 */
#include "ice_candidate_impl.h"

#include "base/ref_counted_object.h"

namespace libwebrtc {

scoped_refptr<RTCIceCandidate> RTCIceCandidate::Create(const string& candidate,
                                                       const string& sdp_mid, int sdp_mline_index) {
  return makeRefCounted<IceCandidateImpl>(candidate, sdp_mid, sdp_mline_index);
}

}  // namespace libwebrtc
