#ifndef LIBWEBRTC_SRC_RTP_DTMF_DETECTOR_H_
#define LIBWEBRTC_SRC_RTP_DTMF_DETECTOR_H_

#include <cstddef>
#include <cstdint>

namespace libwebrtc {

// Finds the start of each RFC 4733 event in the telephone-event packets of
// one stream. An event's packets share its timestamp, and its end packet is
// sent three times, so an event is new only when its timestamp is later
// than the last one seen (retransmissions and reordered stragglers are
// not). Owned by one thread.
class DtmfDetector {
 public:
  // The event code (0-15) when the packet starts a new DTMF event, -1
  // otherwise (a packet of a known event, an unreadable one, or an event
  // beyond the 16 DTMF codes).
  int onPacket(uint32_t timestamp, const uint8_t* payload, size_t size);

 private:
  bool has_last_ = false;
  uint32_t last_timestamp_ = 0;
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_RTP_DTMF_DETECTOR_H_
