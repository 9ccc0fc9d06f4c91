/*
 * Runs one stream's audio from insert(), which places each packet on a 64-bit timeline, to pull(),
 * which hands out one fixed-size frame per call. Between them packets_ keeps undecoded payloads
 * sorted by position, and pcm_ keeps decoded samples that a frame has not used yet.
 * next_timestamp_ is the playout point that ties the two: insert() judges lateness by it, and
 * fill() compares it with the front packet to choose between decoding, concealing and dropping. It
 * has meaning only while playing_ is set.
 */
#include "rtp/jitter_buffer.h"

#include <algorithm>

namespace libwebrtc {

namespace {
// A second of frames above the target before one is skipped.
constexpr int kExcessFramesBeforeSkip = 50;
// Longest packet any codec here carries: 120 ms at 48 kHz.
constexpr size_t kMaxPacketSamples = 5760;
// Packets held at most: 5 s of 20 ms frames; older ones make room.
constexpr size_t kMaxPackets = 250;
}  // namespace

JitterBuffer::JitterBuffer(AudioDecoder& decoder, int frame_samples)
    : decoder_(decoder),
      frame_samples_(frame_samples),
      target_samples_(frame_samples),
      scratch_(kMaxPacketSamples) {}

// Extends the 32-bit timestamp by its signed distance from the newest one seen. After 0xFFFFFF00,
// 0x000002C0 gives a delta of 960, so the position runs on past 2^32 instead of falling back.
int64_t JitterBuffer::unwrap(uint32_t timestamp) {
  if (!has_timestamp_) {
    has_timestamp_ = true;
    last_timestamp_ = timestamp;
    last_unwrapped_ = timestamp;
    return last_unwrapped_;
  }
  const auto delta = static_cast<int32_t>(timestamp - last_timestamp_);
  const int64_t unwrapped = last_unwrapped_ + delta;
  // Only forward steps move the reference, so a reordered packet gets its earlier position without
  // pulling the reference back.
  if (delta > 0) {
    last_timestamp_ = timestamp;
    last_unwrapped_ = unwrapped;
  }
  return unwrapped;
}

int JitterBuffer::durationOf(const std::vector<uint8_t>& payload) const {
  const int samples = decoder_.samplesIn(payload.data(), payload.size());
  // A payload whose length the decoder cannot tell counts as one frame, which keeps the duration
  // positive.
  return samples > 0 ? samples : frame_samples_;
}

JitterBuffer::Insert JitterBuffer::insert(uint32_t timestamp, std::vector<uint8_t> payload,
                                          int64_t arrival_ms) {
  int64_t position = unwrap(timestamp);
  // A source that jumps more than five seconds either way restarted.
  const int64_t far = static_cast<int64_t>(decoder_.sampleRate()) * 5;
  if (playing_ && (position < next_timestamp_ - far || position > next_timestamp_ + far)) {
    // The reset must come before the second unwrap(): it clears has_timestamp_, so the new
    // source's timestamp starts a fresh timeline.
    reset();
    position = unwrap(timestamp);
  }
  // Before playout starts nothing is late; an earlier packet simply goes to the front of the map.
  if (payload.empty() || (playing_ && position < next_timestamp_)) {
    ++statistics_.discarded_packets;
    return Insert::kLate;
  }
  if (packets_.count(position) > 0) {
    ++statistics_.discarded_packets;
    return Insert::kDuplicate;
  }
  // Checked after the duplicate test, so a duplicate pushes nothing out. The packet evicted is the
  // one with the lowest position, not the one that arrived first.
  if (packets_.size() >= kMaxPackets) {
    packets_.erase(packets_.begin());
    ++statistics_.discarded_packets;
  }
  // Measured before the payload is moved into the map.
  const int duration = durationOf(payload);
  packets_.emplace(position, Packet{std::move(payload), arrival_ms, duration});
  return Insert::kAccepted;
}

// Measures the span from the playout point to the end of the last packet, gaps included, since
// they take playing time too. With the point at 9600 and a last packet at 11520 lasting 960, that
// is 2880 samples plus what pcm_ holds.
int64_t JitterBuffer::bufferedSamples() const {
  if (packets_.empty()) {
    return static_cast<int64_t>(pcm_.size());
  }
  const auto& last = *packets_.rbegin();
  const int64_t start = playing_ ? next_timestamp_ : packets_.begin()->first;
  return std::max<int64_t>(0, last.first + last.second.duration - start) +
         static_cast<int64_t>(pcm_.size());
}

bool JitterBuffer::startIfReady() {
  if (packets_.empty() || bufferedSamples() < target_samples_) {
    return false;
  }
  playing_ = true;
  starved_ = false;
  // Playout begins at the lowest position held, which need not be the first packet that arrived.
  next_timestamp_ = packets_.begin()->first;
  return true;
}

void JitterBuffer::conceal(size_t count) {
  // Kept as an index because resize() may move the samples; the pointer is taken afterwards.
  const size_t start = pcm_.size();
  pcm_.resize(start + count);
  decoder_.conceal(pcm_.data() + start, count);
  statistics_.concealed_samples += count;
}

void JitterBuffer::decodeFront(int64_t now_ms) {
  auto front = packets_.begin();
  const Packet& packet = front->second;
  const int decoded = decoder_.decode(packet.payload.data(), packet.payload.size(), scratch_.data(),
                                      scratch_.size());
  if (decoded > 0) {
    pcm_.insert(pcm_.end(), scratch_.begin(), scratch_.begin() + decoded);
    // The wait is weighted by samples: 40 ms in the buffer for 960 decoded samples adds 38.4, and
    // dividing the sum by delayed_samples gives the mean delay.
    statistics_.delay_seconds_sum +=
        static_cast<double>(now_ms - packet.arrival_ms) / 1000.0 * decoded;
    statistics_.delayed_samples += static_cast<uint64_t>(decoded);
    // Advances by what was really decoded, which may differ from the duration estimated on
    // insertion.
    next_timestamp_ = front->first + decoded;
  } else {
    // An undecodable packet is heard as a lost one.
    conceal(static_cast<size_t>(packet.duration));
    next_timestamp_ = front->first + packet.duration;
    ++statistics_.discarded_packets;
  }
  // Erased last, because `packet` refers into this map entry.
  packets_.erase(front);
}

void JitterBuffer::fill(int64_t now_ms) {
  const auto frame = static_cast<size_t>(frame_samples_);
  while (pcm_.size() < frame) {
    // Returning with less than a frame is normal here; pull() makes up the rest.
    if ((!playing_ && !startIfReady()) || packets_.empty()) {
      return;
    }
    const int64_t position = packets_.begin()->first;
    if (position < next_timestamp_) {
      packets_.erase(packets_.begin());  // overlaps audio already played
      ++statistics_.discarded_packets;
    } else if (position > next_timestamp_ && starved_) {
      // The buffer ran dry meanwhile and that time was concealed already:
      // the stream goes on from this packet.
      next_timestamp_ = position;
    } else if (position > next_timestamp_) {
      const auto gap = static_cast<size_t>(position - next_timestamp_);
      // Conceals no more than this frame needs. With a gap of 1920 and an empty pcm_, a 960-sample
      // frame covers half, so the second missing packet can still arrive before the next pull.
      const size_t count = std::min(gap, frame - pcm_.size());
      conceal(count);
      next_timestamp_ += static_cast<int64_t>(count);
    } else {
      // The stream has caught up with the playout point, so a later gap is treated as loss again.
      starved_ = false;
      decodeFront(now_ms);
    }
  }
}

// Runs once per played frame. With 960-sample frames and a target of 960, the count grows while
// more than 2880 samples wait, and one frame at or below that clears it.
void JitterBuffer::trimExcess() {
  if (bufferedSamples() > target_samples_ + 2 * frame_samples_) {
    ++excess_frames_;
  } else {
    excess_frames_ = 0;
  }
  if (excess_frames_ < kExcessFramesBeforeSkip || packets_.empty()) {
    return;
  }
  excess_frames_ = 0;
  auto front = packets_.begin();
  // Moves past the skipped packet, and past any gap before it; max() keeps the point from going
  // backwards when the packet ends before it.
  next_timestamp_ = std::max(next_timestamp_, front->first + front->second.duration);
  packets_.erase(front);
}

void JitterBuffer::pull(int16_t* out, int64_t now_ms) {
  const auto frame = static_cast<size_t>(frame_samples_);
  if (playing_) {
    // Done before fill(), so that a skip already takes effect in this frame.
    trimExcess();
  }
  fill(now_ms);
  if (pcm_.size() < frame) {
    if (playing_) {
      // Ran dry: conceal without moving the playout point.
      starved_ = true;
      conceal(frame - pcm_.size());
    } else {
      pcm_.resize(frame, 0);  // still buffering before the first frame
    }
  }
  std::copy(pcm_.begin(), pcm_.begin() + frame_samples_, out);
  pcm_.erase(pcm_.begin(), pcm_.begin() + frame_samples_);
  // Silence handed out before playout starts is left out of the statistics.
  if (playing_) {
    statistics_.emitted_samples += frame;
    statistics_.target_seconds_sum +=
        static_cast<double>(target_samples_) / decoder_.sampleRate() * frame;
  }
}

// The statistics run on across a reset. next_timestamp_ and the last timestamps may stay stale,
// because playing_ and has_timestamp_ guard their use until they are set anew.
void JitterBuffer::reset() {
  packets_.clear();
  pcm_.clear();
  has_timestamp_ = false;
  playing_ = false;
  starved_ = false;
  excess_frames_ = 0;
}

}  // namespace libwebrtc
