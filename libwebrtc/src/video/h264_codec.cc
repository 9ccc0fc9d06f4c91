/*
 * Wraps openh264 as the H264 encoder and constrained-baseline decoder, and chooses between that
 * decoder and the libavcodec one from the profile string. The encoder is created by the first
 * encode() and again when the picture size changes, so bitrate and frame rate are kept in members
 * and applied both to a running encoder and to the next one started. The decoder is created in its
 * constructor, and a failure there shows up as an error from decode().
 */
#include <wels/codec_api.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "video/video_codec.h"

namespace libwebrtc {

namespace {

class H264Encoder : public VideoEncoder {
 public:
  H264Encoder(int framerate, int bitrate_bps)
      : framerate_(std::max(framerate, 1)), bitrate_bps_(bitrate_bps) {}
  ~H264Encoder() override { release(); }

  bool encode(const VideoFrameImpl& frame, bool key, EncodedFrame& out) override {
    // A failed start leaves encoder_ null, so the next picture tries again.
    if (encoder_ == nullptr || frame.width() != width_ || frame.height() != height_) {
      if (!start(frame.width(), frame.height())) {
        return false;
      }
      // A new encoder has no earlier picture to predict from, and the receiver needs the new
      // size's parameter sets.
      key = true;
    }
    if (key) {
      encoder_->ForceIntraFrame(true);
    }
    SSourcePicture picture;
    std::memset(&picture, 0, sizeof picture);
    picture.iColorFormat = videoFormatI420;
    picture.iPicWidth = frame.width();
    picture.iPicHeight = frame.height();
    picture.iStride[0] = frame.StrideY();
    picture.iStride[1] = frame.StrideU();
    picture.iStride[2] = frame.StrideV();
    picture.pData[0] = const_cast<uint8_t*>(frame.DataY());
    picture.pData[1] = const_cast<uint8_t*>(frame.DataU());
    picture.pData[2] = const_cast<uint8_t*>(frame.DataV());
    // openh264 takes milliseconds: 1500000 microseconds become 1500.
    picture.uiTimeStamp = frame.timestamp_us() / 1000;
    SFrameBSInfo info;
    std::memset(&info, 0, sizeof info);
    if (encoder_->EncodeFrame(&picture, &info) != cmResultSuccess) {
      return false;
    }
    out.data.clear();
    // Taken from what the encoder produced, not from the `key` asked for.
    out.key = info.eFrameType == videoFrameTypeIDR;
    // A skipped picture is a success with empty data, so callers must tell it apart from a coded
    // one by out.data.
    if (info.eFrameType == videoFrameTypeSkip) {
      return true;
    }
    for (int layer = 0; layer < info.iLayerNum; ++layer) {
      const SLayerBSInfo& bits = info.sLayerInfo[layer];
      // The layer's NAL units lie back to back in pBsBuf, so their lengths are added up and the
      // bytes copied in one go.
      size_t length = 0;
      for (int nal = 0; nal < bits.iNalCount; ++nal) {
        length += static_cast<size_t>(bits.pNalLengthInByte[nal]);
      }
      // Each NAL unit already begins with a start code.
      out.data.insert(out.data.end(), bits.pBsBuf, bits.pBsBuf + length);
    }
    return true;
  }

  void setBitrate(int bitrate_bps) override {
    bitrate_bps_ = bitrate_bps;
    if (encoder_ != nullptr) {
      SBitrateInfo target{SPATIAL_LAYER_ALL, bitrate_bps_};
      encoder_->SetOption(ENCODER_OPTION_BITRATE, &target);
      // The maximum follows the target, as in start(); a maximum left at its old value could hold
      // back a raised target.
      SBitrateInfo maximum{SPATIAL_LAYER_ALL, bitrate_bps_};
      encoder_->SetOption(ENCODER_OPTION_MAX_BITRATE, &maximum);
    }
  }

  // openh264 gives each picture the target divided by this rate: told 30
  // for a 15 fps source, it fell well short of its target.
  void setFramerate(int framerate) override {
    framerate_ = std::max(framerate, 1);
    if (encoder_ != nullptr) {
      float rate = static_cast<float>(framerate_);
      encoder_->SetOption(ENCODER_OPTION_FRAME_RATE, &rate);
    }
  }

 private:
  // Replaces the encoder with one for the given size, using the current members. Returns false
  // with encoder_ null if openh264 can't be created or initialised.
  bool start(int width, int height) {
    release();
    if (WelsCreateSVCEncoder(&encoder_) != 0 || encoder_ == nullptr) {
      encoder_ = nullptr;
      return false;
    }
    int quiet = WELS_LOG_QUIET;
    encoder_->SetOption(ENCODER_OPTION_TRACE_LEVEL, &quiet);
    SEncParamExt parameters;
    encoder_->GetDefaultParams(&parameters);
    parameters.iUsageType = CAMERA_VIDEO_REAL_TIME;
    parameters.iPicWidth = width;
    parameters.iPicHeight = height;
    parameters.iTargetBitrate = bitrate_bps_;
    parameters.iMaxBitrate = bitrate_bps_;
    parameters.iRCMode = RC_BITRATE_MODE;
    parameters.fMaxFrameRate = static_cast<float>(framerate_);
    // The quantiser meets the target; skipping, with the maximum at the
    // target, dropped a picture at every burst (a quarter of a noisy
    // camera's). The channel's bucket drops pictures only when what went
    // out runs ahead of its estimate, which holds the cap.
    parameters.bEnableFrameSkip = false;
    parameters.uiIntraPeriod = 0;  // key frames only when asked for
    // Parameter set ids stay the same from one key frame to the next.
    parameters.eSpsPpsIdStrategy = CONSTANT_ID;
    parameters.iMultipleThreadIdc = 1;
    parameters.iEntropyCodingModeFlag = 0;  // CAVLC: constrained baseline
    parameters.iComplexityMode = LOW_COMPLEXITY;
    parameters.bEnableDenoise = false;
    parameters.iSpatialLayerNum = 1;
    SSpatialLayerConfig& layer = parameters.sSpatialLayers[0];
    layer.iVideoWidth = width;
    layer.iVideoHeight = height;
    // The rates and sizes are given twice, for the whole stream and for its single spatial layer;
    // the two sets must agree.
    layer.fFrameRate = static_cast<float>(framerate_);
    layer.iSpatialBitrate = bitrate_bps_;
    layer.iMaxSpatialBitrate = bitrate_bps_;
    layer.uiProfileIdc = PRO_BASELINE;
    layer.sSliceArgument.uiSliceMode = SM_SINGLE_SLICE;
    if (encoder_->InitializeExt(&parameters) != cmResultSuccess) {
      release();
      return false;
    }
    int format = videoFormatI420;
    encoder_->SetOption(ENCODER_OPTION_DATAFORMAT, &format);
    width_ = width;
    height_ = height;
    return true;
  }

  // Can be called with no encoder, as start() does the first time; the null it leaves makes
  // encode() start afresh.
  void release() {
    if (encoder_ != nullptr) {
      encoder_->Uninitialize();
      WelsDestroySVCEncoder(encoder_);
      encoder_ = nullptr;
    }
  }

  // At least 1, by the clamp in the constructor and in setFramerate(), since openh264 divides the
  // bitrate by it.
  int framerate_;
  int bitrate_bps_;
  ISVCEncoder* encoder_ = nullptr;
  int width_ = 0;
  int height_ = 0;
};

class OpenH264Decoder : public VideoDecoder {
 public:
  OpenH264Decoder() {
    if (WelsCreateDecoder(&decoder_) != 0 || decoder_ == nullptr) {
      decoder_ = nullptr;
      return;
    }
    int quiet = WELS_LOG_QUIET;
    decoder_->SetOption(DECODER_OPTION_TRACE_LEVEL, &quiet);
    SDecodingParam parameters;
    std::memset(&parameters, 0, sizeof parameters);
    // With concealment off, a damaged picture is reported as an error instead of being patched up
    // from earlier ones.
    parameters.eEcActiveIdc = ERROR_CON_DISABLE;
    parameters.sVideoProperty.eVideoBsType = VIDEO_BITSTREAM_AVC;
    if (decoder_->Initialize(&parameters) != 0) {
      WelsDestroyDecoder(decoder_);
      decoder_ = nullptr;
    }
  }
  ~OpenH264Decoder() override {
    if (decoder_ != nullptr) {
      decoder_->Uninitialize();
      WelsDestroyDecoder(decoder_);
    }
  }

  Result decode(const uint8_t* data, size_t size, scoped_refptr<VideoFrameImpl>& out) override {
    if (decoder_ == nullptr) {
      return Result::kError;
    }
    unsigned char* planes[3] = {nullptr, nullptr, nullptr};
    SBufferInfo info;
    std::memset(&info, 0, sizeof info);
    const DECODING_STATE state =
        decoder_->DecodeFrameNoDelay(data, static_cast<int>(size), planes, &info);
    if (state != dsErrorFree) {
      return Result::kError;
    }
    // Only 1 means that `planes` point at a picture; parameter sets alone, for example, give none.
    if (info.iBufferStatus != 1) {
      return Result::kNoFrame;
    }
    const SSysMEMBuffer& picture = info.UsrData.sSystemBuffer;
    out = VideoFrameImpl::copyOf(picture.iWidth, picture.iHeight, planes[0], picture.iStride[0],
                                 planes[1], picture.iStride[1], planes[2], picture.iStride[1]);
    return out ? Result::kFrame : Result::kError;
  }

 private:
  ISVCDecoder* decoder_ = nullptr;
};

}  // namespace

std::unique_ptr<VideoEncoder> createH264Encoder(int framerate, int bitrate_bps) {
  return std::make_unique<H264Encoder>(framerate, bitrate_bps);
}

std::unique_ptr<VideoDecoder> createH264Decoder(const std::string& profile_level_id) {
  if (isConstrainedBaseline(profile_level_id)) {
    return std::make_unique<OpenH264Decoder>();
  }
  return createAvcodecH264Decoder();
}

// Reads the first two of the three bytes. "42e01f" has profile 0x42 = 66 and constraints 0xe0, so
// set1 is on and the answer is true; "42001f" has set1 off, and "64001f" is profile 100, so both
// are false and go to libavcodec.
bool isConstrainedBaseline(const std::string& profile_level_id) {
  if (profile_level_id.size() != 6 ||
      profile_level_id.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
    return false;
  }
  // The check above leaves exactly six hex digits, so the parse can't fail, and the value fits in
  // 24 bits.
  const unsigned long value = std::strtoul(profile_level_id.c_str(), nullptr, 16);
  const unsigned profile_idc = (value >> 16) & 0xff;
  const unsigned constraints = (value >> 8) & 0xff;
  const bool set0 = (constraints & 0x80) != 0;
  const bool set1 = (constraints & 0x40) != 0;
  switch (profile_idc) {
    case 66:
      return set1;
    case 77:
      return set0;
    case 88:
      return set0 && set1;
    default:
      return false;
  }
}

}  // namespace libwebrtc
