/*
 * Supplies the static factory of RTCRtpEncodingParameters, which returns a new
 * RtpEncodingParametersImpl holding its default values.
 */
#include "rtp_encoding_parameters_impl.h"

#include "base/ref_counted_object.h"

namespace libwebrtc {

scoped_refptr<RTCRtpEncodingParameters> RTCRtpEncodingParameters::Create() {
  return makeRefCounted<RtpEncodingParametersImpl>();
}

}  // namespace libwebrtc
