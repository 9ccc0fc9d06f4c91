#ifndef LIBWEBRTC_SRC_RTP_RECEIVE_STATISTICS_H_
#define LIBWEBRTC_SRC_RTP_RECEIVE_STATISTICS_H_

#include <cstdint>

#include "rtp/rtcp_packet.h"

namespace libwebrtc {

// The reception statistics of one remote RTP source (RFC 3550 appendix A.1,
// A.3 and A.8): extended highest sequence number, loss and interarrival
// jitter, and what the next reception report block says. Owned by one
// thread (the worker thread).
class ReceiveStatistics {
 public:
  explicit ReceiveStatistics(int clock_rate) : clock_rate_(clock_rate) {}

  // Accounts one packet that arrived at `arrival_us` (a steady clock).
  void onPacket(uint16_t sequence_number, uint32_t rtp_timestamp, int64_t arrival_us,
                size_t payload_bytes, size_t header_bytes);
  // Notes the remote sender report that arrived at `arrival_ntp`.
  void onSenderReport(uint64_t sender_ntp_time, uint64_t arrival_ntp_time);

  // The block about `ssrc` for a report sent at `now_ntp`; starts the next
  // interval of the loss fraction.
  ReportBlock makeReportBlock(uint32_t ssrc, uint64_t now_ntp_time);

  bool hasPackets() const { return received_ > 0; }
  uint64_t packetsReceived() const { return received_; }
  uint64_t payloadBytes() const { return payload_bytes_; }
  uint64_t headerBytes() const { return header_bytes_; }
  int64_t packetsLost() const;
  double jitterSeconds() const;

 private:
  uint32_t extendedHighest() const { return cycles_ + max_sequence_; }
  int64_t expected() const;

  const int clock_rate_;
  uint64_t received_ = 0;
  uint64_t payload_bytes_ = 0;
  uint64_t header_bytes_ = 0;
  uint16_t base_sequence_ = 0;
  uint16_t max_sequence_ = 0;
  uint32_t cycles_ = 0;              // sequence number wrap-arounds, shifted by 16
  uint32_t bad_sequence_ = 0x10001;  // a jump that resynchronises when the next packet follows it
  bool has_transit_ = false;
  int64_t last_transit_ = 0;
  double jitter_ = 0.0;  // in timestamp units
  int64_t expected_prior_ = 0;
  uint64_t received_prior_ = 0;
  uint32_t last_sender_report_ = 0;          // compact NTP of the last SR, 0 for none
  uint64_t last_sender_report_arrival_ = 0;  // NTP time it arrived
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_RTP_RECEIVE_STATISTICS_H_
