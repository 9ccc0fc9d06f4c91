#pragma once

// The one tone and WAV helper of the tests that carry audio: a sine written
// as a 16-bit PCM WAV file (what a peer plays), a WAV file read back (what a
// peer or our recorder wrote), and a tone measured or found in it with
// Goertzel's algorithm.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace test_support {

// The amplitude of a full-scale sine: 0 dBFS.
constexpr double kFullScale = 32768.0;

// 16-bit PCM audio, its channels interleaved.
struct WavAudio {
  int rate = 0;
  int channels = 1;
  std::vector<int16_t> samples;

  size_t frames() const { return channels > 0 ? samples.size() / channels : 0; }

  // The channels mixed down to one, each frame their mean.
  std::vector<int16_t> mono() const {
    std::vector<int16_t> mixed;
    mixed.reserve(frames());
    for (size_t frame = 0; frame < frames(); ++frame) {
      int sum = 0;
      for (int channel = 0; channel < channels; ++channel) {
        sum += samples[frame * channels + channel];
      }
      mixed.push_back(static_cast<int16_t>(sum / channels));
    }
    return mixed;
  }
};

// `count` samples of a sine of `frequency` and `amplitude` (0 to 32767).
inline std::vector<int16_t> sineWave(double frequency, double amplitude, int rate, size_t count) {
  const double kTwoPi = 6.283185307179586;
  std::vector<int16_t> samples(count);
  for (size_t i = 0; i < count; ++i) {
    samples[i] = static_cast<int16_t>(
        std::lround(amplitude * std::sin(kTwoPi * frequency * static_cast<double>(i) / rate)));
  }
  return samples;
}

// The bytes of a canonical WAV file (44-byte header) holding the audio.
inline std::string wavBytes(const WavAudio& audio) {
  std::string bytes;
  const auto put32 = [&bytes](uint32_t value) {
    for (int i = 0; i < 4; ++i) {
      bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
  };
  const auto put16 = [&bytes](uint16_t value) {
    bytes.push_back(static_cast<char>(value & 0xFF));
    bytes.push_back(static_cast<char>(value >> 8));
  };
  const auto dataBytes = static_cast<uint32_t>(audio.samples.size() * 2);
  const auto blockAlign = static_cast<uint16_t>(audio.channels * 2);
  bytes += "RIFF";
  put32(36 + dataBytes);
  bytes += "WAVEfmt ";
  put32(16);
  put16(1);  // PCM
  put16(static_cast<uint16_t>(audio.channels));
  put32(static_cast<uint32_t>(audio.rate));
  put32(static_cast<uint32_t>(audio.rate) * blockAlign);
  put16(blockAlign);
  put16(16);
  bytes += "data";
  put32(dataBytes);
  for (int16_t sample : audio.samples) {
    put16(static_cast<uint16_t>(sample));
  }
  return bytes;
}

inline bool writeWav(const std::string& path, const WavAudio& audio) {
  std::ofstream out(path, std::ios::binary);
  out << wavBytes(audio);
  return static_cast<bool>(out);
}

// Writes `milliseconds` of a sine of `frequency` and `amplitude` at `rate`,
// the same on each of its channels.
inline bool writeToneWav(const std::string& path, double frequency, double amplitude, int rate,
                         int milliseconds, int channels = 1) {
  const auto count = static_cast<size_t>(rate) * milliseconds / 1000;
  WavAudio audio{rate, channels, {}};
  audio.samples.reserve(count * channels);
  for (int16_t sample : sineWave(frequency, amplitude, rate, count)) {
    audio.samples.insert(audio.samples.end(), static_cast<size_t>(channels), sample);
  }
  return writeWav(path, audio);
}

// A 16-bit PCM WAV file, any rate and channel count, chunk by chunk (a
// writer may add chunks of its own). A file still being written declares no
// data size yet: its data then runs to the end of the file. Empty (rate 0)
// when the file is no such WAV file.
inline WavAudio readWav(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto u16 = [&bytes](size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at]) |
                                 (static_cast<uint8_t>(bytes[at + 1]) << 8));
  };
  const auto u32 = [&u16](size_t at) { return u16(at) | (u16(at + 2) << 16); };
  WavAudio audio;
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) {
    return WavAudio{};
  }
  bool pcm16 = false;
  for (size_t at = 12; at + 8 <= bytes.size();) {
    const std::string id = bytes.substr(at, 4);
    const size_t left = bytes.size() - at - 8;
    size_t size = u32(at + 4);
    if (id == "fmt " && size >= 16 && left >= 16) {
      // 1: PCM; 0xFFFE: extensible, which wide or multi-channel writers use.
      const uint32_t format = u16(at + 8);
      audio.channels = static_cast<int>(u16(at + 10));
      audio.rate = static_cast<int>(u32(at + 12));
      pcm16 = (format == 1 || format == 0xFFFE) && u16(at + 22) == 16 && audio.channels > 0;
    } else if (id == "data" && pcm16) {
      size = size == 0 || size > left ? left : size;
      for (size_t sample = at + 8; sample + 2 <= at + 8 + size; sample += 2) {
        audio.samples.push_back(static_cast<int16_t>(u16(sample)));
      }
      audio.samples.resize(audio.frames() * audio.channels);
      return audio;
    }
    at += 8 + size + (size & 1);
  }
  return WavAudio{};
}

// The samples of a WAV file mixed down to mono, and its rate.
inline std::vector<int16_t> readMonoWav(const std::string& path, int& rate) {
  const WavAudio audio = readWav(path);
  rate = audio.rate;
  return audio.mono();
}

// The amplitude (0 to 32768) of the `frequency` component of `samples`
// (Goertzel's algorithm over the whole block).
inline double toneAmplitude(const int16_t* samples, size_t count, double frequency, int rate) {
  const double kTwoPi = 6.283185307179586;
  const double coefficient = 2.0 * std::cos(kTwoPi * frequency / rate);
  double previous = 0.0;
  double beforePrevious = 0.0;
  for (size_t i = 0; i < count; ++i) {
    const double current = samples[i] + coefficient * previous - beforePrevious;
    beforePrevious = previous;
    previous = current;
  }
  const double power = previous * previous + beforePrevious * beforePrevious -
                       coefficient * previous * beforePrevious;
  return count > 0 ? 2.0 * std::sqrt(std::max(power, 0.0)) / count : 0.0;
}

inline double toneAmplitude(const std::vector<int16_t>& samples, double frequency, int rate) {
  return toneAmplitude(samples.data(), samples.size(), frequency, rate);
}

// The strongest amplitude of `frequency` over the windows of `window`
// samples that step through the block by half a window: where a tone plays
// for a while in a longer recording, its level.
inline double peakToneAmplitude(const std::vector<int16_t>& samples, double frequency, int rate,
                                size_t window) {
  double peak = 0.0;
  for (size_t start = 0; start + window <= samples.size(); start += window / 2) {
    peak = std::max(peak, toneAmplitude(&samples[start], window, frequency, rate));
  }
  return peak;
}

// The root-mean-square level of the block.
inline double rmsLevel(const int16_t* samples, size_t count) {
  double sum = 0.0;
  for (size_t i = 0; i < count; ++i) {
    sum += static_cast<double>(samples[i]) * samples[i];
  }
  return count > 0 ? std::sqrt(sum / count) : 0.0;
}

// A sine's amplitude in dBFS (-infinity for none).
inline double dbfs(double amplitude) {
  return amplitude > 0.0 ? 20.0 * std::log10(amplitude / kFullScale)
                         : -std::numeric_limits<double>::infinity();
}

// The level of a block in dBFS, measured as a sine's would be (a
// full-scale sine is 0 dBFS, its RMS times the square root of two).
inline double levelDbfs(const std::vector<int16_t>& samples) {
  return dbfs(rmsLevel(samples.data(), samples.size()) * std::sqrt(2.0));
}

// Whether a block holds nothing louder than `maxDbfs`.
inline bool isSilent(const std::vector<int16_t>& samples, double maxDbfs = -50.0) {
  return levelDbfs(samples) < maxDbfs;
}

// How a tone stands in a recording, window by window.
struct ToneFinding {
  // Of the windows, those where the tone is present.
  double presentFraction = 0.0;
  // Its median level over those windows, dBFS (-infinity for none).
  double levelDbfs = -std::numeric_limits<double>::infinity();
};

// Finds a tone in a mono recording over windows of `windowMs`. The tone is
// present in a window when it is louder than `minDbfs` and carries at least
// a quarter of the window's power: another tone, noise or silence is not it.
inline ToneFinding findTone(const std::vector<int16_t>& samples, int rate, double frequency,
                            int windowMs = 20, double minDbfs = -40.0) {
  const size_t window = static_cast<size_t>(rate) * windowMs / 1000;
  std::vector<double> levels;
  size_t windows = 0;
  for (size_t start = 0; window > 0 && start + window <= samples.size(); start += window) {
    ++windows;
    const double amplitude = toneAmplitude(&samples[start], window, frequency, rate);
    const double rms = rmsLevel(&samples[start], window);
    // A sine of amplitude A carries A * A / 2 of the window's mean power.
    if (dbfs(amplitude) >= minDbfs && amplitude * amplitude / 2 >= rms * rms / 4) {
      levels.push_back(dbfs(amplitude));
    }
  }
  ToneFinding finding;
  if (levels.empty()) {
    return finding;
  }
  finding.presentFraction = static_cast<double>(levels.size()) / windows;
  std::nth_element(levels.begin(), levels.begin() + levels.size() / 2, levels.end());
  finding.levelDbfs = levels[levels.size() / 2];
  return finding;
}

}  // namespace test_support
