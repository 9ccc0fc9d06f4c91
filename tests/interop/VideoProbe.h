#pragma once

// The host's renderer in the video tests: it reads every frame the module
// hands it through the public frame view (size, and the colour at the
// middle of each of eight columns, taken from a picture scaled down to
// 64x48), and says how many frames came and what the last ones showed.

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "velto.h"
#include "velto_video_renderer.h"

namespace velto_test {

struct Rgb {
  int r = 0;
  int g = 0;
  int b = 0;
};

// What one frame showed.
struct SeenFrame {
  int width = 0;
  int height = 0;
  // The colour in the middle of each eighth of the picture's width, at
  // half its height (colour bars are told apart there), and in the middle
  // of each quadrant: top left, top right, bottom left, bottom right (the
  // test pattern's).
  std::array<Rgb, 8> columns{};
  std::array<Rgb, 4> quadrants{};
  std::chrono::steady_clock::time_point arrival;
};

inline bool near(int value, int wanted, int tolerance = 48) {
  return std::abs(value - wanted) <= tolerance;
}
inline bool looksLike(const Rgb& colour, int r, int g, int b) {
  return near(colour.r, r) && near(colour.g, g) && near(colour.b, b);
}
inline bool isBlack(const SeenFrame& frame) {
  for (const Rgb& colour : frame.quadrants) {
    if (!looksLike(colour, 0, 0, 0)) {
      return false;
    }
  }
  return true;
}
// The media library's test pattern: red, green, blue and white quadrants.
inline bool showsTestPattern(const SeenFrame& frame) {
  return looksLike(frame.quadrants[0], 255, 0, 0) && looksLike(frame.quadrants[1], 0, 255, 0) &&
         looksLike(frame.quadrants[2], 0, 0, 255) && looksLike(frame.quadrants[3], 255, 255, 255);
}

class VideoProbe : public Velto::IVeltoVideoRenderer {
 public:
  static constexpr int kWidth = 64;
  static constexpr int kHeight = 48;

  void OnFrame(Velto::IVideoFrame* frame) override {
    SeenFrame seen;
    seen.width = frame->width();
    seen.height = frame->height();
    seen.arrival = std::chrono::steady_clock::now();
    std::vector<uint8_t> argb(kWidth * kHeight * 4);
    if (frame->convertToARGB(libwebrtc::RTCVideoFrame::Type::kARGB, argb.data(), kWidth, kHeight,
                             kWidth * 4) < 0) {
      return;
    }
    // kARGB lies in memory as B, G, R, A.
    auto at = [&argb](int x, int y) {
      const uint8_t* p = argb.data() + (y * kWidth + x) * 4;
      return Rgb{p[2], p[1], p[0]};
    };
    for (int column = 0; column < 8; ++column) {
      seen.columns[column] = at((2 * column + 1) * kWidth / 16, kHeight / 2);
    }
    // Below the pattern's counter and noise rows.
    const int xs[2] = {kWidth / 4, 3 * kWidth / 4};
    const int ys[2] = {3 * kHeight / 8, 3 * kHeight / 4};
    for (int quadrant = 0; quadrant < 4; ++quadrant) {
      seen.quadrants[quadrant] = at(xs[quadrant % 2], ys[quadrant / 2]);
    }
    std::lock_guard<std::mutex> lock(mMutex);
    mFrames.push_back(seen);
    mChanged.notify_all();
  }

  size_t count() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mFrames.size();
  }
  std::vector<SeenFrame> frames() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mFrames;
  }
  // Waits at most ms until `more` frames came after the first `seen`.
  bool waitForFrames(size_t seen, size_t more, int ms) {
    std::unique_lock<std::mutex> lock(mMutex);
    return mChanged.wait_for(lock, std::chrono::milliseconds(ms),
                             [&] { return mFrames.size() >= seen + more; });
  }

 private:
  std::mutex mMutex;
  std::condition_variable mChanged;
  std::vector<SeenFrame> mFrames;
};

}  // namespace velto_test
