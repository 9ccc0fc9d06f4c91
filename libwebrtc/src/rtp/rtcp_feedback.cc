/*
 * Reads and writes the RTCP packets by which a receiver asks for lost packets or a fresh picture.
 * parseRtcpFeedback() walks the compound by each packet's length field and passes every packet to
 * readFeedbackPacket(), which picks a reader by type and format. The append functions build the
 * same layouts in the other direction, sharing one header writer.
 */
#include "rtp/rtcp_feedback.h"

#include <utility>

#include "rtp/byte_io.h"

namespace libwebrtc {

namespace {

constexpr uint8_t kTransportFeedback = 205;  // RTPFB
constexpr uint8_t kPayloadFeedback = 206;    // PSFB
constexpr uint8_t kGenericNack = 1;
constexpr uint8_t kPictureLoss = 1;
constexpr uint8_t kFullIntraRequest = 4;
constexpr size_t kCommonSize = 12;  // header, sender SSRC, media SSRC

// 0x80 sets protocol version 2 without padding, and the format fills the low five bits. The length
// counts the 32-bit words after this first one.
void appendFeedbackHeader(uint8_t format, uint8_t type, size_t words_after_header,
                          std::vector<uint8_t>& out) {
  out.push_back(static_cast<uint8_t>(0x80 | format));
  out.push_back(type);
  appendU16(out, static_cast<uint16_t>(words_after_header));
}

// Each 4-byte entry names one packet and, by bit n of its mask, the packet n + 1 after it: first
// 100 with mask 0b101 yields 100, 101 and 103. The 16-bit cast carries the numbers across the wrap
// from 65535 to 0.
bool readNacks(const uint8_t* fci, size_t size, RtcpFeedback& feedback) {
  if (size % 4 != 0) {
    return false;
  }
  for (size_t offset = 0; offset < size; offset += 4) {
    const uint16_t first = readU16(fci + offset);
    const uint16_t mask = readU16(fci + offset + 2);
    feedback.nacked.push_back(first);
    for (int bit = 0; bit < 16; ++bit) {
      if ((mask >> bit) & 1) {
        feedback.nacked.push_back(static_cast<uint16_t>(first + bit + 1));
      }
    }
  }
  return true;
}

// Each entry takes 8 bytes and begins with the SSRC it is meant for; the sequence number that
// follows is not looked at.
bool readFirs(const uint8_t* fci, size_t size, uint32_t media_ssrc, RtcpFeedback& feedback) {
  if (size % 8 != 0) {
    return false;
  }
  for (size_t offset = 0; offset < size; offset += 8) {
    if (readU32(fci + offset) == media_ssrc) {
      feedback.full_intra_request = true;
    }
  }
  return true;
}

bool readFeedbackPacket(uint8_t format, uint8_t type, const uint8_t* packet, size_t size,
                        uint32_t media_ssrc, RtcpFeedback& feedback) {
  if (type != kTransportFeedback && type != kPayloadFeedback) {
    // Other packet types are fine in a compound, so they count as sound and are stepped over, as
    // are unknown formats further down.
    return true;
  }
  if (size < kCommonSize) {
    return false;
  }
  const bool ours = readU32(packet + 8) == media_ssrc;
  const uint8_t* fci = packet + kCommonSize;
  const size_t fci_size = size - kCommonSize;
  if (type == kTransportFeedback && format == kGenericNack) {
    // A NACK for another source is passed over without checking its entries.
    return !ours || readNacks(fci, fci_size, feedback);
  }
  if (type == kPayloadFeedback && format == kPictureLoss) {
    // Combined with the earlier value, so a later indication for another source does not clear one
    // meant for this source.
    feedback.picture_loss = feedback.picture_loss || ours;
    return true;
  }
  if (type == kPayloadFeedback && format == kFullIntraRequest) {
    // RFC 5104 4.3.1.2: the media SSRC field is unused; the FCI names it.
    return readFirs(fci, fci_size, media_ssrc, feedback);
  }
  return true;
}

}  // namespace

bool parseRtcpFeedback(const uint8_t* data, size_t size, uint32_t media_ssrc,
                       RtcpFeedback& feedback) {
  // Collected apart and handed over at the end, so the caller's `feedback` stays untouched on
  // failure.
  RtcpFeedback found;
  size_t offset = 0;
  while (offset < size) {
    // Four bytes must remain before the length field can be read.
    if (size - offset < 4 || (data[offset] >> 6) != 2) {
      return false;
    }
    // The field leaves out the first word: 2 means 12 bytes. The result is at least 4, so the loop
    // always advances.
    const size_t length = (static_cast<size_t>(readU16(data + offset + 2)) + 1) * 4;
    if (length > size - offset) {
      return false;
    }
    if (!readFeedbackPacket(data[offset] & 0x1f, data[offset + 1], data + offset, length,
                            media_ssrc, found)) {
      return false;
    }
    offset += length;
  }
  feedback = std::move(found);
  return true;
}

void appendNack(uint32_t sender_ssrc, uint32_t media_ssrc, const std::vector<uint16_t>& missing,
                std::vector<uint8_t>& out) {
  // RFC 4585 6.2.1: a packet ID and a bitmask of the 16 that follow it.
  std::vector<std::pair<uint16_t, uint16_t>> items;
  for (uint16_t sequence : missing) {
    // Measured from the first number of the current item, modulo 2^16. The list 100, 101, 103, 120
    // gives distances 1, 3 and 20, hence the items (100, 0b101) and (120, 0).
    const uint16_t distance =
        static_cast<uint16_t>(sequence - (items.empty() ? 0 : items.back().first));
    if (!items.empty() && distance >= 1 && distance <= 16) {
      items.back().second |= static_cast<uint16_t>(1u << (distance - 1));
    } else {
      items.emplace_back(sequence, 0);
    }
  }
  // Two words for the SSRCs and one for each item.
  appendFeedbackHeader(kGenericNack, kTransportFeedback, 2 + items.size(), out);
  appendU32(out, sender_ssrc);
  appendU32(out, media_ssrc);
  for (const auto& item : items) {
    appendU16(out, item.first);
    appendU16(out, item.second);
  }
}

void appendPictureLoss(uint32_t sender_ssrc, uint32_t media_ssrc, std::vector<uint8_t>& out) {
  // A picture loss indication has no entries, so the two SSRCs are its whole body.
  appendFeedbackHeader(kPictureLoss, kPayloadFeedback, 2, out);
  appendU32(out, sender_ssrc);
  appendU32(out, media_ssrc);
}

void appendFullIntraRequest(uint32_t sender_ssrc, uint32_t media_ssrc, uint8_t sequence,
                            std::vector<uint8_t>& out) {
  // Four words: the two SSRC fields, the target SSRC, and the sequence number with three zero
  // bytes.
  appendFeedbackHeader(kFullIntraRequest, kPayloadFeedback, 4, out);
  appendU32(out, sender_ssrc);
  // The media SSRC field stays zero, as the entry below names the source; readFirs() looks for it
  // there.
  appendU32(out, 0);
  appendU32(out, media_ssrc);
  out.push_back(sequence);
  appendU24(out, 0);
}

}  // namespace libwebrtc
