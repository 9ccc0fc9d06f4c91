/*
 * Connects a sender's track to a video channel, and the channel's decoded frames to the receiver's
 * track. configure chooses the track, follow moves the one forwarder to it, and its frames then
 * reach the channel through onCapturedFrame. The mutex guards only the choice of track, which
 * configuring changes and capturing reads.
 */
#include "video_transceiver_media.h"

#include <utility>

namespace libwebrtc {

namespace {

// Gives an empty reference for a null track or one of another type.
scoped_refptr<VideoTrackImpl> videoTrackOf(const scoped_refptr<RTCMediaTrack>& track) {
  return scoped_refptr<VideoTrackImpl>(dynamic_cast<VideoTrackImpl*>(track.get()));
}

}  // namespace

// receiver must not be null, as its track is read here. It is read through receiver_, which must
// stay declared before remote_track_.
VideoTransceiverMedia::VideoTransceiverMedia(std::shared_ptr<TaskQueue> signaling_thread,
                                             uint32_t ssrc, const std::string& cname,
                                             int drop_packet, scoped_refptr<RtpSenderImpl> sender,
                                             scoped_refptr<RtpReceiverImpl> receiver)
    : signaling_thread_(std::move(signaling_thread)),
      sender_(std::move(sender)),
      receiver_(std::move(receiver)),
      remote_track_(videoTrackOf(receiver_->track())),
      channel_(ssrc, cname, this, drop_packet),
      from_track_([this](const scoped_refptr<RTCVideoFrame>& frame) { onCapturedFrame(frame); }) {
  sender_->setKeyFrameRequester([this] { channel_.requestKeyFrame(); });
}

VideoTransceiverMedia::~VideoTransceiverMedia() {
  // The key frame callback and the forwarder both hold a bare this, so both are withdrawn before
  // any member is destroyed.
  sender_->setKeyFrameRequester(nullptr);
  follow(nullptr);
}

void VideoTransceiverMedia::configure(const VideoChannelParameters& parameters, RtpPacketSink* sink,
                                      int max_bitrate_bps) {
  // When not sending, following null detaches the forwarder, so capture no longer feeds the
  // channel.
  follow(parameters.sending ? videoTrackOf(sender_->track()) : nullptr);
  channel_.setMaxBitrate(max_bitrate_bps);
  channel_.configure(parameters, sink);
}

void VideoTransceiverMedia::follow(scoped_refptr<VideoTrackImpl> track) {
  scoped_refptr<VideoTrackImpl> previous;
  {
    MutexLock lock(mutex_);
    // Configuring again with the same track keeps its registration, so no frames are lost in
    // between.
    if (sending_track_ == track) {
      return;
    }
    previous = std::move(sending_track_);
    sending_track_ = track;
  }
  // Outside the lock: removal waits for a frame being handed to this object.
  if (previous) {
    previous->RemoveRenderer(&from_track_);
  }
  if (track) {
    // The encoder shares its target among the frames the source captures.
    channel_.setSourceFramerate(track->framerate());
    track->AddRenderer(&from_track_);
  }
}

void VideoTransceiverMedia::collectStats(std::function<void(const VideoChannelStats&)> done) {
  channel_.collectStats(std::move(done));
}

void VideoTransceiverMedia::onFirstPacketReceived() {
  // The task holds its own reference to the receiver instead of this, so it may run after this
  // object is gone.
  signaling_thread_->post([receiver = receiver_] { receiver->notifyFirstPacketReceived(); });
}

void VideoTransceiverMedia::onDecodedFrame(const scoped_refptr<RTCVideoFrame>& frame) {
  if (remote_track_) {
    remote_track_->deliverFrame(frame);
  }
}

void VideoTransceiverMedia::onCapturedFrame(const scoped_refptr<RTCVideoFrame>& frame) {
  bool blank = false;
  {
    MutexLock lock(mutex_);
    // A frame can still arrive between the clearing of sending_track_ and the removal of the
    // forwarder; it is dropped.
    if (!sending_track_) {
      return;
    }
    blank = !sending_track_->enabled();
  }
  channel_.sendFrame(frame, blank);
}

}  // namespace libwebrtc
