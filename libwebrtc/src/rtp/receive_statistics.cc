/*
 * Turns the arrivals of one source's packets into loss and jitter figures. onPacket() extends the
 * 16-bit sequence number with a wrap count and smooths the variation in transit time.
 * makeReportBlock() compares the totals with those saved by the previous call, so each call closes
 * one loss interval. onSenderReport() keeps what the block needs to echo the latest sender report.
 */
#include "rtp/receive_statistics.h"

#include <algorithm>
#include <cstdlib>

namespace libwebrtc {

namespace {
constexpr uint16_t kMaxDropout = 3000;
constexpr uint16_t kMaxMisorder = 100;
constexpr uint32_t kSequenceModulus = 1u << 16;
}  // namespace

void ReceiveStatistics::onPacket(uint16_t sequence_number, uint32_t rtp_timestamp,
                                 int64_t arrival_us, size_t payload_bytes, size_t header_bytes) {
  if (received_ == 0) {
    base_sequence_ = sequence_number;
    max_sequence_ = sequence_number;
  } else {
    // The distance ahead, modulo 2^16: below kMaxDropout it is progress, while a value within
    // kMaxMisorder of the modulus is a packet slightly behind.
    const uint16_t delta = static_cast<uint16_t>(sequence_number - max_sequence_);
    if (delta < kMaxDropout) {
      // A smaller number that is still ahead has wrapped: after 65535, number 2 has delta 3, and
      // the extended number becomes 65538.
      if (sequence_number < max_sequence_) {
        cycles_ += kSequenceModulus;
      }
      max_sequence_ = sequence_number;
    } else if (delta <= kSequenceModulus - kMaxMisorder) {
      // A large jump: taken as a restart of the sender only when the next
      // packet follows it (RFC 3550 A.1).
      if (sequence_number == bad_sequence_) {
        base_sequence_ = sequence_number;
        max_sequence_ = sequence_number;
        cycles_ = 0;
        // The priors restart along with the counts; otherwise the next interval would be measured
        // against the old sequence.
        expected_prior_ = 0;
        received_prior_ = 0;
        received_ = 0;
      } else {
        // The jumping packet itself is not counted; it just names the number that would confirm a
        // restart.
        bad_sequence_ = (sequence_number + 1u) & (kSequenceModulus - 1);
        return;
      }
    }
    // Otherwise a duplicate or reordered packet: counted, no sequence change.
  }
  ++received_;
  payload_bytes_ += payload_bytes;
  header_bytes_ += header_bytes;

  // Converts to timestamp units: 20000 us at 48000 Hz is 960. The clocks' unknown offset cancels
  // out when two transits are subtracted.
  const int64_t arrival = arrival_us * clock_rate_ / 1000000;
  const int64_t transit = arrival - static_cast<int64_t>(rtp_timestamp);
  if (has_transit_) {
    // The timestamp wraps at 2^32: the difference is taken in 32 bits.
    const auto d = static_cast<int32_t>(static_cast<uint32_t>(transit - last_transit_));
    // A running mean with gain 1/16: from 0, a difference of 160 gives 10, and a second one gives
    // 19.375.
    jitter_ += (std::abs(static_cast<double>(d)) - jitter_) / 16.0;
  }
  has_transit_ = true;
  last_transit_ = transit;
}

void ReceiveStatistics::onSenderReport(uint64_t sender_ntp_time, uint64_t arrival_ntp_time) {
  last_sender_report_ = compactNtp(sender_ntp_time);
  last_sender_report_arrival_ = arrival_ntp_time;
}

int64_t ReceiveStatistics::expected() const {
  // Both ends count: base 10 and highest 14 make 5 expected packets.
  return received_ == 0 ? 0 : static_cast<int64_t>(extendedHighest()) - base_sequence_ + 1;
}

int64_t ReceiveStatistics::packetsLost() const {
  // Goes negative when duplicates outnumber the losses, as they count as received.
  return expected() - static_cast<int64_t>(received_);
}

double ReceiveStatistics::jitterSeconds() const {
  return clock_rate_ > 0 ? jitter_ / clock_rate_ : 0.0;
}

ReportBlock ReceiveStatistics::makeReportBlock(uint32_t ssrc, uint64_t now_ntp_time) {
  ReportBlock block;
  block.source_ssrc = ssrc;
  const int64_t expected_interval = expected() - expected_prior_;
  const int64_t received_interval = static_cast<int64_t>(received_ - received_prior_);
  const int64_t lost_interval = expected_interval - received_interval;
  // Saved after the interval is computed, as these become the start of the next one.
  expected_prior_ = expected();
  received_prior_ = received_;
  if (expected_interval > 0 && lost_interval > 0) {
    // In 256ths: 5 lost of 100 gives 1280 / 100 = 12. A total loss would give 256, which does not
    // fit the byte, hence the cap.
    block.fraction_lost =
        static_cast<uint8_t>(std::min<int64_t>(255, (lost_interval << 8) / expected_interval));
  }
  block.cumulative_lost =
      static_cast<int32_t>(std::clamp<int64_t>(packetsLost(), -0x800000, 0x7FFFFF));
  block.extended_highest_sequence = extendedHighest();
  block.jitter = static_cast<uint32_t>(jitter_);
  if (last_sender_report_ != 0) {
    block.last_sender_report = last_sender_report_;
    // Unsigned subtraction in units of 1/65536 s, which survives a wrap of the compact time; 1.5 s
    // gives 98304.
    block.delay_since_last_sender_report =
        compactNtp(now_ntp_time) - compactNtp(last_sender_report_arrival_);
  }
  return block;
}

}  // namespace libwebrtc
