/*
 * Converts between 16-bit samples and 8-bit G.711 codes, and builds the encoder and decoder on
 * those conversions. A code holds a sign bit, a 3-bit segment and a 4-bit mantissa, so the steps
 * grow with loudness. Decoding and concealment share the last sample, so a fade starts where the
 * audio stopped.
 */
#include "audio/g711.h"

#include <algorithm>

namespace libwebrtc {

namespace {

constexpr int kUlawBias = 0x84;
// Largest magnitude that still fits 15 bits with the bias added: 32635 + 132 = 32767.
constexpr int kUlawClip = 32635;

// The segment (exponent) of a biased magnitude: the position of its
// highest set bit above bit 7.
int segmentOf(int magnitude) {
  int segment = 0;
  for (int value = magnitude >> 8; value > 0 && segment < 7; value >>= 1) {
    ++segment;
  }
  return segment;
}

}  // namespace

// For 1000 the biased value is 1132, the segment 3 and the mantissa 1, which gives 0x31 and,
// inverted, 0xCE. ulawToLinear turns that back into (140 << 3) - 132 = 988.
uint8_t linearToUlaw(int16_t sample) {
  int value = sample;
  const int sign = value < 0 ? 0x80 : 0;
  if (value < 0) {
    value = -value;
  }
  value = std::min(value, kUlawClip) + kUlawBias;
  const int segment = segmentOf(value);
  const int mantissa = (value >> (segment + 3)) & 0x0F;
  return static_cast<uint8_t>(~(sign | (segment << 4) | mantissa));
}

int16_t ulawToLinear(uint8_t code) {
  const int value = ~code & 0xFF;
  const int segment = (value >> 4) & 0x07;
  const int mantissa = value & 0x0F;
  const int magnitude = (((mantissa << 3) + kUlawBias) << segment) - kUlawBias;
  return static_cast<int16_t>((value & 0x80) ? -magnitude : magnitude);
}

uint8_t linearToAlaw(int16_t sample) {
  int value = sample;
  const int sign = value >= 0 ? 0x80 : 0;  // A-law sets the bit for positive values
  if (value < 0) {
    // Maps -1 to 0 and -32768 to 32767, so both signs cover the same range.
    value = -value - 1;
  }
  value = std::min(value, 32767);
  int code;
  // The lowest segment has the same step of 16 as the next one, so it shifts by 4 where the
  // general formula would shift by 3.
  if (value < 256) {
    code = value >> 4;
  } else {
    const int segment = segmentOf(value);
    code = (segment << 4) | ((value >> (segment + 3)) & 0x0F);
  }
  return static_cast<uint8_t>((sign | code) ^ 0x55);
}

int16_t alawToLinear(uint8_t code) {
  const int value = code ^ 0x55;
  const int segment = (value >> 4) & 0x07;
  // The 8 is half a step and puts the result in the middle of its interval.
  int magnitude = ((value & 0x0F) << 4) + 8;
  if (segment > 0) {
    magnitude = (magnitude + 0x100) << (segment - 1);
  }
  return static_cast<int16_t>((value & 0x80) ? magnitude : -magnitude);
}

size_t G711Encoder::encode(const int16_t* samples, size_t count, uint8_t* payload,
                           size_t capacity) {
  if (count > capacity) {
    return 0;
  }
  for (size_t i = 0; i < count; ++i) {
    payload[i] = ulaw_ ? linearToUlaw(samples[i]) : linearToAlaw(samples[i]);
  }
  return count;
}

int G711Decoder::decode(const uint8_t* payload, size_t size, int16_t* samples, size_t capacity) {
  const size_t count = std::min(size, capacity);
  if (count == 0) {
    return -1;
  }
  for (size_t i = 0; i < count; ++i) {
    samples[i] = ulaw_ ? ulawToLinear(payload[i]) : alawToLinear(payload[i]);
  }
  last_sample_ = samples[count - 1];
  return static_cast<int>(count);
}

void G711Decoder::conceal(int16_t* samples, size_t count) {
  int value = last_sample_;
  for (size_t i = 0; i < count; ++i) {
    // 1600 becomes 1500, then 1406; integer division lets the fade reach exactly 0.
    value = value * 15 / 16;
    samples[i] = static_cast<int16_t>(value);
  }
  // Kept so that a further call goes on fading instead of starting again.
  last_sample_ = static_cast<int16_t>(value);
}

int G711Decoder::samplesIn(const uint8_t* /*payload: one byte per sample*/, size_t size) const {
  return size > 0 && size <= 8000 ? static_cast<int>(size) : -1;
}

}  // namespace libwebrtc
