/*
 * Writes audio files through the writer chosen for a path and reads them back as mono clips with
 * readAudioFile. The fixture hands out file paths, makes tone files and deletes them after each
 * test. Good files are compared by samples, length or tone level, while damaged, missing and
 * unwritable ones have to be refused. A refused read has to give its reason in the error text.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/audio_file_reader.h"
#include "audio/audio_file_writer.h"
#include "support/ToneWav.h"

namespace {

using libwebrtc::AudioClip;
using libwebrtc::readAudioFile;
using test_support::sineWave;
using test_support::toneAmplitude;

class AudioFileTest : public ::testing::Test {
 protected:
  // The process id keeps parallel runs apart. The name is noted before a file exists, so TearDown
  // cleans up even when a test stops early; removing a file that was not created does no harm.
  std::string path(const std::string& name) {
    const std::string made = "/tmp/webrtc_audio_file_" + std::to_string(getpid()) + "_" + name;
    made_.push_back(made);
    return made;
  }

  void TearDown() override {
    for (const std::string& made : made_) {
      std::remove(made.c_str());
    }
  }

  // `seconds` of a 1 kHz tone written through the writer the path picks.
  std::string writeTone(const std::string& name, int rate, int channels, double seconds) {
    const std::string file = path(name);
    auto writer = libwebrtc::makeAudioFileWriter(file);
    EXPECT_TRUE(writer->open(file, rate, channels));
    const auto mono = sineWave(1000, 8000, rate, static_cast<size_t>(rate * seconds));
    std::vector<int16_t> frames;
    for (int16_t sample : mono) {
      // Each mono sample is repeated once per channel to make interleaved frames: 1, 2 becomes 1,
      // 1, 2, 2 in stereo. That is why write() below gets mono.size(), the number of frames, and
      // not the size of the vector.
      frames.insert(frames.end(), static_cast<size_t>(channels), sample);
    }
    writer->write(frames.data(), mono.size());
    writer->close();
    return file;
  }

  std::vector<std::string> made_;
};

TEST_F(AudioFileTest, WaveFramesReadBackMixedToMono) {
  // The inner block destroys the writer without a call to close(), so its destructor has to finish
  // the file before it is read.
  const std::string file = path("frames.wav");
  {
    auto writer = libwebrtc::makeAudioFileWriter(file);
    ASSERT_TRUE(writer->open(file, 16000, 2));
    const std::vector<int16_t> frames = {100, 300, -200, -400, 32767, 32767};
    writer->write(frames.data(), 3);
  }
  AudioClip clip;
  std::string error;
  ASSERT_TRUE(readAudioFile(file, clip, error)) << error;
  EXPECT_EQ(clip.sample_rate, 16000);
  // Each result is the mean of a left and right pair: (100 + 300) / 2 = 200 and (-200 - 400) / 2 =
  // -300. The last pair sums to 65534, which a 16-bit sum could not hold.
  EXPECT_EQ(clip.samples, (std::vector<int16_t>{200, -300, 32767}));
}

// The MP3 writer's Info tag gives the exact length, so the reader gets
// every sample back, mono or stereo, at the rate written.
TEST_F(AudioFileTest, Mp3ReadsBackWithItsLengthAndTone) {
  for (int channels : {1, 2}) {
    const std::string file =
        writeTone("tone" + std::to_string(channels) + ".mp3", 48000, channels, 1.0);
    AudioClip clip;
    std::string error;
    ASSERT_TRUE(readAudioFile(file, clip, error)) << error;
    EXPECT_EQ(clip.sample_rate, 48000);
    EXPECT_EQ(clip.samples.size(), 48000u) << channels << " channels";
    EXPECT_NEAR(toneAmplitude(clip.samples, 1000, 48000), 8000, 400);
  }
}

TEST_F(AudioFileTest, PathsEndingInMp3AreWrittenAsMp3) {
  // The upper-case ending shows that the choice of format ignores case.
  const std::string mp3 = writeTone("upper.MP3", 48000, 1, 0.1);
  const std::string wav = writeTone("plain.wav", 48000, 1, 0.1);
  char head[4] = {};
  std::ifstream(mp3, std::ios::binary).read(head, 3);
  // An MP3 file may begin with an ID3 tag or directly with a frame, whose sync pattern starts with
  // 0xFF.
  EXPECT_TRUE(std::string(head, 3) == "ID3" || (static_cast<unsigned char>(head[0]) == 0xFF));
  std::ifstream(wav, std::ios::binary).read(head, 4);
  EXPECT_EQ(std::string(head, 4), "RIFF");
}

TEST_F(AudioFileTest, BadFilesAreRefusedWithTheirReason) {
  const std::string mp3 = writeTone("whole.mp3", 48000, 1, 1.0);
  std::ifstream in(mp3, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  struct Case {
    const char* name;
    std::string contents;
    const char* reason;
  };
  // The explicit length of 16 keeps the zero bytes in the WAVE header; as a plain C string it
  // would end after five bytes. The MP3 is cut in half, so it holds less audio than its length tag
  // promises.
  const std::vector<Case> cases = {
      {"text.wav", "not audio at all, just some words", "neither a WAVE nor an MP3 file"},
      {"header.wav", std::string("RIFF\x24\0\0\0WAVEfmt ", 16), "unreadable WAVE file"},
      {"cut.mp3", bytes.substr(0, bytes.size() / 2), "cut-off MP3 file"},
      {"frameless.mp3", "ID3" + std::string(64, '\0'), "no MP3 audio frame"},
      {"empty.mp3", "", "neither a WAVE nor an MP3 file"},
  };
  for (const Case& bad : cases) {
    const std::string file = path(bad.name);
    // The temporary stream is closed at the end of this statement, so the contents are in the file
    // before it is read.
    std::ofstream(file, std::ios::binary) << bad.contents;
    AudioClip clip;
    std::string error;
    EXPECT_FALSE(readAudioFile(file, clip, error)) << bad.name;
    EXPECT_NE(error.find(bad.reason), std::string::npos) << bad.name << ": " << error;
    // The message has to name the file as well as the reason.
    EXPECT_NE(error.find(file), std::string::npos) << error;
  }
  AudioClip clip;
  std::string error;
  EXPECT_FALSE(readAudioFile(path("missing.wav"), clip, error));
  EXPECT_NE(error.find("cannot read the file"), std::string::npos) << error;
}

TEST_F(AudioFileTest, UnwritablePathsAreRefused) {
  for (const char* name : {"/nonexistent/dir/call.wav", "/nonexistent/dir/call.mp3"}) {
    auto writer = libwebrtc::makeAudioFileWriter(name);
    // The directory is missing, so the file cannot be created; open() has to say so at once and
    // leave the writer closed.
    EXPECT_FALSE(writer->open(name, 48000, 1)) << name;
    EXPECT_FALSE(writer->isOpen());
  }
}

}  // namespace
