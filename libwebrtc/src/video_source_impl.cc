#include "video_source_impl.h"

#include <utility>

namespace libwebrtc {

VideoSourceImpl::VideoSourceImpl(scoped_refptr<RTCVideoCapturer> capturer, const string& label)
    : capturer_(std::move(capturer)), label_(label) {}

void VideoSourceImpl::SetState(int running) {
  MutexLock lock(mutex_);
  if (running != 0 && !capturer_->CaptureStarted()) {
    capturer_->StartCapture();
  } else if (running == 0 && capturer_->CaptureStarted()) {
    capturer_->StopCapture();
  }
}

int VideoSourceImpl::State() const {
  MutexLock lock(mutex_);
  return capturer_->CaptureStarted() ? 1 : 0;
}

void VideoSourceImpl::AddRenderer(VideoRenderer* renderer) {
  renderers_.add(renderer);
}

void VideoSourceImpl::RemoveRenderer(VideoRenderer* renderer) {
  renderers_.remove(renderer);
}

}  // namespace libwebrtc
