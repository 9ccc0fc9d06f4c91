#pragma once

#include "rtc_scoped_refptr.h"
#include "rtc_video_frame.h"
#include "rtc_video_renderer.h"

namespace recon {

// The renderer that call control and the media adapter accept for a call's
// received video or for the camera preview. The media library calls its
// OnFrame for every decoded frame on one of its own threads; the host's
// adapters derive from it.
using IRtcRenderer =
    libwebrtc::RTCVideoRenderer<libwebrtc::scoped_refptr<libwebrtc::RTCVideoFrame>>;

}  // namespace recon
