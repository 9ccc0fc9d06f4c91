extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <cstring>
#include <vector>

#include "video/video_codec.h"

namespace libwebrtc {

namespace {

// Decodes the H264 profiles beyond constrained baseline (main, high) that
// libopenh264 does not; only 8-bit 4:2:0 pictures are handed on.
class AvcodecH264Decoder : public VideoDecoder {
 public:
  AvcodecH264Decoder() {
    // On failure at any step the constructor returns with a null pointer left behind, which
    // decode() answers with kError; it throws nothing itself.
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    context_ = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
    if (context_ == nullptr) {
      return;
    }
    // Frame threading in libavcodec holds back pictures while other threads work, which would
    // delay live video; one thread and the low-delay flag avoid that wait.
    context_->thread_count = 1;
    context_->flags |= AV_CODEC_FLAG_LOW_DELAY;
    if (avcodec_open2(context_, codec, nullptr) < 0) {
      // Also sets context_ to null, so decode() sees that there is no opened decoder.
      avcodec_free_context(&context_);
      return;
    }
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
  }
  ~AvcodecH264Decoder() override {
    // The free functions accept pointers that are still null, so a half-built decoder needs no
    // tests here.
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&context_);
  }

  Result decode(const uint8_t* data, size_t size, scoped_refptr<VideoFrameImpl>& out) override {
    if (context_ == nullptr || packet_ == nullptr || frame_ == nullptr) {
      return Result::kError;
    }
    // The parser may read past the end: the padding it asks for is zeroed.
    padded_.assign(data, data + size);
    padded_.resize(size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    packet_->data = padded_.data();
    // The size leaves out the padding: the decoder may read those zeros but must not take them for
    // coded data.
    packet_->size = static_cast<int>(size);
    if (avcodec_send_packet(context_, packet_) < 0) {
      return Result::kError;
    }
    const int received = avcodec_receive_frame(context_, frame_);
    // The decoder took the packet but has no picture to give yet, which is not an error.
    if (received == AVERROR(EAGAIN)) {
      return Result::kNoFrame;
    }
    if (received < 0) {
      return Result::kError;
    }
    // Both formats have the same three-plane 4:2:0 layout and differ in their sample range, so one
    // path serves both.
    const bool i420 = frame_->format == AV_PIX_FMT_YUV420P || frame_->format == AV_PIX_FMT_YUVJ420P;
    out = i420 ? VideoFrameImpl::copyOf(frame_->width, frame_->height, frame_->data[0],
                                        frame_->linesize[0], frame_->data[1], frame_->linesize[1],
                                        frame_->data[2], frame_->linesize[2])
               : nullptr;
    // Must come after the planes have been read, since it gives up the frame's hold on them; it
    // also runs for a format that was refused.
    av_frame_unref(frame_);
    return out ? Result::kFrame : Result::kError;
  }

 private:
  AVCodecContext* context_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* frame_ = nullptr;
  std::vector<uint8_t> padded_;
};

}  // namespace

std::unique_ptr<VideoDecoder> createAvcodecH264Decoder() {
  return std::make_unique<AvcodecH264Decoder>();
}

}  // namespace libwebrtc
