#ifndef LIBWEBRTC_SRC_DTMF_SENDER_IMPL_H_
#define LIBWEBRTC_SRC_DTMF_SENDER_IMPL_H_

#include "base/mutex.h"
#include "media/audio_channel.h"
#include "rtc_dtmf_sender.h"
#include "rtp/dtmf_pacer.h"

namespace libwebrtc {

// The DTMF sender of an audio sender. Digits can be sent only while the
// sender's negotiated RTP stream sends and the peer takes telephone-event;
// until then InsertDtmf refuses them. The channel of the stream takes the
// events frame by frame on the worker thread.
class DtmfSenderImpl : public RTCDtmfSender, public DtmfSource {
 public:
  // WebRTC's bounds: shorter tones are not detected reliably, longer ones
  // hold the line.
  static constexpr int kMinDurationMs = 40;
  static constexpr int kMaxDurationMs = 6000;
  static constexpr int kMinGapMs = 30;

  bool CanInsertDtmf() override;
  bool InsertDtmf(const string& tones, int duration_ms, int inter_tone_gap_ms) override;
  string tones() const override;
  int duration() const override;
  int inter_tone_gap() const override;

  // Set by the peer connection when a negotiation starts or stops the
  // stream's ability to carry DTMF; stopping drops what is queued.
  void setCanSend(bool can_send);
  // DtmfSource, on the worker thread.
  Step nextDtmfStep(int frame_ms) override;

 private:
  mutable Mutex mutex_;
  bool can_send_ WEBRTC_GUARDED_BY(mutex_) = false;
  DtmfPacer pacer_ WEBRTC_GUARDED_BY(mutex_);
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_DTMF_SENDER_IMPL_H_
