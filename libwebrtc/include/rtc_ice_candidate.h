#ifndef LIBWEBRTC_RTC_ICE_CANDIDATE_H_
#define LIBWEBRTC_RTC_ICE_CANDIDATE_H_

#include "rtc_export.h"
#include "rtc_ref_count.h"
#include "rtc_scoped_refptr.h"
#include "rtc_types.h"

namespace libwebrtc {

// One ICE candidate of one m-line.
class RTCIceCandidate : public RefCountInterface {
 public:
  LIBWEBRTC_API static scoped_refptr<RTCIceCandidate> Create(const string& candidate,
                                                             const string& sdp_mid,
                                                             int sdp_mline_index);

  // The SDP attribute value, beginning "candidate:".
  virtual string candidate() const = 0;
  virtual string sdp_mid() const = 0;
  virtual int sdp_mline_index() const = 0;
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_RTC_ICE_CANDIDATE_H_
