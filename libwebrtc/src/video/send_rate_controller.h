#ifndef LIBWEBRTC_SRC_VIDEO_SEND_RATE_CONTROLLER_H_
#define LIBWEBRTC_SRC_VIDEO_SEND_RATE_CONTROLLER_H_

#include <cstddef>
#include <cstdint>

namespace libwebrtc {

// How fast a video sender may send: an estimate that follows the loss the
// peer's RTCP reports (down by half the loss above 10%, up by 8% below
// 2%), kept under the cap (the sender's maximum bitrate and the peer's
// b=AS). A leaky bucket behind it skips frames while what went out runs
// ahead of the estimate, so that the cap holds whatever the encoder does.
// Owned by one thread.
class SendRateController {
 public:
  static constexpr int kStartBitrateBps = 1000000;
  static constexpr int kMinBitrateBps = 30000;
  static constexpr int kMaxBitrateBps = 2500000;

  // 0 for no cap of its own.
  void setCap(int cap_bps);
  // The fraction lost (of 256) of a report block about our stream.
  void onLossReport(uint8_t fraction_lost);
  int estimateBps() const { return estimate_bps_; }
  // What the encoder aims at: below the estimate, which also pays for
  // headers and retransmissions.
  int encoderTargetBps() const { return estimate_bps_ / 100 * 85; }
  // False: the frame at `now_us` is skipped.
  bool admit(int64_t now_us);
  void onSent(size_t bytes, int64_t now_us);

 private:
  void drain(int64_t now_us);
  int capped(int64_t bps) const;

  int cap_bps_ = 0;
  int estimate_bps_ = kStartBitrateBps;
  double bucket_bytes_ = 0.0;
  int64_t drained_us_ = -1;
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_VIDEO_SEND_RATE_CONTROLLER_H_
