#ifndef LIBWEBRTC_SRC_RTP_DTMF_PACER_H_
#define LIBWEBRTC_SRC_RTP_DTMF_PACER_H_

#include <string>

namespace libwebrtc {

// Turns queued DTMF characters into a schedule of events, one step per
// audio frame: each digit lasts its duration (rounded up to whole frames),
// then the gap passes with ordinary audio; a comma is a 2 s pause. Not
// thread-safe: its owner locks it.
class DtmfPacer {
 public:
  struct Step {
    bool sending_event = false;  // this frame carries the event instead of audio
    int code = 0;
    bool first = false;  // the event's first frame (RTP marker, new timestamp)
    bool last = false;   // the event's end frame
    int elapsed_ms = 0;  // the event's duration up to the end of this frame
  };

  static constexpr int kCommaPauseMs = 2000;

  // Replaces what is queued; the characters must be DTMF ones or commas.
  void insert(const std::string& tones, int duration_ms, int gap_ms);
  // The characters not yet started.
  const std::string& remaining() const { return remaining_; }
  int duration() const { return duration_ms_; }
  int gap() const { return gap_ms_; }
  bool idle() const { return remaining_.empty() && state_ == State::kIdle; }

  Step advance(int frame_ms);

 private:
  enum class State { kIdle, kEvent, kPause };

  void startNext();

  std::string remaining_;
  int duration_ms_ = 100;
  int gap_ms_ = 70;
  State state_ = State::kIdle;
  int code_ = 0;
  int elapsed_ms_ = 0;  // in the current event or pause
  int pause_ms_ = 0;
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_RTP_DTMF_PACER_H_
