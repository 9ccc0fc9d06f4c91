/*
 * Accepts DTMF text from the application and feeds it to the media side one frame at a time.
 * InsertDtmf checks and bounds a request before it reaches the pacer, and nextDtmfStep advances
 * the pacer as frames are sent. One mutex covers both the pacer and the permission to send, so a
 * request cannot slip in while setCanSend withdraws it.
 */
#include "dtmf_sender_impl.h"

#include <algorithm>
#include <string_view>

#include "log_dispatcher.h"

namespace libwebrtc {

namespace {

constexpr std::string_view kDtmfCharacters = "0123456789ABCDabcd*#,";

// Empty text passes, as it has no character to reject.
bool isDtmfText(const string& tones) {
  return std::string_view(tones.c_str(), tones.size()).find_first_not_of(kDtmfCharacters) ==
         std::string_view::npos;
}

}  // namespace

bool DtmfSenderImpl::CanInsertDtmf() {
  MutexLock lock(mutex_);
  return can_send_;
}

bool DtmfSenderImpl::InsertDtmf(const string& tones, int duration_ms, int inter_tone_gap_ms) {
  if (!isDtmfText(tones) || duration_ms <= 0 || inter_tone_gap_ms < 0) {
    return false;
  }
  MutexLock lock(mutex_);
  if (!can_send_) {
    logLine(RTCLoggingSeverity::kWarning,
            "DTMF '" + tones.std_string() + "' dropped: no negotiated telephone-event stream");
    return false;
  }
  // Times outside the bounds are adjusted, not refused: 20 ms with a 10 ms gap is queued as 40 ms
  // and 30 ms.
  pacer_.insert(tones.std_string(), std::clamp(duration_ms, kMinDurationMs, kMaxDurationMs),
                std::max(inter_tone_gap_ms, kMinGapMs));
  return true;
}

string DtmfSenderImpl::tones() const {
  MutexLock lock(mutex_);
  return pacer_.remaining();
}

int DtmfSenderImpl::duration() const {
  MutexLock lock(mutex_);
  return pacer_.duration();
}

int DtmfSenderImpl::inter_tone_gap() const {
  MutexLock lock(mutex_);
  return pacer_.gap();
}

void DtmfSenderImpl::setCanSend(bool can_send) {
  MutexLock lock(mutex_);
  can_send_ = can_send;
  if (!can_send) {
    pacer_.insert("", pacer_.duration(), pacer_.gap());
  }
}

DtmfSource::Step DtmfSenderImpl::nextDtmfStep(int frame_ms) {
  MutexLock lock(mutex_);
  return pacer_.advance(frame_ms);
}

}  // namespace libwebrtc
