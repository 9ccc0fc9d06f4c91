/*
 * Brings frames of differing sample rates to the file's rate and hands them to a writer as mono or
 * interleaved pairs. Each side has its own resampler and buffer, kept between frames, so a change
 * of input rate on one side leaves the other's stream alone.
 */
#include "media/audio_recorder.h"

#include <algorithm>

namespace libwebrtc {

bool AudioRecorder::open(const std::string& path, int sample_rate, int channels) {
  close();
  channels_ = channels;
  // converted compares only the input rate, so a resampler kept from the previous file would go on
  // producing that file's rate.
  resamplers_[0].reset();
  resamplers_[1].reset();
  writer_ = makeAudioFileWriter(path);
  return writer_->open(path, sample_rate, channels);
}

void AudioRecorder::close() {
  if (writer_) {
    writer_->close();
  }
}

const int16_t* AudioRecorder::converted(int slot, const int16_t* samples, size_t& count,
                                        int sample_rate) {
  if (sample_rate == writer_->sampleRate()) {
    return samples;
  }
  auto& resampler = resamplers_[slot];
  if (!resampler || resampler->inputRate() != sample_rate) {
    resampler = std::make_unique<Resampler>(sample_rate, writer_->sampleRate());
  }
  converted_[slot].clear();
  resampler->process(samples, count, converted_[slot]);
  // count goes in as the input length and comes back as the converted length; the returned pointer
  // holds until the slot's next conversion.
  count = converted_[slot].size();
  return converted_[slot].data();
}

void AudioRecorder::write(const int16_t* samples, size_t count, int sample_rate) {
  if (channels_ == 1) {
    if (isOpen()) {
      const int16_t* mono = converted(0, samples, count, sample_rate);
      writer_->write(mono, count);
    }
    return;
  }
  // A two-channel file gets the mono frame on both sides, each through its own resampler.
  writePair(samples, count, sample_rate, samples, count, sample_rate);
}

void AudioRecorder::writePair(const int16_t* left, size_t left_count, int left_rate,
                              const int16_t* right, size_t right_count, int right_rate) {
  if (!isOpen()) {
    return;
  }
  const size_t longest = std::max(left_count, right_count);
  // Grows only, and is never written with anything but zeros, so it can stand in for either
  // missing side.
  if (silence_.size() < longest) {
    silence_.assign(longest, 0);
  }
  left = converted(0, left ? left : silence_.data(), left_count, left_rate);
  right = converted(1, right ? right : silence_.data(), right_count, right_rate);
  // Two resamplers may return slightly different lengths for the same duration; the longer side
  // loses its tail so that no read runs past the shorter one.
  const size_t frames = std::min(left_count, right_count);
  interleaved_.resize(frames * static_cast<size_t>(channels_));
  for (size_t i = 0; i < frames; ++i) {
    if (channels_ == 1) {
      interleaved_[i] = static_cast<int16_t>(std::clamp(left[i] + right[i], -32768, 32767));
    } else {
      interleaved_[2 * i] = left[i];
      interleaved_[2 * i + 1] = right[i];
    }
  }
  writer_->write(interleaved_.data(), frames);
}

}  // namespace libwebrtc
