#include "audio/tone_generator.h"

#include <cmath>

namespace libwebrtc {

namespace {

constexpr int kLastTone = 22;
constexpr double kTwoPi = 6.283185307179586;
// Each of the two frequencies at about -15 dBFS, so their sum never clips.
constexpr double kAmplitude = 5800.0;

constexpr double kDtmfRows[] = {697, 770, 852, 941};
constexpr double kDtmfColumns[] = {1209, 1336, 1477, 1633};

// Row and column of each event code (RFC 4733): 0-9, *, #, A-D.
constexpr int kDtmfRow[] = {3, 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 0, 1, 2, 3};
constexpr int kDtmfColumn[] = {1, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 2, 3, 3, 3, 3};

}  // namespace

bool ToneGenerator::isTone(int tone) {
  return tone >= 0 && tone <= kLastTone;
}

ToneGenerator::ToneGenerator(int tone, int sample_rate) : sample_rate_(sample_rate) {
  if (tone >= 0 && tone < 16) {
    cadence_ = {{kDtmfRows[kDtmfRow[tone]], kDtmfColumns[kDtmfColumn[tone]], 0}};
  } else {
    switch (tone) {
      case 16:  // busy
        cadence_ = {{480, 620, 500}, {0, 0, 500}};
        break;
      case 17:  // congestion (fast busy)
        cadence_ = {{480, 620, 250}, {0, 0, 250}};
        break;
      case 18:  // dial
        cadence_ = {{350, 440, 0}};
        break;
      case 19:  // ring-back
        cadence_ = {{440, 480, 2000}, {0, 0, 4000}};
        break;
      case 20:  // error: the three rising special-information tones
        cadence_ = {{950, 0, 330}, {1400, 0, 330}, {1800, 0, 330}, {0, 0, 1000}};
        break;
      case 21:  // hold
        cadence_ = {{440, 0, 500}, {0, 0, 4500}};
        break;
      case 22:  // call waiting
        cadence_ = {{440, 0, 300}, {0, 0, 9700}};
        break;
      default:
        cadence_ = {{0, 0, 0}};
        break;
    }
  }
  segment_ = cadence_.size() - 1;
  advanceSegment();
}

void ToneGenerator::advanceSegment() {
  segment_ = (segment_ + 1) % cadence_.size();
  const int duration_ms = cadence_[segment_].duration_ms;
  segment_samples_left_ =
      duration_ms == 0 ? -1 : static_cast<int64_t>(duration_ms) * sample_rate_ / 1000;
}

void ToneGenerator::generate(size_t count, std::vector<int16_t>& output) {
  output.reserve(output.size() + count);
  for (size_t i = 0; i < count; ++i) {
    if (segment_samples_left_ == 0) {
      advanceSegment();
    }
    const Segment& segment = cadence_[segment_];
    double value = 0.0;
    if (segment.low_hz > 0) {
      value += kAmplitude * std::sin(low_phase_);
      low_phase_ = std::fmod(low_phase_ + kTwoPi * segment.low_hz / sample_rate_, kTwoPi);
    }
    if (segment.high_hz > 0) {
      value += kAmplitude * std::sin(high_phase_);
      high_phase_ = std::fmod(high_phase_ + kTwoPi * segment.high_hz / sample_rate_, kTwoPi);
    }
    output.push_back(static_cast<int16_t>(std::lround(value)));
    if (segment_samples_left_ > 0) {
      --segment_samples_left_;
    }
  }
}

}  // namespace libwebrtc
