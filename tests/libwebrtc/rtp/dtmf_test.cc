/*
 * Checks telephone events from three sides: the payload format, the pacer that turns a digit
 * string into timed frames, and the detector that turns received payloads back into digits. The
 * pacer is driven by repeated 20 ms steps, so its timing is tested without a clock. The detector
 * is fed payloads written by the event type itself, with packets of one event sharing a timestamp.
 */
#include <gtest/gtest.h>

#include <vector>

#include "rtp/dtmf_detector.h"
#include "rtp/dtmf_event.h"
#include "rtp/dtmf_pacer.h"

namespace {

using libwebrtc::DtmfEvent;
using libwebrtc::DtmfPacer;

TEST(DtmfEventTest, CodesOfTheCharacters) {
  const std::string characters = "0123456789*#ABCDabcd";
  // Parallel to the characters above: 'A' and 'a', at indexes 12 and 16, both give 12.
  const std::vector<int> codes = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,
                                  10, 11, 12, 13, 14, 15, 12, 13, 14, 15};
  for (size_t i = 0; i < characters.size(); ++i) {
    EXPECT_EQ(libwebrtc::dtmfCodeOf(characters[i]), codes[i]) << characters[i];
  }
  EXPECT_EQ(libwebrtc::dtmfCodeOf(','), -1);
  EXPECT_EQ(libwebrtc::dtmfCodeOf('E'), -1);
}

TEST(DtmfEventTest, PayloadRoundTrip) {
  DtmfEvent event;
  event.code = 11;
  event.end = true;
  event.volume = 10;
  event.duration = 1600;
  uint8_t payload[DtmfEvent::kSize];
  event.write(payload);
  // The second byte holds the end flag in its top bit and the volume in the low bits: 0x80 | 10 =
  // 0x8A.
  EXPECT_EQ(payload[1], 0x8A);
  DtmfEvent read;
  ASSERT_TRUE(DtmfEvent::parse(payload, sizeof(payload), read));
  EXPECT_EQ(read.code, 11);
  EXPECT_TRUE(read.end);
  EXPECT_EQ(read.volume, 10);
  EXPECT_EQ(read.duration, 1600);
  EXPECT_FALSE(DtmfEvent::parse(payload, 3, read));
}

// Steps through the pacer frame by frame; each frame is one letter:
// 'S' event start, 'e' event continues, 'E' event end, '.' audio.
std::string schedule(DtmfPacer& pacer, int frames) {
  std::string text;
  for (int i = 0; i < frames; ++i) {
    const auto step = pacer.advance(20);
    // The order of the tests matters: a frame that is both first and last would show as 'S'.
    text += !step.sending_event ? '.' : step.first ? 'S' : step.last ? 'E' : 'e';
  }
  return text;
}

TEST(DtmfPacerTest, DigitsLastTheirDurationWithGapsBetween) {
  DtmfPacer pacer;
  pacer.insert("1,2", 100, 40);
  EXPECT_EQ(pacer.remaining(), "1,2");
  // 100 ms of '1' (5 frames), 40 ms gap, then the comma's 2 s pause.
  EXPECT_EQ(schedule(pacer, 7), "SeeeE..");
  EXPECT_EQ(pacer.remaining(), ",2");
  // 2000 ms / 20 ms = 100 silent frames, with no further gap before the '2'.
  EXPECT_EQ(schedule(pacer, 100), std::string(100, '.'));
  EXPECT_EQ(schedule(pacer, 8), "SeeeE...");
  EXPECT_TRUE(pacer.idle());
}

TEST(DtmfPacerTest, DurationsRoundUpToWholeFramesAndReportTheElapsedTime) {
  DtmfPacer pacer;
  // 50 ms does not fill whole 20 ms frames, so the tone takes three and lasts 60 ms. After two
  // frames, at 40 ms, it must still go on.
  pacer.insert("#", 50, 30);
  auto step = pacer.advance(20);
  EXPECT_EQ(step.code, 11);
  EXPECT_EQ(step.elapsed_ms, 20);
  step = pacer.advance(20);
  EXPECT_FALSE(step.last);
  step = pacer.advance(20);
  EXPECT_TRUE(step.last);
  EXPECT_EQ(step.elapsed_ms, 60);
}

TEST(DtmfDetectorTest, OneNoticePerEventWhateverTheRepeats) {
  libwebrtc::DtmfDetector detector;
  auto payload = [](int code, bool end) {
    DtmfEvent event;
    event.code = static_cast<uint8_t>(code);
    event.end = end;
    std::vector<uint8_t> bytes(DtmfEvent::kSize);
    event.write(bytes.data());
    return bytes;
  };
  std::vector<int> notices;
  auto feed = [&](uint32_t timestamp, int code, bool end) {
    const auto bytes = payload(code, end);
    const int notice = detector.onPacket(timestamp, bytes.data(), bytes.size());
    // A negative result means there is nothing to report; 0 is a valid notice, for the digit '0'.
    if (notice >= 0) {
      notices.push_back(notice);
    }
  };
  // Five packets with one timestamp are one event, so they add a single 5 to the notices, end
  // repeats included.
  feed(1000, 5, false);
  feed(1000, 5, false);
  feed(1000, 5, true);
  feed(1000, 5, true);
  feed(1000, 5, true);
  feed(2000, 10, true);   // an event whose start packets were lost
  feed(1000, 5, true);    // a straggler of the earlier event
  feed(3000, 16, false);  // flash: not a DTMF digit
  // 15, the code of 'D', is the highest that counts as a digit; 16 above is the first one past it.
  feed(4000, 15, false);
  EXPECT_EQ(notices, (std::vector<int>{5, 10, 15}));
  const uint8_t short_payload[] = {1, 2};
  EXPECT_EQ(detector.onPacket(5000, short_payload, sizeof(short_payload)), -1);
}

}  // namespace
