/*
 * Lists the holes that arrivals leave below the highest sequence number seen, and hands them out
 * as requests until they are filled or given up.
 */
#include "video/nack_tracker.h"

namespace libwebrtc {

bool NackTracker::onPacket(int64_t sequence) {
  if (!highest_) {
    highest_ = sequence;
    return true;
  }
  if (sequence <= *highest_) {
    missing_.erase(sequence);  // a repair, or a packet that was only late
    return true;
  }
  // 13 after 10 gives a gap of 2 and lists 11 and 12; 11 after 10 gives 0 and lists nothing.
  const int64_t gap = sequence - *highest_ - 1;
  highest_ = sequence;
  if (gap > kMaxGap) {
    missing_.clear();
    return false;
  }
  for (int64_t lost = sequence - gap; lost < sequence; ++lost) {
    missing_.emplace(lost, Entry());
  }
  return true;
}

std::vector<uint16_t> NackTracker::due(int64_t now_us, bool& gave_up) {
  std::vector<uint16_t> asked;
  gave_up = false;
  for (auto it = missing_.begin(); it != missing_.end();) {
    Entry& entry = it->second;
    if (entry.retries >= kMaxRetries) {
      gave_up = true;
      it = missing_.erase(it);
      continue;
    }
    // A negative time means never asked, so a new hole is due at once.
    if (entry.last_sent_us < 0 || now_us - entry.last_sent_us >= kRetryIntervalUs) {
      entry.last_sent_us = now_us;
      ++entry.retries;
      asked.push_back(static_cast<uint16_t>(it->first));
    }
    ++it;
  }
  return asked;
}

}  // namespace libwebrtc
