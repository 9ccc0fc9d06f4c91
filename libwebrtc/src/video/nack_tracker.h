#ifndef LIBWEBRTC_SRC_VIDEO_NACK_TRACKER_H_
#define LIBWEBRTC_SRC_VIDEO_NACK_TRACKER_H_

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace libwebrtc {

// The packets of a received stream that are missing, and when to ask for
// each again (RFC 4585 generic NACK). Owned by one thread.
class NackTracker {
 public:
  // Gaps wider than this are not repaired packet by packet.
  static constexpr int64_t kMaxGap = 500;
  static constexpr int kMaxRetries = 10;
  static constexpr int64_t kRetryIntervalUs = 50000;

  // Notes an arrival (unwrapped sequence number). False when it opened a
  // gap too wide to repair: the caller asks for a key frame instead.
  bool onPacket(int64_t sequence);
  // The sequence numbers to ask for now; `gave_up` is set when a packet
  // ran out of retries (its frame will not be whole).
  std::vector<uint16_t> due(int64_t now_us, bool& gave_up);
  bool empty() const { return missing_.empty(); }

 private:
  struct Entry {
    int64_t last_sent_us = -1;
    int retries = 0;
  };
  std::map<int64_t, Entry> missing_;
  std::optional<int64_t> highest_;
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_VIDEO_NACK_TRACKER_H_
