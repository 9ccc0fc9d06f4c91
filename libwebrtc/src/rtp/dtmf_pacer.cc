/*
 * Plays out a tone string one frame per advance() call. When idle, a call first takes the next
 * character: a comma becomes a pause, anything else an event followed by the gap as its pause.
 * Either pause ends in idle.
 */
#include "rtp/dtmf_pacer.h"

#include "rtp/dtmf_event.h"

namespace libwebrtc {

void DtmfPacer::insert(const std::string& tones, int duration_ms, int gap_ms) {
  // Replaces the tones still waiting; an event in progress goes on under the new duration.
  remaining_ = tones;
  duration_ms_ = duration_ms;
  gap_ms_ = gap_ms;
}

void DtmfPacer::startNext() {
  elapsed_ms_ = 0;
  if (remaining_.empty()) {
    state_ = State::kIdle;
    return;
  }
  const char tone = remaining_.front();
  remaining_.erase(remaining_.begin());
  if (tone == ',') {
    state_ = State::kPause;
    pause_ms_ = kCommaPauseMs;
  } else {
    state_ = State::kEvent;
    code_ = dtmfCodeOf(tone);
  }
}

DtmfPacer::Step DtmfPacer::advance(int frame_ms) {
  if (state_ == State::kIdle) {
    startNext();
  }
  Step step;
  if (state_ == State::kEvent) {
    step.sending_event = true;
    step.code = code_;
    step.first = elapsed_ms_ == 0;
    elapsed_ms_ += frame_ms;
    step.elapsed_ms = elapsed_ms_;
    // With 100 ms tones and 20 ms frames, the fifth step is the last.
    step.last = elapsed_ms_ >= duration_ms_;
    if (step.last) {
      state_ = State::kPause;
      pause_ms_ = gap_ms_;
      elapsed_ms_ = 0;
    }
    return step;
  }
  if (state_ == State::kPause) {
    elapsed_ms_ += frame_ms;
    // Pauses round up to whole frames: a 50 ms gap takes three 20 ms frames.
    if (elapsed_ms_ >= pause_ms_) {
      state_ = State::kIdle;
    }
  }
  return step;
}

}  // namespace libwebrtc
