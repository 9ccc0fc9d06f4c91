/*
 * Converts between RTCP bytes and the report structures. parseRtcpCompound() checks each packet's
 * header and length, then readPacket() interprets the body and adds to one shared RtcpCompound.
 * The writers append complete packets to a byte vector, so a compound is built by calling them in
 * turn on the same vector. Lengths in the headers are counted in 32-bit words without the header
 * itself, which is why every writer works out its size before writing.
 */
#include "rtp/rtcp_packet.h"

#include <algorithm>

#include "rtp/byte_io.h"

namespace libwebrtc {

namespace {

constexpr uint8_t kSenderReport = 200;
constexpr uint8_t kReceiverReport = 201;
constexpr uint8_t kSourceDescription = 202;
constexpr uint8_t kGoodbye = 203;
constexpr size_t kReportBlockSize = 24;
constexpr size_t kSenderInfoSize = 20;
constexpr size_t kMaxReportBlocks = 31;
constexpr uint8_t kCnameItem = 1;

// Reads 24 bytes without a check of its own; readReportBlocks() has compared the size with the
// count before.
ReportBlock readReportBlock(const uint8_t* data) {
  ReportBlock block;
  block.source_ssrc = readU32(data);
  block.fraction_lost = data[4];
  // Cumulative loss is a signed 24-bit number: duplicates can make it negative.
  const uint32_t lost = readU24(data + 5);
  // Copies bit 23 into the upper byte to keep the sign: 0xFFFFFF becomes 0xFFFFFFFF, which is -1.
  block.cumulative_lost = static_cast<int32_t>((lost & 0x800000) ? (lost | 0xFF000000u) : lost);
  block.extended_highest_sequence = readU32(data + 8);
  block.jitter = readU32(data + 12);
  block.last_sender_report = readU32(data + 16);
  block.delay_since_last_sender_report = readU32(data + 20);
  return block;
}

// Reads the report blocks after a packet's fixed part; false when the
// packet is shorter than its count says.
bool readReportBlocks(const uint8_t* body, size_t size, size_t count, RtcpCompound& compound) {
  if (size < count * kReportBlockSize) {
    return false;
  }
  for (size_t i = 0; i < count; ++i) {
    compound.report_blocks.push_back(readReportBlock(body + i * kReportBlockSize));
  }
  return true;
}

// `body` starts after the 4-byte header, and `count` is the header's five-bit field: report blocks
// in SR and RR, SSRCs in BYE.
bool readPacket(uint8_t type, size_t count, const uint8_t* body, size_t size,
                RtcpCompound& compound, bool& seen_report) {
  switch (type) {
    case kSenderReport:
      // The sender's SSRC and the 20 bytes of sender information must be there before anything is
      // read; the report blocks follow at offset 24.
      if (size < 4 + kSenderInfoSize) {
        return false;
      }
      // The first report of the compound settles the sender. Later ones add just their blocks, so
      // an SR after an RR leaves has_sender_info false.
      if (!seen_report) {
        compound.sender_ssrc = readU32(body);
        compound.has_sender_info = true;
        compound.sender_info.ntp_time =
            (static_cast<uint64_t>(readU32(body + 4)) << 32) | readU32(body + 8);
        compound.sender_info.rtp_timestamp = readU32(body + 12);
        compound.sender_info.packet_count = readU32(body + 16);
        compound.sender_info.octet_count = readU32(body + 20);
        seen_report = true;
      }
      return readReportBlocks(body + 24, size - 24, count, compound);
    case kReceiverReport:
      if (size < 4) {
        return false;
      }
      if (!seen_report) {
        compound.sender_ssrc = readU32(body);
        seen_report = true;
      }
      return readReportBlocks(body + 4, size - 4, count, compound);
    case kGoodbye:
      // Bytes beyond the counted SSRCs, such as a reason text, are accepted and ignored. A count
      // of zero adds nothing.
      if (size < 4 * count) {
        return false;
      }
      for (size_t i = 0; i < count; ++i) {
        compound.goodbyes.push_back(readU32(body + 4 * i));
      }
      return true;
    default:
      return true;  // SDES, APP, feedback and extended reports carry nothing used here
  }
}

// Appends the common header with the length of `words` 32-bit words after it.
void appendHeader(uint8_t count, uint8_t type, size_t words, std::vector<uint8_t>& out) {
  // Version 2 in the top bits, no padding; `count` must stay within 31 to leave those bits alone.
  out.push_back(static_cast<uint8_t>(0x80 | count));
  out.push_back(type);
  appendU16(out, static_cast<uint16_t>(words));
}

void appendReportBlock(const ReportBlock& block, std::vector<uint8_t>& out) {
  appendU32(out, block.source_ssrc);
  out.push_back(block.fraction_lost);
  // Clamped to the signed 24-bit range first, so that masking off the upper byte keeps the value:
  // -1 is written as 0xFFFFFF, which readReportBlock() turns back into -1.
  const int32_t lost = std::clamp(block.cumulative_lost, -0x800000, 0x7FFFFF);
  appendU24(out, static_cast<uint32_t>(lost) & 0xFFFFFF);
  appendU32(out, block.extended_highest_sequence);
  appendU32(out, block.jitter);
  appendU32(out, block.last_sender_report);
  appendU32(out, block.delay_since_last_sender_report);
}

}  // namespace

// Starts from an empty result and fills it packet by packet. After a failure it still holds what
// the earlier packets gave, so use it only when the return value is true.
bool parseRtcpCompound(const uint8_t* data, size_t size, RtcpCompound& compound) {
  compound = RtcpCompound();
  bool seen_report = false;
  size_t offset = 0;
  // Makes empty input a failure; the loop alone would let it through.
  if (size < 4) {
    return false;
  }
  while (offset < size) {
    if (size - offset < 4 || (data[offset] >> 6) != 2) {
      return false;
    }
    // A length field of 6 means 28 bytes. The smallest result is 4, so `length - 4` below cannot
    // underflow.
    const size_t length = (static_cast<size_t>(readU16(data + offset + 2)) + 1) * 4;
    if (length > size - offset) {
      return false;
    }
    const size_t count = data[offset] & 0x1F;
    if (!readPacket(data[offset + 1], count, data + offset + 4, length - 4, compound,
                    seen_report)) {
      return false;
    }
    offset += length;
  }
  return true;
}

void appendSenderReport(uint32_t ssrc, const SenderInfo& info,
                        const std::vector<ReportBlock>& blocks, std::vector<uint8_t>& out) {
  // The header's count field has five bits, so blocks beyond the 31st are left out.
  const size_t count = std::min(blocks.size(), kMaxReportBlocks);
  // Six words for the SSRC and sender information, then six per block: one block makes 12 words,
  // or 52 bytes with the header.
  appendHeader(static_cast<uint8_t>(count), kSenderReport, 6 + 6 * count, out);
  appendU32(out, ssrc);
  appendU32(out, static_cast<uint32_t>(info.ntp_time >> 32));
  appendU32(out, static_cast<uint32_t>(info.ntp_time));
  appendU32(out, info.rtp_timestamp);
  appendU32(out, info.packet_count);
  appendU32(out, info.octet_count);
  for (size_t i = 0; i < count; ++i) {
    appendReportBlock(blocks[i], out);
  }
}

void appendReceiverReport(uint32_t ssrc, const std::vector<ReportBlock>& blocks,
                          std::vector<uint8_t>& out) {
  const size_t count = std::min(blocks.size(), kMaxReportBlocks);
  // One word for the SSRC and six per block. With no blocks this is still a complete 8-byte
  // report.
  appendHeader(static_cast<uint8_t>(count), kReceiverReport, 1 + 6 * count, out);
  appendU32(out, ssrc);
  for (size_t i = 0; i < count; ++i) {
    appendReportBlock(blocks[i], out);
  }
}

void appendSdesCname(uint32_t ssrc, const std::string& cname, std::vector<uint8_t>& out) {
  // The item's length field is a single byte, so a longer name is cut at 255 bytes.
  const size_t length = std::min<size_t>(cname.size(), 255);
  // SSRC, item type, item length, text, then at least one zero ending the
  // item list, padded to a 32-bit boundary.
  const size_t chunk = 4 + 2 + length + 1;
  // Rounds up to whole words. A 5-character name needs 12 bytes and gets one zero; a 6-character
  // name needs 13, is padded to 16 and gets four.
  const size_t padded = (chunk + 3) / 4 * 4;
  appendHeader(1, kSourceDescription, padded / 4, out);
  appendU32(out, ssrc);
  out.push_back(kCnameItem);
  out.push_back(static_cast<uint8_t>(length));
  out.insert(out.end(), cname.begin(), cname.begin() + static_cast<std::ptrdiff_t>(length));
  out.insert(out.end(), padded - (4 + 2 + length), 0);
}

void appendBye(uint32_t ssrc, std::vector<uint8_t>& out) {
  // One SSRC and no reason text, so the body is a single word.
  appendHeader(1, kGoodbye, 1, out);
  appendU32(out, ssrc);
}

}  // namespace libwebrtc
