#include <algorithm>

#include "video/video_payload.h"
#include "video/vp8_payload.h"

namespace libwebrtc {

namespace {

constexpr size_t kDescriptorSize = 4;  // X, I and a 15-bit picture ID

}  // namespace

std::vector<std::vector<uint8_t>> packetizeVp8(const uint8_t* data, size_t size,
                                               uint16_t picture_id, size_t max_payload) {
  std::vector<std::vector<uint8_t>> payloads;
  if (size == 0 || max_payload <= kDescriptorSize) {
    return payloads;
  }
  const size_t room = max_payload - kDescriptorSize;
  const size_t count = (size + room - 1) / room;
  // Even sizes, so that the last packet is not a sliver.
  const size_t share = (size + count - 1) / count;
  for (size_t offset = 0; offset < size; offset += share) {
    const size_t length = std::min(share, size - offset);
    std::vector<uint8_t> payload = {static_cast<uint8_t>(0x80 | (offset == 0 ? 0x10 : 0x00)), 0x80,
                                    static_cast<uint8_t>(0x80 | ((picture_id >> 8) & 0x7f)),
                                    static_cast<uint8_t>(picture_id & 0xff)};
    payload.insert(payload.end(), data + offset, data + offset + length);
    payloads.push_back(std::move(payload));
  }
  return payloads;
}

bool parseVp8Descriptor(const uint8_t* data, size_t size, Vp8Descriptor& descriptor) {
  // RFC 7741 4.2.
  size_t offset = 0;
  if (size < 1) {
    return false;
  }
  const uint8_t first = data[offset++];
  descriptor.start_of_partition = (first & 0x10) != 0;
  descriptor.partition_id = first & 0x07;
  if ((first & 0x80) != 0) {
    if (offset >= size) {
      return false;
    }
    const uint8_t extension = data[offset++];
    if ((extension & 0x80) != 0) {  // I: picture ID, 7 or 15 bits
      if (offset >= size) {
        return false;
      }
      offset += (data[offset] & 0x80) != 0 ? 2 : 1;
    }
    if ((extension & 0x40) != 0) {  // L: TL0PICIDX
      ++offset;
    }
    if ((extension & 0x30) != 0) {  // T or K: TID, Y and KEYIDX share a byte
      ++offset;
    }
  }
  if (offset >= size) {
    return false;  // a descriptor without payload
  }
  descriptor.header_size = offset;
  return true;
}

bool inspectVp8(const uint8_t* data, size_t size, VideoPayloadInfo& info) {
  Vp8Descriptor descriptor;
  if (!parseVp8Descriptor(data, size, descriptor)) {
    return false;
  }
  info.begins_frame = descriptor.start_of_partition && descriptor.partition_id == 0;
  if (!info.begins_frame) {
    return true;
  }
  // RFC 6386 9.1: the frame tag's P bit is 0 for a key frame, whose header
  // then holds a start code and the 14-bit width and height.
  const uint8_t* frame = data + descriptor.header_size;
  const size_t length = size - descriptor.header_size;
  info.key = (frame[0] & 0x01) == 0;
  if (!info.key) {
    return true;
  }
  if (length < 10 || frame[3] != 0x9d || frame[4] != 0x01 || frame[5] != 0x2a) {
    return false;
  }
  info.width = (frame[6] | (frame[7] << 8)) & 0x3fff;
  info.height = (frame[8] | (frame[9] << 8)) & 0x3fff;
  return true;
}

}  // namespace libwebrtc
