#ifndef LIBWEBRTC_SRC_VIDEO_IMAGE_FILE_H_
#define LIBWEBRTC_SRC_VIDEO_IMAGE_FILE_H_

#include <string>

#include "rtc_scoped_refptr.h"
#include "video/video_frame_impl.h"

namespace libwebrtc {

// Reads a JPEG or PNG file (told apart by their signatures) into a picture
// of `width` x `height`, scaled to fit. Null with the reason in `error`
// when the file cannot be read or decoded.
scoped_refptr<VideoFrameImpl> loadImageFile(const std::string& path, int width, int height,
                                            std::string& error);

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_VIDEO_IMAGE_FILE_H_
