#ifndef LIBWEBRTC_SRC_RTP_RTCP_PACKET_H_
#define LIBWEBRTC_SRC_RTP_RTCP_PACKET_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace libwebrtc {

// One reception report block (RFC 3550 section 6.4.1).
struct ReportBlock {
  uint32_t source_ssrc = 0;
  uint8_t fraction_lost = 0;  // of 256
  int32_t cumulative_lost = 0;
  uint32_t extended_highest_sequence = 0;
  uint32_t jitter = 0;                          // in RTP timestamp units
  uint32_t last_sender_report = 0;              // middle 32 bits of the NTP time of the last SR
  uint32_t delay_since_last_sender_report = 0;  // in 1/65536 s
};

// The sender information of a sender report.
struct SenderInfo {
  uint64_t ntp_time = 0;
  uint32_t rtp_timestamp = 0;
  uint32_t packet_count = 0;
  uint32_t octet_count = 0;
};

// What a compound RTCP packet tells a receiver of one audio stream.
struct RtcpCompound {
  uint32_t sender_ssrc = 0;  // of the first SR or RR
  bool has_sender_info = false;
  SenderInfo sender_info;
  std::vector<ReportBlock> report_blocks;
  std::vector<uint32_t> goodbyes;  // SSRCs of BYE packets
};

// Reads a compound packet: SR, RR and BYE are taken apart, the other types
// stepped over. False when any packet's header or length is not sound, so
// a damaged compound is dropped whole.
bool parseRtcpCompound(const uint8_t* data, size_t size, RtcpCompound& compound);

// Writers, each appending one RTCP packet to `out`.
void appendSenderReport(uint32_t ssrc, const SenderInfo& info,
                        const std::vector<ReportBlock>& blocks, std::vector<uint8_t>& out);
void appendReceiverReport(uint32_t ssrc, const std::vector<ReportBlock>& blocks,
                          std::vector<uint8_t>& out);
void appendSdesCname(uint32_t ssrc, const std::string& cname, std::vector<uint8_t>& out);
void appendBye(uint32_t ssrc, std::vector<uint8_t>& out);

// The middle 32 bits of a 64-bit NTP time, as LSR fields carry them.
inline uint32_t compactNtp(uint64_t ntp_time) {
  return static_cast<uint32_t>(ntp_time >> 16);
}

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_RTP_RTCP_PACKET_H_
