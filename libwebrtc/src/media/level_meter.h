#ifndef LIBWEBRTC_SRC_MEDIA_LEVEL_METER_H_
#define LIBWEBRTC_SRC_MEDIA_LEVEL_METER_H_

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace libwebrtc {

// The level of a stream of frames for a VU meter: the highest absolute
// sample (0 to 32767) of the last five frames, 100 ms of 20 ms frames, so
// a meter read every 100 ms misses no peak. Updated by one thread, read by
// any.
class LevelMeter {
 public:
  void update(const int16_t* samples, size_t count);
  // Back to silence (the stream stopped).
  void reset();
  int level() const { return level_.load(std::memory_order_relaxed); }

 private:
  static constexpr size_t kFrames = 5;

  std::array<int, kFrames> peaks_{};  // the updating thread's
  size_t next_ = 0;
  std::atomic<int> level_{0};
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_MEDIA_LEVEL_METER_H_
