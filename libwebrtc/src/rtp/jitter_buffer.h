#ifndef LIBWEBRTC_SRC_RTP_JITTER_BUFFER_H_
#define LIBWEBRTC_SRC_RTP_JITTER_BUFFER_H_

#include <cstdint>
#include <map>
#include <vector>

#include "audio/audio_codec.h"

namespace libwebrtc {

// Holds the audio packets of one received stream until their turn and
// plays them out a frame at a time, decoding in timestamp order.
//
// Playout starts once the buffer holds the target delay (one frame at
// rest). A packet missing at its turn while later ones wait is concealed,
// and discarded should it come after all. When the buffer runs dry the
// frame is concealed without moving the playout point, so a late packet
// still plays (the delay grows by a frame) and, when the stream resumes
// further on, it goes on from there. When the buffer stays more than two
// frames above the target for a second, one packet is skipped. Timestamps are in the
// decoder's sample rate, as for every codec the engine speaks.
//
// Owned by one thread (the worker thread).
class JitterBuffer {
 public:
  struct Statistics {
    uint64_t emitted_samples = 0;     // samples played out, concealment included
    double delay_seconds_sum = 0.0;   // per decoded sample: its time in the buffer
    uint64_t delayed_samples = 0;     // the decoded samples that sum covers
    double target_seconds_sum = 0.0;  // per emitted sample: the target delay
    uint64_t concealed_samples = 0;
    uint64_t discarded_packets = 0;  // late or duplicate
  };

  enum class Insert { kAccepted, kDuplicate, kLate };

  // `decoder` decodes the packets and outlives the buffer.
  JitterBuffer(AudioDecoder& decoder, int frame_samples);

  Insert insert(uint32_t timestamp, std::vector<uint8_t> payload, int64_t arrival_ms);
  // Writes the next frame (frame_samples) into `out`.
  void pull(int16_t* out, int64_t now_ms);
  // Forgets every packet and the playout point (a new source or codec).
  void reset();

  // How much audio waits, in samples.
  int64_t bufferedSamples() const;
  int targetSamples() const { return target_samples_; }
  const Statistics& statistics() const { return statistics_; }

 private:
  struct Packet {
    std::vector<uint8_t> payload;
    int64_t arrival_ms = 0;
    int duration = 0;  // samples
  };

  int64_t unwrap(uint32_t timestamp);
  int durationOf(const std::vector<uint8_t>& payload) const;
  // Appends decoded or concealed samples to pcm_ until it holds a frame or
  // nothing more can be played.
  void fill(int64_t now_ms);
  bool startIfReady();
  void decodeFront(int64_t now_ms);
  void conceal(size_t count);
  void trimExcess();

  AudioDecoder& decoder_;
  const int frame_samples_;
  int target_samples_;
  std::map<int64_t, Packet> packets_;  // by unwrapped timestamp
  bool has_timestamp_ = false;
  uint32_t last_timestamp_ = 0;
  int64_t last_unwrapped_ = 0;
  bool playing_ = false;
  int64_t next_timestamp_ = 0;  // the timestamp of the next sample to decode
  bool starved_ = false;        // the buffer ran dry since the last decoded packet
  std::vector<int16_t> pcm_;    // decoded samples waiting to be pulled
  std::vector<int16_t> scratch_;
  int excess_frames_ = 0;  // consecutive frames with the buffer above its target
  Statistics statistics_;
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_RTP_JITTER_BUFFER_H_
