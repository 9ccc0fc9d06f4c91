/*
 * Codes and decodes VP8 with libvpx, one picture per call. The encoder opens its codec at the
 * first encode(), when the size is known, and reopens it when the size changes; rate settings made
 * before that are kept and applied by start(). The decoder opens in its constructor, and if that
 * fails each decode() returns kError. Decoded pictures are copied into VideoFrameImpl objects of
 * their own.
 */
#include <vpx/vp8cx.h>
#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>
#include <vpx/vpx_encoder.h>

#include <algorithm>

#include "video/video_codec.h"

namespace libwebrtc {

namespace {

constexpr int kRtpClockRate = 90000;
// libvpx's realtime speeds run -16 (slowest) to 16; a high one keeps a
// 640x480 call well within one core.
constexpr int kRealtimeSpeed = -8;

class Vp8Encoder : public VideoEncoder {
 public:
  Vp8Encoder(int framerate, int bitrate_bps)
      : framerate_(std::max(framerate, 1)), bitrate_bps_(bitrate_bps) {}
  ~Vp8Encoder() override { release(); }

  bool encode(const VideoFrameImpl& frame, bool key, EncodedFrame& out) override {
    if (!open_ || frame.width() != width_ || frame.height() != height_) {
      if (!start(frame.width(), frame.height())) {
        return false;
      }
      // A newly opened codec has no earlier picture to refer to, so its first one must be a key
      // frame whatever the caller asked.
      key = true;
    }
    vpx_image_t image;
    // Only points at the frame's memory, without copying. The wrap works out a plane layout of its
    // own, so the frame's real plane pointers and strides must be set after it. The casts are
    // needed because vpx_image_t has no const pointers.
    vpx_img_wrap(&image, VPX_IMG_FMT_I420, frame.width(), frame.height(), 1,
                 const_cast<uint8_t*>(frame.DataY()));
    image.planes[VPX_PLANE_Y] = const_cast<uint8_t*>(frame.DataY());
    image.planes[VPX_PLANE_U] = const_cast<uint8_t*>(frame.DataU());
    image.planes[VPX_PLANE_V] = const_cast<uint8_t*>(frame.DataV());
    image.stride[VPX_PLANE_Y] = frame.StrideY();
    image.stride[VPX_PLANE_U] = frame.StrideU();
    image.stride[VPX_PLANE_V] = frame.StrideV();
    // The rate control spends its budget by the frames' real spacing.
    const vpx_codec_pts_t pts = frame.timestamp_us() * kRtpClockRate / 1000000;
    // In 90 kHz ticks: 3000 for 30 frames a second. framerate_ is at least 1, so the division
    // holds.
    const vpx_codec_pts_t nominal = kRtpClockRate / framerate_;
    // A gap counts for at most four nominal frames, so a long pause does not hand one picture a
    // huge bit budget. At 30 frames a second a one-second pause is 90000 ticks but counts as
    // 12000. The first picture, or one whose time has not moved on, gets the nominal length.
    const vpx_codec_pts_t duration =
        last_pts_ >= 0 && pts > last_pts_ ? std::min(pts - last_pts_, 4 * nominal) : nominal;
    last_pts_ = pts;
    if (vpx_codec_encode(&codec_, &image, pts, static_cast<unsigned long>(duration),
                         key ? VPX_EFLAG_FORCE_KF : 0, VPX_DL_REALTIME) != VPX_CODEC_OK) {
      return false;
    }
    // Cleared only after the codec accepted the picture, so a failed call leaves `out` as it was.
    // If the rate control drops the picture, the loop finds no frame packet and `data` stays
    // empty.
    out.data.clear();
    out.key = false;
    vpx_codec_iter_t iterator = nullptr;
    while (const vpx_codec_cx_pkt_t* packet = vpx_codec_get_cx_data(&codec_, &iterator)) {
      if (packet->kind != VPX_CODEC_CX_FRAME_PKT) {
        continue;
      }
      const auto* bytes = static_cast<const uint8_t*>(packet->data.frame.buf);
      out.data.insert(out.data.end(), bytes, bytes + packet->data.frame.sz);
      out.key = out.key || (packet->data.frame.flags & VPX_FRAME_IS_KEY) != 0;
    }
    return true;
  }

  void setBitrate(int bitrate_bps) override {
    bitrate_bps_ = bitrate_bps;
    if (open_) {
      // libvpx takes kilobits per second: 500000 becomes 500, and anything below 1000 is raised to
      // 1. The whole config_ is passed again, which is why it is kept after start().
      config_.rc_target_bitrate = static_cast<unsigned>(std::max(bitrate_bps_ / 1000, 1));
      vpx_codec_enc_config_set(&codec_, &config_);
    }
  }

  // Only the first picture's duration comes from it: the others' come from
  // their spacing.
  void setFramerate(int framerate) override { framerate_ = std::max(framerate, 1); }

 private:
  bool start(int width, int height) {
    // Closes the old codec before codec_ is reused. If a later step fails, open_ stays false and
    // the next encode() tries again.
    release();
    if (vpx_codec_enc_config_default(vpx_codec_vp8_cx(), &config_, 0) != VPX_CODEC_OK) {
      return false;
    }
    config_.g_w = static_cast<unsigned>(width);
    config_.g_h = static_cast<unsigned>(height);
    // The unit of the pts and duration that encode() passes; the two must change together.
    config_.g_timebase = {1, kRtpClockRate};
    config_.g_threads = 1;
    // No lookahead, so a picture's bytes come out of the same encode() call that took it in.
    config_.g_lag_in_frames = 0;
    config_.g_error_resilient = VPX_ERROR_RESILIENT_DEFAULT;
    config_.rc_end_usage = VPX_CBR;
    config_.rc_target_bitrate = static_cast<unsigned>(std::max(bitrate_bps_ / 1000, 1));
    config_.rc_min_quantizer = 2;
    config_.rc_max_quantizer = 56;
    config_.rc_undershoot_pct = 100;
    config_.rc_overshoot_pct = 15;
    // The three buffer sizes are in milliseconds of data at the target bitrate, not in bytes.
    config_.rc_buf_initial_sz = 500;
    config_.rc_buf_optimal_sz = 600;
    config_.rc_buf_sz = 1000;
    // Lets the rate control skip pictures when its buffer runs low, which encode() reports as true
    // with empty data.
    config_.rc_dropframe_thresh = 30;
    // Key frames only when asked for (a new receiver, a loss).
    config_.kf_mode = VPX_KF_DISABLED;
    if (vpx_codec_enc_init(&codec_, vpx_codec_vp8_cx(), &config_, 0) != VPX_CODEC_OK) {
      return false;
    }
    vpx_codec_control(&codec_, VP8E_SET_CPUUSED, kRealtimeSpeed);
    vpx_codec_control(&codec_, VP8E_SET_STATIC_THRESHOLD, 1);
    open_ = true;
    width_ = width;
    height_ = height;
    return true;
  }

  void release() {
    if (open_) {
      vpx_codec_destroy(&codec_);
      open_ = false;
    }
  }

  int framerate_;
  int bitrate_bps_;
  bool open_ = false;
  int width_ = 0;
  int height_ = 0;
  // The previous picture's time, -1 before the first. start() leaves it alone, so spacing carries
  // on across a size change.
  vpx_codec_pts_t last_pts_ = -1;
  vpx_codec_enc_cfg_t config_{};
  vpx_codec_ctx_t codec_{};
};

class Vp8Decoder : public VideoDecoder {
 public:
  Vp8Decoder() {
    vpx_codec_dec_cfg_t config{};
    config.threads = 1;
    open_ = vpx_codec_dec_init(&codec_, vpx_codec_vp8_dx(), &config, 0) == VPX_CODEC_OK;
  }
  ~Vp8Decoder() override {
    if (open_) {
      vpx_codec_destroy(&codec_);
    }
  }

  Result decode(const uint8_t* data, size_t size, scoped_refptr<VideoFrameImpl>& out) override {
    if (!open_ ||
        vpx_codec_decode(&codec_, data, static_cast<unsigned>(size), nullptr, 0) != VPX_CODEC_OK) {
      return Result::kError;
    }
    vpx_codec_iter_t iterator = nullptr;
    const vpx_image_t* image = vpx_codec_get_frame(&codec_, &iterator);
    // Not an error: the data was accepted but gave no picture to show.
    if (image == nullptr) {
      return Result::kNoFrame;
    }
    if (image->fmt != VPX_IMG_FMT_I420) {
      return Result::kError;
    }
    // The image belongs to the codec and is valid only until the next decode, hence the copy. d_w
    // and d_h are the visible size, without the codec's padding. A picture beyond kMaxSide makes
    // copyOf() return null, which ends as kError.
    out = VideoFrameImpl::copyOf(static_cast<int>(image->d_w), static_cast<int>(image->d_h),
                                 image->planes[VPX_PLANE_Y], image->stride[VPX_PLANE_Y],
                                 image->planes[VPX_PLANE_U], image->stride[VPX_PLANE_U],
                                 image->planes[VPX_PLANE_V], image->stride[VPX_PLANE_V]);
    return out ? Result::kFrame : Result::kError;
  }

 private:
  bool open_ = false;
  vpx_codec_ctx_t codec_{};
};

}  // namespace

std::unique_ptr<VideoEncoder> createVp8Encoder(int framerate, int bitrate_bps) {
  return std::make_unique<Vp8Encoder>(framerate, bitrate_bps);
}

std::unique_ptr<VideoDecoder> createVp8Decoder() {
  return std::make_unique<Vp8Decoder>();
}

}  // namespace libwebrtc
