/*
 * Checks the reports made from one video channel's counters. A sample channel that sends and
 * receives is turned into codec and stream reports, which are appended to one vector, picked out
 * by type and parsed back from their JSON. Reports point to each other by id, so the tests compare
 * ids between them as well as values.
 */
#include "stats/video_stats_reports.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>
#include <string>
#include <vector>

namespace {

using libwebrtc::StatsCollection;

// The counts differ between the two directions, such as 30 frames encoded against 28 decoded and
// 640x480 sent against 320x240 received, so a report filled from the wrong side fails.
StatsCollection::Video sendingAndReceiving() {
  StatsCollection::Video video;
  video.mid = "1";
  video.transport_mid = "0";
  libwebrtc::sdp::Codec vp8;
  vp8.payload_type = 96;
  vp8.name = "VP8";
  vp8.clock_rate = 90000;
  // Both sides list the same codec under payload type 96, which is why a single codec report is
  // expected for the two directions.
  video.local.codecs = {vp8};
  video.remote.codecs = {vp8};
  auto& stats = video.stats;
  stats.local_ssrc = 11;
  stats.remote_ssrc = 22;
  stats.has_sent = true;
  stats.send_payload_type = 96;
  stats.frames_encoded = 30;
  stats.key_frames_encoded = 2;
  stats.sent_frame_width = 640;
  stats.sent_frame_height = 480;
  stats.nacks_received = 3;
  stats.has_received = true;
  stats.receive_payload_type = 96;
  stats.frames_decoded = 28;
  stats.key_frames_decoded = 1;
  stats.frame_width = 320;
  stats.frame_height = 240;
  stats.plis_sent = 4;
  stats.has_remote_report = true;
  return video;
}

// Gives the first report of the type, or a null JSON value if there is none; at() on that null
// throws, which fails the test.
nlohmann::json reportOf(const std::vector<libwebrtc::scoped_refptr<libwebrtc::MediaRTCStats>>& all,
                        const std::string& type) {
  for (const auto& report : all) {
    if (report->type().std_string() == type) {
      return nlohmann::json::parse(report->ToJson().std_string());
    }
  }
  return {};
}

TEST(VideoStatsReportsTest, StreamsCarryTheMembersABrowserGivesVideo) {
  const std::vector<StatsCollection::Video> video = {sendingAndReceiving()};
  std::vector<libwebrtc::scoped_refptr<libwebrtc::MediaRTCStats>> reports;
  std::set<std::string> written;
  libwebrtc::addVideoCodecReports(video, 0, written, reports);
  libwebrtc::addVideoStreamReports(video, 0, reports);
  // The four are codec, outbound-rtp, inbound-rtp and remote-inbound-rtp.
  ASSERT_EQ(reports.size(), 4u);  // one codec for both ways, then the streams
  const auto codec = reportOf(reports, "codec");
  EXPECT_EQ(codec.at("mimeType"), "video/VP8");
  EXPECT_EQ(codec.at("clockRate"), 90000);
  const auto outbound = reportOf(reports, "outbound-rtp");
  EXPECT_EQ(outbound.at("kind"), "video");
  // The link must hold by value: the stream report and the codec report come from separate calls
  // and have to arrive at the same id.
  EXPECT_EQ(outbound.at("codecId"), codec.at("id"));
  EXPECT_EQ(outbound.at("framesEncoded"), 30);
  EXPECT_EQ(outbound.at("keyFramesEncoded"), 2);
  EXPECT_EQ(outbound.at("frameWidth"), 640);
  EXPECT_EQ(outbound.at("frameHeight"), 480);
  EXPECT_EQ(outbound.at("nackCount"), 3);  // received from the peer
  EXPECT_EQ(outbound.at("remoteId"), reportOf(reports, "remote-inbound-rtp").at("id"));
  // The sample sets no values for these, so just their presence is checked.
  for (const char* member : {"framesPerSecond", "pliCount", "firCount", "bytesSent", "packetsSent",
                             "retransmittedPacketsSent", "totalEncodeTime"}) {
    EXPECT_TRUE(outbound.contains(member)) << member;
  }
  const auto inbound = reportOf(reports, "inbound-rtp");
  EXPECT_EQ(inbound.at("ssrc"), 22);
  EXPECT_EQ(inbound.at("framesDecoded"), 28);
  EXPECT_EQ(inbound.at("keyFramesDecoded"), 1);
  EXPECT_EQ(inbound.at("frameWidth"), 320);
  EXPECT_EQ(inbound.at("pliCount"), 4);  // sent to the peer
  for (const char* member : {"framesPerSecond", "nackCount", "firCount", "bytesReceived",
                             "packetsReceived", "packetsLost", "jitter", "framesDropped"}) {
    EXPECT_TRUE(inbound.contains(member)) << member;
  }
}

TEST(VideoStatsReportsTest, ANewStreamHasNoPictureSizeYet) {
  StatsCollection::Video video = sendingAndReceiving();
  // Only the frame counts go back to 0. The sizes and the has_sent and has_received flags stay
  // set, so it is the zero count that must keep the size and the rate out of the reports.
  video.stats.frames_encoded = 0;
  video.stats.frames_decoded = 0;
  std::vector<libwebrtc::scoped_refptr<libwebrtc::MediaRTCStats>> reports;
  libwebrtc::addVideoStreamReports({video}, 0, reports);
  for (const char* type : {"outbound-rtp", "inbound-rtp"}) {
    const auto report = reportOf(reports, type);
    EXPECT_FALSE(report.contains("frameWidth")) << type;
    EXPECT_FALSE(report.contains("framesPerSecond")) << type;
  }
}

}  // namespace
