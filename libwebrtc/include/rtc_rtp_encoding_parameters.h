#ifndef LIBWEBRTC_RTC_RTP_ENCODING_PARAMETERS_H_
#define LIBWEBRTC_RTC_RTP_ENCODING_PARAMETERS_H_

#include "rtc_export.h"
#include "rtc_ref_count.h"
#include "rtc_scoped_refptr.h"
#include "rtc_types.h"

namespace libwebrtc {

// The send parameters of one encoding of a sender. A value of 0 leaves the
// choice to the engine.
class RTCRtpEncodingParameters : public RefCountInterface {
 public:
  LIBWEBRTC_API static scoped_refptr<RTCRtpEncodingParameters> Create();

  virtual bool active() const = 0;
  virtual void set_active(bool active) = 0;
  virtual int max_bitrate_bps() const = 0;
  virtual void set_max_bitrate_bps(int bitrate_bps) = 0;
  virtual int min_bitrate_bps() const = 0;
  virtual void set_min_bitrate_bps(int bitrate_bps) = 0;
  virtual double max_framerate() const = 0;
  virtual void set_max_framerate(double framerate) = 0;
  virtual double scale_resolution_down_by() const = 0;
  virtual void set_scale_resolution_down_by(double factor) = 0;
  virtual string rid() const = 0;
  virtual void set_rid(const string& rid) = 0;
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_RTC_RTP_ENCODING_PARAMETERS_H_
