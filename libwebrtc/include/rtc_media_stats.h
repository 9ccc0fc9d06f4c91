#ifndef LIBWEBRTC_RTC_MEDIA_STATS_H_
#define LIBWEBRTC_RTC_MEDIA_STATS_H_

#include <cstdint>

#include "rtc_ref_count.h"
#include "rtc_scoped_refptr.h"
#include "rtc_stats_member.h"
#include "rtc_types.h"

namespace libwebrtc {

// One statistics report of a peer connection ("outbound-rtp", "inbound-rtp",
// "codec", "candidate-pair", ...), as in the W3C statistics identifiers.
class MediaRTCStats : public RefCountInterface {
 public:
  virtual string id() const = 0;
  virtual string type() const = 0;
  virtual int64_t timestamp_us() const = 0;
  // The members in the report's own order.
  virtual vector<scoped_refptr<RTCStatsMember>> Members() const = 0;
  virtual string ToJson() const = 0;
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_RTC_MEDIA_STATS_H_
