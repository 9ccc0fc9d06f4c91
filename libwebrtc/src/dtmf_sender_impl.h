#ifndef LIBWEBRTC_SRC_DTMF_SENDER_IMPL_H_
#define LIBWEBRTC_SRC_DTMF_SENDER_IMPL_H_

#include <mutex>

#include "rtc_dtmf_sender.h"

namespace libwebrtc {

// The DTMF sender of an audio sender. Digits can be sent only once the
// sender has a negotiated RTP stream; until then InsertDtmf refuses them.
class DtmfSenderImpl : public RTCDtmfSender {
 public:
  bool CanInsertDtmf() override;
  bool InsertDtmf(const string& tones, int duration_ms, int inter_tone_gap_ms) override;
  string tones() const override;
  int duration() const override;
  int inter_tone_gap() const override;

 private:
  mutable std::mutex mutex_;
  string tones_;             // guarded by mutex_
  int duration_ = 100;       // guarded by mutex_
  int inter_tone_gap_ = 50;  // guarded by mutex_
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_DTMF_SENDER_IMPL_H_
