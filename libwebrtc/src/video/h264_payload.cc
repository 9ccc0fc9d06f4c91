/*
 * Carries H264 between Annex B streams and RTP payloads. packetizeH264() splits a coded picture
 * into NAL units, then sends small ones together, middling ones alone and large ones in fragments.
 * On the receiving side inspectH264() checks one payload and notes whether it belongs to a key
 * frame or begins a frame, and assembleH264() joins a frame's payloads, in order, back into an
 * Annex B stream. The assembler runs the same inspection first, and its unchecked reads rely on
 * that.
 */
#include "video/h264_payload.h"

#include <algorithm>
#include <string>

namespace libwebrtc {

namespace {

// NAL unit types (RFC 6184 5.2, H.264 table 7-1).
constexpr uint8_t kSlice = 1;
constexpr uint8_t kIdrSlice = 5;
constexpr uint8_t kSei = 6;
constexpr uint8_t kSps = 7;
constexpr uint8_t kPps = 8;
constexpr uint8_t kAccessUnitDelimiter = 9;
constexpr uint8_t kStapA = 24;
constexpr uint8_t kFuA = 28;
constexpr uint8_t kTypeMask = 0x1f;
constexpr uint8_t kStartCode[] = {0, 0, 0, 1};

// Points into the caller's buffer and owns nothing, so it must not outlive that buffer.
struct Nal {
  const uint8_t* data;
  size_t size;
};

// The NAL units of an Annex B stream, without their start codes.
std::vector<Nal> splitAnnexB(const uint8_t* data, size_t size) {
  std::vector<Nal> nals;
  // npos means no start code has been seen; bytes before the first one are ignored.
  size_t begin = std::string::npos;
  size_t i = 0;
  while (i + 3 <= size) {
    // Only the three-byte form is searched for. In 00 00 00 01 it matches at the second zero, and
    // the first is trimmed from the end of the unit before it.
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
      if (begin != std::string::npos) {
        size_t end = i;
        while (end > begin && data[end - 1] == 0) {
          --end;  // the zero of a four-byte start code (or trailing zeros)
        }
        nals.push_back({data + begin, end - begin});
      }
      i += 3;
      begin = i;
    } else {
      ++i;
    }
  }
  if (begin != std::string::npos && begin < size) {
    nals.push_back({data + begin, size - begin});
  }
  nals.erase(std::remove_if(nals.begin(), nals.end(), [](const Nal& nal) { return nal.size == 0; }),
             nals.end());
  return nals;
}

// Splits a unit larger than max_payload into FU-A payloads of nearly equal size, so no tiny last
// packet is left. For 2500 bytes and a limit of 1200, room is 1198 and body 2499, which gives 3
// fragments of 833. The unit being over the limit ensures at least two, so no fragment carries
// both the start and end bits.
void appendFragments(const Nal& nal, size_t max_payload,
                     std::vector<std::vector<uint8_t>>& payloads) {
  // The unit's own header byte is not sent but spread over these two: 0x65 gives indicator 0x7c
  // and type 5, so the first fragment's header is 0x85 and the last one's 0x45.
  const uint8_t indicator = (nal.data[0] & 0xe0) | kFuA;
  const uint8_t type = nal.data[0] & kTypeMask;
  const size_t room = max_payload - 2;
  const size_t body = nal.size - 1;
  const size_t count = (body + room - 1) / room;
  const size_t share = (body + count - 1) / count;
  for (size_t offset = 0; offset < body; offset += share) {
    const size_t length = std::min(share, body - offset);
    uint8_t header = type;
    if (offset == 0) {
      header |= 0x80;
    }
    if (offset + length == body) {
      header |= 0x40;
    }
    std::vector<uint8_t> payload = {indicator, header};
    payload.insert(payload.end(), nal.data + 1 + offset, nal.data + 1 + offset + length);
    payloads.push_back(std::move(payload));
  }
}

// Aggregates nals[first, last) into one STAP-A payload (RFC 6184 5.7.1).
std::vector<uint8_t> aggregate(const std::vector<Nal>& nals, size_t first, size_t last) {
  uint8_t forbidden = 0;
  uint8_t importance = 0;
  for (size_t i = first; i < last; ++i) {
    forbidden |= nals[i].data[0] & 0x80;
    importance = std::max<uint8_t>(importance, nals[i].data[0] & 0x60);
  }
  std::vector<uint8_t> payload = {static_cast<uint8_t>(forbidden | importance | kStapA)};
  for (size_t i = first; i < last; ++i) {
    // Each unit is preceded by its size in two bytes, high byte first: 300 is 01 2c.
    payload.push_back(static_cast<uint8_t>(nals[i].size >> 8));
    payload.push_back(static_cast<uint8_t>(nals[i].size & 0xff));
    payload.insert(payload.end(), nals[i].data, nals[i].data + nals[i].size);
  }
  return payload;
}

// A slice whose first_mb_in_slice is 0 (its ue(v) code is the single bit
// 1) opens a picture; so do the parameter sets, SEI and delimiters that
// precede one.
bool opensPicture(uint8_t type, const uint8_t* after_header, size_t remaining) {
  if (type == kSei || type == kSps || type == kPps || type == kAccessUnitDelimiter) {
    return true;
  }
  return (type == kSlice || type == kIdrSlice) && remaining > 0 && (after_header[0] & 0x80) != 0;
}

void noteNal(uint8_t type, const uint8_t* after_header, size_t remaining, bool first,
             VideoPayloadInfo& info) {
  // Adds up over the units of an aggregate: one IDR slice or SPS makes the whole payload key,
  // while begins_frame depends on the first unit alone.
  info.key = info.key || type == kIdrSlice || type == kSps;
  if (first) {
    info.begins_frame = opensPicture(type, after_header, remaining);
  }
}

// Calls `each` with every NAL unit of a STAP-A payload; false when a size
// overruns the payload or a unit is empty.
template <typename Each>
bool forEachAggregated(const uint8_t* data, size_t size, Each each) {
  size_t offset = 1;
  if (offset >= size) {
    return false;
  }
  while (offset < size) {
    if (offset + 2 > size) {
      return false;
    }
    const size_t length = (static_cast<size_t>(data[offset]) << 8) | data[offset + 1];
    offset += 2;
    if (length == 0 || length > size - offset) {
      return false;
    }
    each(data + offset, length);
    offset += length;
  }
  return true;
}

}  // namespace

std::vector<std::vector<uint8_t>> packetizeH264(const uint8_t* data, size_t size,
                                                size_t max_payload) {
  std::vector<std::vector<uint8_t>> payloads;
  // Leaves appendFragments() at least three bytes of room after its two header bytes; with a limit
  // of 2 it would divide by zero.
  if (max_payload < 3 + 2) {
    return payloads;
  }
  const std::vector<Nal> nals = splitAnnexB(data, size);
  size_t i = 0;
  while (i < nals.size()) {
    if (nals[i].size > max_payload) {
      appendFragments(nals[i], max_payload, payloads);
      ++i;
      continue;
    }
    size_t last = i;
    // One byte for the STAP-A header, then two for each size. With a limit of 1200, units of 20
    // and 5 bytes bring this to 30; one of 1180 would make it 1212, so it is left out and sent
    // alone.
    size_t used = 1;
    while (last < nals.size() && used + 2 + nals[last].size <= max_payload) {
      used += 2 + nals[last].size;
      ++last;
    }
    if (last - i >= 2) {
      payloads.push_back(aggregate(nals, i, last));
      i = last;
    } else {
      // Also taken when the unit fits by itself but not with the three bytes of aggregation
      // overhead; `last` then equals `i`, so the step must be ++i to move on.
      payloads.emplace_back(nals[i].data, nals[i].data + nals[i].size);
      ++i;
    }
  }
  return payloads;
}

bool inspectH264(const uint8_t* data, size_t size, VideoPayloadInfo& info) {
  if (size < 1 || (data[0] & 0x80) != 0) {
    return false;  // empty, or the forbidden bit set
  }
  const uint8_t type = data[0] & kTypeMask;
  if (type >= 1 && type <= 23) {
    noteNal(type, data + 1, size - 1, true, info);
    return true;
  }
  if (type == kStapA) {
    bool first = true;
    return forEachAggregated(data, size, [&](const uint8_t* nal, size_t length) {
      noteNal(nal[0] & kTypeMask, nal + 1, length - 1, first, info);
      first = false;
    });
  }
  if (type == kFuA) {
    // Indicator, header and at least one byte of the unit.
    if (size < 3) {
      return false;
    }
    const uint8_t inner = data[1] & kTypeMask;
    const bool starts = (data[1] & 0x80) != 0;
    // Every fragment of a key unit is marked key, but only the one with the start bit can begin a
    // frame.
    info.key = inner == kIdrSlice || inner == kSps;
    info.begins_frame = starts && opensPicture(inner, data + 2, size - 2);
    return true;
  }
  return false;  // STAP-B, MTAP, FU-B: not in packetization mode 1
}

// On false, `frame` may hold the part joined so far and must not be used.
bool assembleH264(const std::vector<const std::vector<uint8_t>*>& payloads,
                  std::vector<uint8_t>& frame) {
  frame.clear();
  bool in_fragment = false;
  for (const std::vector<uint8_t>* payload : payloads) {
    const uint8_t* data = payload->data();
    const size_t size = payload->size();
    VideoPayloadInfo ignored;
    if (!inspectH264(data, size, ignored)) {
      return false;
    }
    const uint8_t type = data[0] & kTypeMask;
    if (type == kFuA) {
      const bool starts = (data[1] & 0x80) != 0;
      if (starts == in_fragment) {
        return false;  // a start inside a unit, or a middle without its start
      }
      if (starts) {
        frame.insert(frame.end(), std::begin(kStartCode), std::end(kStartCode));
        // Rebuilds the header byte that appendFragments() spread out: 0x7c and 0x85 give 0x65
        // again.
        frame.push_back(static_cast<uint8_t>((data[0] & 0xe0) | (data[1] & kTypeMask)));
      }
      frame.insert(frame.end(), data + 2, data + size);
      in_fragment = (data[1] & 0x40) == 0;
      continue;
    }
    if (in_fragment) {
      return false;  // the unit was cut short
    }
    if (type == kStapA) {
      // The result can be ignored, because inspectH264() has already walked the same bytes
      // successfully.
      forEachAggregated(data, size, [&](const uint8_t* nal, size_t length) {
        frame.insert(frame.end(), std::begin(kStartCode), std::end(kStartCode));
        frame.insert(frame.end(), nal, nal + length);
      });
    } else {
      frame.insert(frame.end(), std::begin(kStartCode), std::end(kStartCode));
      frame.insert(frame.end(), data, data + size);
    }
  }
  // A last unit without its end bit fails, and so does an empty list of payloads.
  return !in_fragment && !frame.empty();
}

}  // namespace libwebrtc
