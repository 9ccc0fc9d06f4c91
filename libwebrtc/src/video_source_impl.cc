/*
 * Starts and stops one capturer and attaches renderers directly to the list that capturer feeds.
 * The constructor looks for the engine's own capturer type once and keeps its list and frame rate;
 * with another type, adding and removing renderers does nothing.
 */
#include "video_source_impl.h"

#include <utility>

#include "video/video_capturers.h"

namespace libwebrtc {

namespace {

// The result points into the capturer, so it is valid only while a reference to the capturer is
// held, as capturer_ does.
RendererList* renderersOf(const scoped_refptr<RTCVideoCapturer>& capturer) {
  auto* ours = dynamic_cast<CapturerBase*>(capturer.get());
  return ours != nullptr ? &ours->renderers() : nullptr;
}

int framerateOf(const scoped_refptr<RTCVideoCapturer>& capturer) {
  const auto* ours = dynamic_cast<const CapturerBase*>(capturer.get());
  return ours != nullptr ? ours->framerate() : 0;
}

}  // namespace

// The last two initialisers read capturer_, since the parameter has been moved from; capturer_
// must stay declared before them.
VideoSourceImpl::VideoSourceImpl(scoped_refptr<RTCVideoCapturer> capturer, const string& label)
    : capturer_(std::move(capturer)),
      label_(label),
      renderers_(renderersOf(capturer_)),
      framerate_(framerateOf(capturer_)) {}

void VideoSourceImpl::SetState(int running) {
  MutexLock lock(mutex_);
  // Any nonzero value means run, and asking for the current state again does nothing.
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
  if (renderers_ != nullptr) {
    renderers_->add(renderer);
  }
}

void VideoSourceImpl::RemoveRenderer(VideoRenderer* renderer) {
  if (renderers_ != nullptr) {
    renderers_->remove(renderer);
  }
}

}  // namespace libwebrtc
