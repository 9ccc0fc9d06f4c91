#ifndef LIBWEBRTC_SRC_RTP_RTCP_FEEDBACK_H_
#define LIBWEBRTC_SRC_RTP_RTCP_FEEDBACK_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace libwebrtc {

// The feedback a compound RTCP packet gives about one media source: RFC
// 4585 generic NACK and picture loss indication, RFC 5104 full intra
// request.
struct RtcpFeedback {
  std::vector<uint16_t> nacked;  // sequence numbers, as the NACKs list them
  bool picture_loss = false;
  bool full_intra_request = false;
};

// Collects the feedback about `media_ssrc` from a compound packet; false
// (with nothing taken) when a packet's header, length or FCI is not sound.
bool parseRtcpFeedback(const uint8_t* data, size_t size, uint32_t media_ssrc,
                       RtcpFeedback& feedback);

// Writers, each appending one feedback packet to `out`. A NACK names the
// missing sequence numbers in ascending order (wrap-around included).
void appendNack(uint32_t sender_ssrc, uint32_t media_ssrc, const std::vector<uint16_t>& missing,
                std::vector<uint8_t>& out);
void appendPictureLoss(uint32_t sender_ssrc, uint32_t media_ssrc, std::vector<uint8_t>& out);
void appendFullIntraRequest(uint32_t sender_ssrc, uint32_t media_ssrc, uint8_t sequence,
                            std::vector<uint8_t>& out);

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_RTP_RTCP_FEEDBACK_H_
