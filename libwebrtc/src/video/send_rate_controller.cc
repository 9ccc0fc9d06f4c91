/*
 * Loss reports move the estimate, and the estimate sets both how fast the bucket drains and how
 * much it may hold. Both admit() and onSent() drain first, so the level is current when it is
 * tested or raised.
 */
#include "video/send_rate_controller.h"

#include <algorithm>

namespace libwebrtc {

namespace {

// The bucket drains a little below the estimate, and may hold a quarter
// of a second of it before frames are skipped.
constexpr double kDrainShare = 0.9;
constexpr double kBudgetSeconds = 0.25;

}  // namespace

void SendRateController::setCap(int cap_bps) {
  cap_bps_ = std::max(cap_bps, 0);
  estimate_bps_ = capped(estimate_bps_);
}

int SendRateController::capped(int64_t bps) const {
  const int64_t ceiling = cap_bps_ > 0 ? std::min(cap_bps_, kMaxBitrateBps) : kMaxBitrateBps;
  // A cap under kMinBitrateBps lowers the floor too, keeping the clamp's bounds in order.
  return static_cast<int>(
      std::clamp<int64_t>(bps, std::min<int64_t>(kMinBitrateBps, ceiling), ceiling));
}

void SendRateController::onLossReport(uint8_t fraction_lost) {
  const double loss = fraction_lost / 256.0;
  if (loss > 0.10) {
    // A report of 64 is a loss of 0.25, which takes 1000000 down to 875000.
    estimate_bps_ = capped(static_cast<int64_t>(estimate_bps_ * (1.0 - 0.5 * loss)));
  } else if (loss < 0.02) {
    estimate_bps_ = capped(static_cast<int64_t>(estimate_bps_ * 1.08));
  }
}

void SendRateController::drain(int64_t now_us) {
  if (drained_us_ >= 0 && now_us > drained_us_) {
    const double seconds = (now_us - drained_us_) / 1e6;
    // At 1000000 bits a second, 112500 bytes drain each second.
    bucket_bytes_ = std::max(0.0, bucket_bytes_ - seconds * kDrainShare * estimate_bps_ / 8.0);
  }
  drained_us_ = std::max(drained_us_, now_us);
}

bool SendRateController::admit(int64_t now_us) {
  drain(now_us);
  return bucket_bytes_ <= kBudgetSeconds * estimate_bps_ / 8.0;
}

void SendRateController::onSent(size_t bytes, int64_t now_us) {
  drain(now_us);
  bucket_bytes_ += static_cast<double>(bytes);
}

}  // namespace libwebrtc
