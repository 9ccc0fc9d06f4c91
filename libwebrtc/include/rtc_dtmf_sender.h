#ifndef LIBWEBRTC_RTC_DTMF_SENDER_H_
#define LIBWEBRTC_RTC_DTMF_SENDER_H_

#include "rtc_ref_count.h"
#include "rtc_types.h"

namespace libwebrtc {

// Sends DTMF digits as RTP events (RFC 4733) on an audio sender.
class RTCDtmfSender : public RefCountInterface {
 public:
  virtual bool CanInsertDtmf() = 0;
  // Queues the digits (0-9, A-D, *, #; ',' pauses 2 s), each sent for
  // duration_ms with inter_tone_gap_ms between them. False when the sender
  // cannot send DTMF or the text holds another character.
  virtual bool InsertDtmf(const string& tones, int duration_ms, int inter_tone_gap_ms) = 0;
  // The digits not yet sent.
  virtual string tones() const = 0;
  virtual int duration() const = 0;
  virtual int inter_tone_gap() const = 0;
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_RTC_DTMF_SENDER_H_
