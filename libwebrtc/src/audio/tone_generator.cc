#include "audio/tone_generator.h"

#include <cmath>

namespace libwebrtc {

namespace {

constexpr int kLastDtmf = 15;
constexpr int kFirstProgressTone = 17;
constexpr int kLastTone = 24;
constexpr double kTwoPi = 6.283185307179586;
// Each of the two frequencies at about -15 dBFS, so their sum never clips.
constexpr double kAmplitude = 5800.0;
// The held tone is a reminder, not a signal: some 12 dB lower.
constexpr double kSoftAmplitude = kAmplitude / 4;

// ITU-T Q.23: the row frequency of each keypad row and the column frequency
// of each keypad column.
constexpr double kDtmfRows[] = {697, 770, 852, 941};
constexpr double kDtmfColumns[] = {1209, 1336, 1477, 1633};
constexpr int kKeypadColumns = 4;

struct ProgressTone {
  bool repeats;
  double amplitude;
  std::vector<double> segments;  // low Hz, high Hz, milliseconds; repeated
};

// The call-progress tones of the North American plan (dial, ring-back,
// busy, reorder, call waiting; the three special-information tones for a
// failed call), from 17 on.
ProgressTone progressTone(int tone) {
  switch (tone) {
    case 17:  // busy
      return {true, kAmplitude, {480, 620, 500, 0, 0, 500}};
    case 18:  // dial
      return {true, kAmplitude, {350, 440, 0}};
    case 19:  // ring-back
      return {true, kAmplitude, {440, 480, 2000, 0, 0, 4000}};
    case 20:  // failed: the rising special-information tones, then a pause
      return {true, kAmplitude, {950, 0, 330, 1400, 0, 330, 1800, 0, 330, 0, 0, 1000}};
    case 21:  // backspace: one short beep
      return {false, kAmplitude, {1400, 0, 60}};
    case 22:  // call waiting: a short burst every ten seconds
      return {true, kAmplitude, {440, 0, 300, 0, 0, 9700}};
    case 23:  // held: a soft beep every five seconds
      return {true, kSoftAmplitude, {440, 0, 500, 0, 0, 4500}};
    default:  // 24, fast busy (reorder)
      return {true, kAmplitude, {480, 620, 250, 0, 0, 250}};
  }
}

}  // namespace

bool ToneGenerator::isTone(int tone) {
  return (tone >= 0 && tone <= kLastDtmf) || (tone >= kFirstProgressTone && tone <= kLastTone);
}

ToneGenerator::ToneGenerator(int tone, int sample_rate)
    : sample_rate_(sample_rate), amplitude_(kAmplitude) {
  if (tone >= 0 && tone <= kLastDtmf) {
    cadence_ = {{kDtmfRows[tone / kKeypadColumns], kDtmfColumns[tone % kKeypadColumns], 0}};
  } else {
    const ProgressTone progress = progressTone(tone);
    repeats_ = progress.repeats;
    amplitude_ = progress.amplitude;
    for (size_t i = 0; i + 2 < progress.segments.size(); i += 3) {
      cadence_.push_back({progress.segments[i], progress.segments[i + 1],
                          static_cast<int>(progress.segments[i + 2])});
    }
  }
  startSegment(0);
}

void ToneGenerator::advanceSegment() {
  if (!repeats_ && segment_ + 1 == cadence_.size()) {
    done_ = true;
    return;
  }
  startSegment((segment_ + 1) % cadence_.size());
}

void ToneGenerator::startSegment(size_t index) {
  segment_ = index;
  const int duration_ms = cadence_[segment_].duration_ms;
  segment_samples_left_ =
      duration_ms == 0 ? -1 : static_cast<int64_t>(duration_ms) * sample_rate_ / 1000;
}

void ToneGenerator::generate(size_t count, std::vector<int16_t>& output) {
  output.reserve(output.size() + count);
  for (size_t i = 0; i < count; ++i) {
    if (segment_samples_left_ == 0 && !done_) {
      advanceSegment();
    }
    if (done_) {
      output.push_back(0);
      continue;
    }
    const Segment& segment = cadence_[segment_];
    double value = 0.0;
    if (segment.low_hz > 0) {
      value += amplitude_ * std::sin(low_phase_);
      low_phase_ = std::fmod(low_phase_ + kTwoPi * segment.low_hz / sample_rate_, kTwoPi);
    }
    if (segment.high_hz > 0) {
      value += amplitude_ * std::sin(high_phase_);
      high_phase_ = std::fmod(high_phase_ + kTwoPi * segment.high_hz / sample_rate_, kTwoPi);
    }
    output.push_back(static_cast<int16_t>(std::lround(value)));
    if (segment_samples_left_ > 0) {
      --segment_samples_left_;
    }
  }
}

}  // namespace libwebrtc
