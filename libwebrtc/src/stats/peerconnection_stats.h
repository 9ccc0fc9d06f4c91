#ifndef LIBWEBRTC_SRC_STATS_PEERCONNECTION_STATS_H_
#define LIBWEBRTC_SRC_STATS_PEERCONNECTION_STATS_H_

#include <memory>
#include <string>
#include <vector>

#include "base/mutex.h"
#include "base/task_queue.h"
#include "media/audio_channel.h"
#include "media_transport.h"
#include "rtc_peerconnection.h"
#include "sdp/session_description.h"
#include "video/video_channel.h"

namespace libwebrtc {

// Gathers what the reports of one GetStats call need: the transports'
// counters at once, each audio channel's from the engine's worker. When
// the last part has arrived, or its request was dropped because the engine
// stopped, the reports are built and handed over on the signalling
// thread, exactly once: the collection lives in the shared pointers of the
// requests, and its end delivers.
class StatsCollection {
 public:
  StatsCollection(std::shared_ptr<TaskQueue> signaling_thread, OnStatsCollectorSuccess success);
  ~StatsCollection();
  StatsCollection(const StatsCollection&) = delete;
  StatsCollection& operator=(const StatsCollection&) = delete;

  void addTransport(const std::string& mid, const MediaTransportStats& stats);
  // An audio m-line whose channel's counters follow; its slot.
  size_t addAudio(const std::string& mid, const std::string& transport_mid,
                  const sdp::MediaDescription& local, const sdp::MediaDescription& remote);
  // On the worker thread.
  void setAudioStats(size_t slot, const AudioChannelStats& stats);
  // A video m-line whose channel's counters follow; its slot.
  size_t addVideo(const std::string& mid, const std::string& transport_mid,
                  const sdp::MediaDescription& local, const sdp::MediaDescription& remote);
  // On the video channel's thread.
  void setVideoStats(size_t slot, const VideoChannelStats& stats);

  struct Transport {
    std::string mid;
    MediaTransportStats stats;
  };
  struct Audio {
    std::string mid;
    std::string transport_mid;
    sdp::MediaDescription local;
    sdp::MediaDescription remote;
    AudioChannelStats stats;
  };
  struct Video {
    std::string mid;
    std::string transport_mid;
    sdp::MediaDescription local;
    sdp::MediaDescription remote;
    VideoChannelStats stats;
  };

 private:
  const std::shared_ptr<TaskQueue> signaling_thread_;
  const std::shared_ptr<OnStatsCollectorSuccess> success_;
  Mutex mutex_;
  std::vector<Transport> transports_ WEBRTC_GUARDED_BY(mutex_);
  std::vector<Audio> audio_ WEBRTC_GUARDED_BY(mutex_);
  std::vector<Video> video_ WEBRTC_GUARDED_BY(mutex_);
};

// The reports, codec reports first, then the streams that name them, then
// the transports.
std::vector<scoped_refptr<MediaRTCStats>> buildStatsReports(
    const std::vector<StatsCollection::Transport>& transports,
    const std::vector<StatsCollection::Audio>& audio,
    const std::vector<StatsCollection::Video>& video = {});

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_STATS_PEERCONNECTION_STATS_H_
