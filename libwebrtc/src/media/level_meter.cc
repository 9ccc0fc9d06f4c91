/*
 * Stores each frame's peak in a ring and publishes the ring's maximum through an atomic.
 */
#include "media/level_meter.h"

#include <algorithm>
#include <cstdlib>

namespace libwebrtc {

void LevelMeter::update(const int16_t* samples, size_t count) {
  int peak = 0;
  for (size_t i = 0; i < count; ++i) {
    // Widened to int, -32768 becomes 32768, which is then capped to 32767.
    peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
  }
  peaks_[next_] = std::min(peak, 32767);
  next_ = (next_ + 1) % kFrames;
  level_.store(*std::max_element(peaks_.begin(), peaks_.end()), std::memory_order_relaxed);
}

void LevelMeter::reset() {
  peaks_.fill(0);
  level_.store(0, std::memory_order_relaxed);
}

}  // namespace libwebrtc
