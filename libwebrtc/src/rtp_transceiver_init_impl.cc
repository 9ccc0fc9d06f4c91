/*
 * Supplies the static factory of RTCRtpTransceiverInit, which passes the direction, stream ids and
 * encodings unchanged to a new RtpTransceiverInitImpl.
 */
#include "rtp_transceiver_init_impl.h"

#include "base/ref_counted_object.h"

namespace libwebrtc {

scoped_refptr<RTCRtpTransceiverInit> RTCRtpTransceiverInit::Create(
    RTCRtpTransceiverDirection direction, const vector<string>& stream_ids,
    const vector<scoped_refptr<RTCRtpEncodingParameters>>& send_encodings) {
  return makeRefCounted<RtpTransceiverInitImpl>(direction, stream_ids, send_encodings);
}

}  // namespace libwebrtc
