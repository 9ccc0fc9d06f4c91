/*
 * Buffers packets by unwrapped sequence number and releases whole frames from them. insert() files
 * a packet, and pop() looks for a frame with frameAt(), which only reads, then lets take() move
 * the payloads out and advance next_. That position decides both which late packets are refused
 * and where the next frame must start; while it is unset, only a key frame can be handed on.
 */
#include "video/frame_assembler.h"

#include <iterator>
#include <utility>

namespace libwebrtc {

bool FrameAssembler::insert(Packet packet) {
  if ((next_ && packet.sequence < *next_) || packets_.count(packet.sequence) > 0) {
    return false;
  }
  if (packets_.size() >= kMaxPackets) {
    packets_.clear();
    next_.reset();  // only a key frame can start again
    return false;
  }
  const int64_t sequence = packet.sequence;
  packets_.emplace(sequence, std::move(packet));
  return true;
}

std::optional<FrameAssembler::Frame> FrameAssembler::pop() {
  if (next_) {
    if (auto frame = frameAt(*next_)) {
      take(*frame, *next_);
      return frame;
    }
  }
  // Reached when the next frame in order is missing or incomplete: a later whole key frame is then
  // preferred to waiting for the gap to fill.
  for (auto it = packets_.begin(); it != packets_.end(); ++it) {
    const Packet& packet = it->second;
    if (!packet.info.begins_frame || !packet.info.key) {
      continue;
    }
    // Only where a run of the frame's packets begins: a run is walked once.
    if (it != packets_.begin()) {
      const auto before = std::prev(it);
      if (before->first + 1 == it->first && before->second.timestamp == packet.timestamp) {
        continue;
      }
    }
    if (auto frame = frameAt(it->first)) {
      const int64_t first = it->first;
      packets_.erase(packets_.begin(), it);
      take(*frame, first);
      return frame;
    }
  }
  return std::nullopt;
}

std::optional<FrameAssembler::Frame> FrameAssembler::frameAt(int64_t first) const {
  const auto begin = packets_.find(first);
  if (begin == packets_.end()) {
    return std::nullopt;
  }
  // The frame's packets up to its marker, or up to the next frame where
  // the sender left the marker out.
  auto end = begin;
  int64_t expected = first;
  bool whole = false;
  while (end != packets_.end() && end->first == expected &&
         end->second.timestamp == begin->second.timestamp) {
    whole = end->second.marker;
    ++end;
    ++expected;
    if (whole) {
      break;
    }
  }
  // A packet that follows without a gap but has another timestamp proves the frame ended. With 10
  // and 11 at one timestamp and no marker, the frame is whole once 12 arrives with a new
  // timestamp; if 13 arrives first, it has to wait.
  whole = whole || (end != packets_.end() && end->first == expected);
  if (!whole) {
    return std::nullopt;
  }
  Frame frame;
  frame.payload_type = begin->second.payload_type;
  frame.timestamp = begin->second.timestamp;
  frame.key = begin->second.info.key;
  frame.width = begin->second.info.width;
  frame.height = begin->second.info.height;
  size_t bytes = 0;
  for (auto it = begin; it != end; ++it) {
    bytes += it->second.payload.size();
    // A malformed frame is still returned, so that take() can move next_ past its packets.
    frame.malformed = frame.malformed || it->second.malformed || bytes > kMaxFrameBytes ||
                      it->second.payload_type != frame.payload_type;
  }
  return frame;
}

void FrameAssembler::take(Frame& frame, int64_t first) {
  auto it = packets_.find(first);
  while (it != packets_.end() && it->second.timestamp == frame.timestamp) {
    const bool last = it->second.marker;
    if (!frame.malformed) {
      frame.payloads.push_back(std::move(it->second.payload));
    }
    next_ = it->first + 1;
    it = packets_.erase(it);
    if (last) {
      break;
    }
  }
}

}  // namespace libwebrtc
