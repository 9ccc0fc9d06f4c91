#include "dtmf_sender_impl.h"

#include <string_view>

#include "log_dispatcher.h"

namespace libwebrtc {

namespace {

constexpr std::string_view kDtmfCharacters = "0123456789ABCDabcd*#,";

bool isDtmfText(const string& tones) {
  return std::string_view(tones.c_str(), tones.size()).find_first_not_of(kDtmfCharacters) ==
         std::string_view::npos;
}

}  // namespace

bool DtmfSenderImpl::CanInsertDtmf() {
  return false;
}

bool DtmfSenderImpl::InsertDtmf(const string& tones, int duration_ms, int inter_tone_gap_ms) {
  if (!isDtmfText(tones) || duration_ms <= 0 || inter_tone_gap_ms < 0) {
    return false;
  }
  if (!CanInsertDtmf()) {
    logLine(RTCLoggingSeverity::kWarning,
            "DTMF '" + tones.std_string() + "' dropped: no negotiated audio stream");
    return false;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  tones_ = tones;
  duration_ = duration_ms;
  inter_tone_gap_ = inter_tone_gap_ms;
  return true;
}

string DtmfSenderImpl::tones() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return tones_;
}

int DtmfSenderImpl::duration() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return duration_;
}

int DtmfSenderImpl::inter_tone_gap() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return inter_tone_gap_;
}

}  // namespace libwebrtc
