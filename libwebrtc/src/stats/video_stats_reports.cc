/*
 * Turns the counters gathered for video streams into statistics reports that point at one another
 * by string ids. Codec reports and stream reports are written by separate passes over the entries,
 * so the links hold only because both passes build their ids with the same helpers. One entry can
 * yield an outbound, an inbound and a remote-inbound report, depending on its flags. Reports are
 * appended to the caller's vector, and the codec pass also records its ids in the caller's set, so
 * that streams sharing a transport don't repeat a codec.
 */
#include "stats/video_stats_reports.h"

#include "base/ref_counted_object.h"
#include "stats/media_stats_impl.h"

namespace libwebrtc {

namespace {

using Reports = std::vector<scoped_refptr<MediaRTCStats>>;
using Video = StatsCollection::Video;

std::string streamTransportId(const std::string& mid) {
  return "T" + mid;
}

// The key is the transport's mid, not the stream's own, so streams on one transport with one
// payload type share a codec id: transport mid "0" and payload type 96 give "COT0_96" for each of
// them.
std::string streamCodecId(const std::string& transport_mid, int payload_type) {
  return "COT" + transport_mid + "_" + std::to_string(payload_type);
}

// Used both as the id of the outbound report and as the localId of the remote-inbound one; a
// change here moves both ends of that link together. Transport mid "0" and SSRC 1234 give
// "OT0V1234".
std::string outboundId(const Video& video) {
  return "OT" + video.transport_mid + "V" + std::to_string(video.stats.local_ssrc);
}

// Built from the local SSRC, because the remote side reports on the stream sent from here;
// addOutbound puts the same string in remoteId.
std::string remoteInboundId(const Video& video) {
  return "RIV" + std::to_string(video.stats.local_ssrc);
}

void addCodec(const Video& video, int payload_type, int64_t now, std::set<std::string>& written,
              Reports& reports) {
  // The remote description is asked first, and the local one only when it doesn't know the payload
  // type.
  const sdp::Codec* codec = video.remote.findCodec(payload_type);
  if (codec == nullptr) {
    codec = video.local.findCodec(payload_type);
  }
  const std::string id = streamCodecId(video.transport_mid, payload_type);
  // The order of the two tests matters: an id whose codec was not found is not inserted, so a
  // later entry with the same transport and payload type can still report it. A second insert of
  // an id returns false and ends the duplicate here.
  if (codec == nullptr || !written.insert(id).second) {
    return;
  }
  auto report = makeRefCounted<MediaStatsImpl>(id, "codec", now);
  report->add("transportId", streamTransportId(video.transport_mid))
      .add("payloadType", static_cast<uint32_t>(payload_type))
      .add("mimeType", "video/" + codec->name)
      .add("clockRate", static_cast<uint32_t>(codec->clock_rate));
  // The member is left out, rather than reported as an empty string, when the codec has no format
  // parameters.
  if (!codec->fmtp.empty()) {
    report->add("sdpFmtpLine", codec->fmtp);
  }
  reports.push_back(report);
}

// The caller has checked that send_payload_type is not negative, so the codec id is built without
// a test of its own.
void addOutbound(const Video& video, int64_t now, Reports& reports) {
  const VideoChannelStats& stats = video.stats;
  auto report = makeRefCounted<MediaStatsImpl>(outboundId(video), "outbound-rtp", now);
  report->add("ssrc", stats.local_ssrc)
      .add("kind", "video")
      .add("mediaType", "video")
      .add("transportId", streamTransportId(video.transport_mid))
      .add("codecId", streamCodecId(video.transport_mid, stats.send_payload_type))
      .add("mid", video.mid)
      .add("packetsSent", stats.packets_sent)
      .add("bytesSent", stats.payload_bytes_sent)
      .add("headerBytesSent", stats.header_bytes_sent)
      .add("retransmittedPacketsSent", stats.retransmitted_packets_sent)
      .add("retransmittedBytesSent", stats.retransmitted_bytes_sent)
      .add("framesEncoded", stats.frames_encoded)
      .add("keyFramesEncoded", stats.key_frames_encoded)
      .add("framesSent", stats.frames_encoded)
      .add("totalEncodeTime", stats.total_encode_time_seconds)
      .add("targetBitrate", static_cast<double>(stats.target_bitrate_bps))
      .add("nackCount", static_cast<uint32_t>(stats.nacks_received))
      .add("pliCount", static_cast<uint32_t>(stats.plis_received))
      .add("firCount", static_cast<uint32_t>(stats.firs_received))
      .add("active", true);
  // Size and rate appear only once a frame has been encoded; until then the members are absent
  // instead of zero.
  if (stats.frames_encoded > 0) {
    report->add("frameWidth", static_cast<uint32_t>(stats.sent_frame_width))
        .add("frameHeight", static_cast<uint32_t>(stats.sent_frame_height))
        .add("framesPerSecond", stats.sent_frames_per_second);
  }
  // The same flag makes addVideoStreamReports write the remote-inbound report, so remoteId is
  // given only when the report it names is added too.
  if (stats.has_remote_report) {
    report->add("remoteId", remoteInboundId(video));
  }
  reports.push_back(report);
}

void addInbound(const Video& video, int64_t now, Reports& reports) {
  const VideoChannelStats& stats = video.stats;
  auto report = makeRefCounted<MediaStatsImpl>(
      "IT" + video.transport_mid + "V" + std::to_string(stats.remote_ssrc), "inbound-rtp", now);
  report->add("ssrc", stats.remote_ssrc)
      .add("kind", "video")
      .add("mediaType", "video")
      .add("transportId", streamTransportId(video.transport_mid));
  // Unlike the outbound case, a stream can get here with a negative payload type; the report is
  // still written, only without a codecId, which would otherwise end in "_-1".
  if (stats.receive_payload_type >= 0) {
    report->add("codecId", streamCodecId(video.transport_mid, stats.receive_payload_type));
  }
  report->add("mid", video.mid)
      .add("jitter", stats.jitter_seconds)
      .add("packetsLost", stats.packets_lost)
      .add("packetsReceived", stats.packets_received)
      .add("packetsDiscarded", stats.packets_discarded)
      .add("bytesReceived", stats.payload_bytes_received)
      .add("headerBytesReceived", stats.header_bytes_received)
      .add("framesDecoded", static_cast<uint32_t>(stats.frames_decoded))
      .add("keyFramesDecoded", static_cast<uint32_t>(stats.key_frames_decoded))
      .add("framesDropped", static_cast<uint32_t>(stats.frames_dropped))
      .add("nackCount", static_cast<uint32_t>(stats.nacks_sent))
      .add("pliCount", static_cast<uint32_t>(stats.plis_sent))
      .add("firCount", static_cast<uint32_t>(stats.firs_sent));
  if (stats.frames_decoded > 0) {
    report->add("frameWidth", static_cast<uint32_t>(stats.frame_width))
        .add("frameHeight", static_cast<uint32_t>(stats.frame_height))
        .add("framesPerSecond", stats.frames_per_second);
  }
  reports.push_back(report);
}

// The remote side's view of the stream sent from here: hence the local SSRC and send payload type,
// but the jitter and loss taken from the remote_ fields.
void addRemoteInbound(const Video& video, int64_t now, Reports& reports) {
  const VideoChannelStats& stats = video.stats;
  auto report = makeRefCounted<MediaStatsImpl>(remoteInboundId(video), "remote-inbound-rtp", now);
  report->add("ssrc", stats.local_ssrc)
      .add("kind", "video")
      .add("mediaType", "video")
      .add("transportId", streamTransportId(video.transport_mid))
      .add("codecId", streamCodecId(video.transport_mid, stats.send_payload_type))
      .add("localId", outboundId(video))
      .add("jitter", stats.remote_jitter_seconds)
      .add("packetsLost", stats.remote_packets_lost)
      .add("fractionLost", stats.remote_fraction_lost);
  // Zero counts as not measured, and the member is then omitted.
  if (stats.round_trip_time_seconds > 0.0) {
    report->add("roundTripTime", stats.round_trip_time_seconds);
  }
  reports.push_back(report);
}

}  // namespace

void addVideoCodecReports(const std::vector<Video>& video, int64_t now,
                          std::set<std::string>& written, Reports& reports) {
  for (const Video& entry : video) {
    // Sending and receiving are tested apart, since one entry may do both with different payload
    // types; where they are equal, `written` stops the second report.
    if (entry.stats.has_sent && entry.stats.send_payload_type >= 0) {
      addCodec(entry, entry.stats.send_payload_type, now, written, reports);
    }
    if (entry.stats.has_received && entry.stats.receive_payload_type >= 0) {
      addCodec(entry, entry.stats.receive_payload_type, now, written, reports);
    }
  }
}

void addVideoStreamReports(const std::vector<Video>& video, int64_t now, Reports& reports) {
  for (const Video& entry : video) {
    if (entry.stats.has_sent && entry.stats.send_payload_type >= 0) {
      addOutbound(entry, now, reports);
    }
    if (entry.stats.has_received) {
      addInbound(entry, now, reports);
    }
    if (entry.stats.has_remote_report) {
      addRemoteInbound(entry, now, reports);
    }
  }
}

}  // namespace libwebrtc
