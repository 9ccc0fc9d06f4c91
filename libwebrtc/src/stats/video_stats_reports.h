#ifndef LIBWEBRTC_SRC_STATS_VIDEO_STATS_REPORTS_H_
#define LIBWEBRTC_SRC_STATS_VIDEO_STATS_REPORTS_H_

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "rtc_media_stats.h"
#include "stats/peerconnection_stats.h"

namespace libwebrtc {

// The codec reports of the video streams, each once (`written` holds the
// ids already reported).
void addVideoCodecReports(const std::vector<StatsCollection::Video>& video, int64_t now,
                          std::set<std::string>& written,
                          std::vector<scoped_refptr<MediaRTCStats>>& reports);
// Their outbound-rtp, inbound-rtp and remote-inbound-rtp reports, with the
// members a browser's statistics give video streams.
void addVideoStreamReports(const std::vector<StatsCollection::Video>& video, int64_t now,
                           std::vector<scoped_refptr<MediaRTCStats>>& reports);

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_STATS_VIDEO_STATS_REPORTS_H_
