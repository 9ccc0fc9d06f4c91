/*
 * Reports an event once by comparing each readable packet's timestamp with the last one accepted.
 */
#include "rtp/dtmf_detector.h"

#include "rtp/dtmf_event.h"

namespace libwebrtc {

namespace {
constexpr int kLastDtmfCode = 15;
}  // namespace

int DtmfDetector::onPacket(uint32_t timestamp, const uint8_t* payload, size_t size) {
  DtmfEvent event;
  if (!DtmfEvent::parse(payload, size, event)) {
    return -1;
  }
  // The signed difference survives wraparound: 0x00000010 after 0xFFFFFFF0 gives 32, so it counts
  // as later.
  if (has_last_ && static_cast<int32_t>(timestamp - last_timestamp_) <= 0) {
    return -1;
  }
  has_last_ = true;
  last_timestamp_ = timestamp;
  return event.code <= kLastDtmfCode ? event.code : -1;
}

}  // namespace libwebrtc
