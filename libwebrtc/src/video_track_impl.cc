/*
 * Passes frames from a source, or from a direct caller of deliverFrame, to the track's own
 * renderers. A source reaches deliverFrame through a forwarder that is registered for the lifetime
 * of the track.
 */
#include "video_track_impl.h"

#include <utility>

#include "video_source_impl.h"

namespace libwebrtc {

VideoTrackImpl::VideoTrackImpl(const string& id, scoped_refptr<RTCVideoSource> source)
    : id_(id),
      source_(std::move(source)),
      from_source_([this](const scoped_refptr<RTCVideoFrame>& frame) { deliverFrame(frame); }) {
  // Registered in the body, when all members exist, because a running source may deliver at once.
  if (source_) {
    source_->AddRenderer(&from_source_);
  }
}

// The forwarder's callback holds a bare this, so it must leave the source's list before the
// members go.
VideoTrackImpl::~VideoTrackImpl() {
  if (source_) {
    source_->RemoveRenderer(&from_source_);
  }
}

string VideoTrackImpl::kind() const {
  return "video";
}

string VideoTrackImpl::id() const {
  return id_;
}

bool VideoTrackImpl::enabled() const {
  return enabled_;
}

bool VideoTrackImpl::set_enabled(bool enabled) {
  enabled_ = enabled;
  return true;
}

void VideoTrackImpl::AddRenderer(VideoRenderer* renderer) {
  renderers_.add(renderer);
}

void VideoTrackImpl::RemoveRenderer(VideoRenderer* renderer) {
  renderers_.remove(renderer);
}

// enabled_ is not consulted: renderers get frames from a disabled track too.
void VideoTrackImpl::deliverFrame(const scoped_refptr<RTCVideoFrame>& frame) {
  renderers_.deliver(frame);
}

int VideoTrackImpl::framerate() const {
  const auto* source = dynamic_cast<const VideoSourceImpl*>(source_.get());
  return source != nullptr ? source->framerate() : 0;
}

}  // namespace libwebrtc
