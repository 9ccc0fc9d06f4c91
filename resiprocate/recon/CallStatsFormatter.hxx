#pragma once

#include <string>
#include <vector>

#include "rtc_media_stats.h"
#include "rtc_scoped_refptr.h"
#include "rtc_types.h"

namespace recon {

// Turns the statistics reports of a call's peer connection into the compact
// JSON the host reads: one object per RTP stream report ("outbound-rtp",
// "inbound-rtp"), starting with its type, then the allow-listed members in
// the report's order, then the stream's codec (payloadType, mimeType,
// sdpFmtpLine) as an object. Always well-formed JSON: texts are escaped, a
// value that is no JSON (not a number, infinite) is left out.
//
// Threads: any; it keeps no state.
class CallStatsFormatter {
 public:
  // One member of a report as the media library gives it.
  struct Member {
    std::string name;
    bool defined = false;
    bool isString = false;
    // The text of a string; the JSON text of any other value.
    std::string value;
  };
  struct Report {
    std::string id;
    std::string type;
    std::vector<Member> members;
  };

  // A copy of the media library's reports, which may be read on any thread.
  static std::vector<Report> fromWrapper(
      const libwebrtc::vector<libwebrtc::scoped_refptr<libwebrtc::MediaRTCStats>>& reports);
  // One JSON object text per stream report, in the reports' order.
  static std::vector<std::string> streamObjects(const std::vector<Report>& reports);
  // The JSON array of the stream objects; "[]" without stream reports.
  static std::string toJsonArray(const std::vector<Report>& reports);
};

}  // namespace recon
