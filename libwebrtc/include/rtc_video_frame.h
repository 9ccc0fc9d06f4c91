#ifndef LIBWEBRTC_RTC_VIDEO_FRAME_H_
#define LIBWEBRTC_RTC_VIDEO_FRAME_H_

#include <cstdint>

#include "rtc_export.h"
#include "rtc_ref_count.h"
#include "rtc_scoped_refptr.h"

namespace libwebrtc {

// One decoded picture in I420 layout (a Y plane and half-size U and V planes).
class RTCVideoFrame : public RefCountInterface {
 public:
  enum class VideoRotation : int {
    kVideoRotation_0 = 0,
    kVideoRotation_90 = 90,
    kVideoRotation_180 = 180,
    kVideoRotation_270 = 270,
  };

  // Pixel layout ConvertToARGB writes: each names a 32-bit word from its most
  // to its least significant byte, stored little-endian (kARGB puts the bytes
  // B, G, R, A in memory).
  enum class Type : int {
    kARGB = 0,
    kBGRA = 1,
    kABGR = 2,
    kRGBA = 3,
  };

  // A black frame of the given size; null for sizes below 1.
  LIBWEBRTC_API static scoped_refptr<RTCVideoFrame> Create(int width, int height);
  // A frame copied from I420 planes; null for sizes below 1 or missing planes.
  LIBWEBRTC_API static scoped_refptr<RTCVideoFrame> Create(int width, int height,
                                                           const uint8_t* data_y, int stride_y,
                                                           const uint8_t* data_u, int stride_u,
                                                           const uint8_t* data_v, int stride_v);

  virtual int width() const = 0;
  virtual int height() const = 0;
  virtual VideoRotation rotation() const = 0;
  virtual int64_t timestamp_us() const = 0;

  virtual const uint8_t* DataY() const = 0;
  virtual const uint8_t* DataU() const = 0;
  virtual const uint8_t* DataV() const = 0;
  virtual int StrideY() const = 0;
  virtual int StrideU() const = 0;
  virtual int StrideV() const = 0;

  // Converts the picture (BT.601), scaled to dest_width x dest_height, into
  // 4-byte pixels at dst_argb, rows dst_stride_argb bytes apart. Returns 0,
  // or -1 for a null buffer, a size below 1 or a stride too short.
  virtual int ConvertToARGB(Type type, uint8_t* dst_argb, int dst_stride_argb, int dest_width,
                            int dest_height) = 0;
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_RTC_VIDEO_FRAME_H_
