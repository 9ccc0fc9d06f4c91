/*
 * Stores the settings of one encoding behind the virtual getters and setters of
 * RTCRtpEncodingParameters. Each setter writes its own field and checks neither the range nor the
 * other fields, so setters can be called in any order. Whatever reads the record has to judge
 * whether the values fit together.
 */
#ifndef LIBWEBRTC_SRC_RTP_ENCODING_PARAMETERS_IMPL_H_
#define LIBWEBRTC_SRC_RTP_ENCODING_PARAMETERS_IMPL_H_

#include "rtc_rtp_encoding_parameters.h"

namespace libwebrtc {

// Plain values; like the other parameter records it is filled on one thread
// before it is handed to the library.
class RtpEncodingParametersImpl : public RTCRtpEncodingParameters {
 public:
  bool active() const override { return active_; }
  void set_active(bool active) override { active_ = active; }
  int max_bitrate_bps() const override { return max_bitrate_bps_; }
  void set_max_bitrate_bps(int bitrate_bps) override { max_bitrate_bps_ = bitrate_bps; }
  int min_bitrate_bps() const override { return min_bitrate_bps_; }
  void set_min_bitrate_bps(int bitrate_bps) override { min_bitrate_bps_ = bitrate_bps; }
  double max_framerate() const override { return max_framerate_; }
  void set_max_framerate(double framerate) override { max_framerate_ = framerate; }
  double scale_resolution_down_by() const override { return scale_resolution_down_by_; }
  void set_scale_resolution_down_by(double factor) override { scale_resolution_down_by_ = factor; }
  string rid() const override { return rid_; }
  void set_rid(const string& rid) override { rid_ = rid; }

 private:
  // A new record is active with its numeric settings at zero. No lock guards these fields, so a
  // setter must not run while another thread reads them.
  bool active_ = true;
  int max_bitrate_bps_ = 0;
  int min_bitrate_bps_ = 0;
  double max_framerate_ = 0;
  double scale_resolution_down_by_ = 0;
  string rid_;
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_RTP_ENCODING_PARAMETERS_IMPL_H_
