// Our video engine's encoder and decoder on the frames of a raw I420 file,
// for bench_video: the twin of gst_video_codec.py, so that our coders and
// GStreamer's are weighed on the same frames with nothing else around
// them (no capture, RTP, SRTP or network).
//
// usage: video_coders FILE WIDTH HEIGHT CODEC BITRATE_BPS
//
// CODEC is VP8 or H264 (constrained baseline, as our calls offer it).
// Prints one JSON line: the CPU seconds (user + system) encoding and
// decoding took, the frames decoded and the bytes the encoder made.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "video/video_codec.h"
#include "video/video_frame_impl.h"

namespace {

using libwebrtc::EncodedFrame;
using libwebrtc::scoped_refptr;
using libwebrtc::VideoDecoder;
using libwebrtc::VideoEncoder;
using libwebrtc::VideoFrameImpl;

constexpr int kFramerate = 15;
constexpr char kConstrainedBaseline[] = "42e01f";

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Every frame of the file, read before the clock starts as GStreamer's
// file source reads its own.
std::vector<scoped_refptr<VideoFrameImpl>> readFrames(const char* path, int width, int height) {
  std::vector<scoped_refptr<VideoFrameImpl>> frames;
  std::ifstream in(path, std::ios::binary);
  const size_t size = static_cast<size_t>(width) * static_cast<size_t>(height) * 3 / 2;
  for (int64_t timestamp_us = 0;; timestamp_us += 1000000 / kFramerate) {
    scoped_refptr<VideoFrameImpl> frame = VideoFrameImpl::make(width, height);
    if (frame == nullptr ||
        !in.read(reinterpret_cast<char*>(frame->mutableY()), static_cast<std::streamsize>(size))) {
      return frames;
    }
    frame->setTimestampUs(timestamp_us);
    frames.push_back(frame);
  }
}

int fail(const char* error) {
  std::printf("{\"error\": \"%s\"}\n", error);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s FILE WIDTH HEIGHT VP8|H264 BITRATE_BPS\n", argv[0]);
    return 2;
  }
  const int width = std::atoi(argv[2]);
  const int height = std::atoi(argv[3]);
  const bool vp8 = std::strcmp(argv[4], "VP8") == 0;
  const int bitrate_bps = std::atoi(argv[5]);
  const auto frames = readFrames(argv[1], width, height);
  if (frames.empty()) {
    return fail("no frames");
  }
  std::unique_ptr<VideoEncoder> encoder =
      vp8 ? libwebrtc::createVp8Encoder(kFramerate, bitrate_bps)
          : libwebrtc::createH264Encoder(kFramerate, bitrate_bps);
  std::unique_ptr<VideoDecoder> decoder =
      vp8 ? libwebrtc::createVp8Decoder() : libwebrtc::createH264Decoder(kConstrainedBaseline);
  if (encoder == nullptr || decoder == nullptr) {
    return fail("no coder");
  }
  size_t decoded = 0;
  size_t bytes = 0;
  EncodedFrame coded;
  scoped_refptr<VideoFrameImpl> picture;
  const double start = cpuSeconds();
  for (size_t i = 0; i < frames.size(); ++i) {
    if (!encoder->encode(*frames[i], i == 0, coded)) {
      return fail("encoding failed");
    }
    bytes += coded.data.size();
    if (!coded.data.empty() && decoder->decode(coded.data.data(), coded.data.size(), picture) ==
                                   VideoDecoder::Result::kFrame) {
      ++decoded;
    }
  }
  const double used = cpuSeconds() - start;
  std::printf("{\"cpu_s\": %.6f, \"frames\": %zu, \"bytes\": %zu}\n", used, decoded, bytes);
  return 0;
}
