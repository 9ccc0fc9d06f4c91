#ifndef LIBWEBRTC_SRC_RTP_DTMF_EVENT_H_
#define LIBWEBRTC_SRC_RTP_DTMF_EVENT_H_

#include <cstddef>
#include <cstdint>

namespace libwebrtc {

// The payload of an RFC 4733 telephone-event packet (section 2.3).
struct DtmfEvent {
  static constexpr size_t kSize = 4;

  uint8_t code = 0;  // 0-9, * 10, # 11, A-D 12-15, others beyond
  bool end = false;
  uint8_t volume = 10;    // -dBm0, 0-63
  uint16_t duration = 0;  // in the payload's clock units

  // False for a payload shorter than four bytes.
  static bool parse(const uint8_t* payload, size_t size, DtmfEvent& event);
  void write(uint8_t* payload) const;
};

// The event code of a DTMF character (0-9, *, #, A-D in either case), -1
// for any other.
int dtmfCodeOf(char tone);

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_RTP_DTMF_EVENT_H_
