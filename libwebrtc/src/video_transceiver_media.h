#ifndef LIBWEBRTC_SRC_VIDEO_TRANSCEIVER_MEDIA_H_
#define LIBWEBRTC_SRC_VIDEO_TRANSCEIVER_MEDIA_H_

#include <functional>
#include <memory>
#include <string>

#include "base/mutex.h"
#include "base/task_queue.h"
#include "rtp_receiver_impl.h"
#include "rtp_sender_impl.h"
#include "video/renderer_list.h"
#include "video/video_channel.h"
#include "video_track_impl.h"

namespace libwebrtc {

// The media of one video transceiver: its channel, fed with the frames of
// the sender's track (black ones while the track is disabled) and
// decoding into the receiver's track. Made, configured and destroyed by
// the peer connection; the channel's notices reach the receiver's
// observer on the signalling thread.
class VideoTransceiverMedia final : private VideoChannelObserver {
 public:
  VideoTransceiverMedia(std::shared_ptr<TaskQueue> signaling_thread, uint32_t ssrc,
                        const std::string& cname, int drop_packet,
                        scoped_refptr<RtpSenderImpl> sender,
                        scoped_refptr<RtpReceiverImpl> receiver);
  // When it returns no frame is handed to the channel and the channel's
  // thread has ended.
  ~VideoTransceiverMedia();
  VideoTransceiverMedia(const VideoTransceiverMedia&) = delete;
  VideoTransceiverMedia& operator=(const VideoTransceiverMedia&) = delete;

  VideoChannel& channel() { return channel_; }
  // Takes the frames of the sender's current track from now on. `sink`
  // stays valid until the next configure or the end of this object.
  void configure(const VideoChannelParameters& parameters, RtpPacketSink* sink,
                 int max_bitrate_bps);
  void collectStats(std::function<void(const VideoChannelStats&)> done);

 private:
  void follow(scoped_refptr<VideoTrackImpl> track);

  // VideoChannelObserver, on the channel's thread.
  void onFirstPacketReceived() override;
  void onDecodedFrame(const scoped_refptr<RTCVideoFrame>& frame) override;
  // The sender's track's frames, on its capturer's thread.
  void onCapturedFrame(const scoped_refptr<RTCVideoFrame>& frame);

  const std::shared_ptr<TaskQueue> signaling_thread_;
  const scoped_refptr<RtpSenderImpl> sender_;
  const scoped_refptr<RtpReceiverImpl> receiver_;
  const scoped_refptr<VideoTrackImpl> remote_track_;
  Mutex mutex_;
  // The track whose frames go out.
  scoped_refptr<VideoTrackImpl> sending_track_ WEBRTC_GUARDED_BY(mutex_);
  VideoChannel channel_;
  FrameForwarder from_track_;
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_VIDEO_TRANSCEIVER_MEDIA_H_
