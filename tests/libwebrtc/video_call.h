#ifndef TESTS_LIBWEBRTC_VIDEO_CALL_H_
#define TESTS_LIBWEBRTC_VIDEO_CALL_H_

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "libwebrtc.h"
#include "peer_pair.h"
#include "rtc_video_frame.h"
#include "rtc_video_renderer.h"

namespace libwebrtc_test {

// One statistics report, its members as text.
struct StatsReport {
  std::string id;
  std::string type;
  std::map<std::string, std::string> members;
};

inline std::vector<StatsReport> collectStatsReports(libwebrtc::RTCPeerConnection& pc) {
  auto completion = std::make_shared<Completion<std::vector<StatsReport>>>();
  pc.GetStats(
      [completion](const libwebrtc::vector<scoped_refptr<libwebrtc::MediaRTCStats>>& reports) {
        std::vector<StatsReport> read;
        for (const auto& report : reports.std_vector()) {
          StatsReport entry{report->id().std_string(), report->type().std_string(), {}};
          for (const auto& member : report->Members().std_vector()) {
            entry.members[member->GetName().std_string()] = member->ValueToString().std_string();
          }
          read.push_back(entry);
        }
        completion->set(read);
      },
      [completion](const char*) { completion->set({}); });
  std::vector<StatsReport> reports;
  EXPECT_TRUE(completion->wait(reports));
  return reports;
}

// The first report of `type` and kind `kind` ("audio", "video"), null for none.
inline const StatsReport* findReport(const std::vector<StatsReport>& reports,
                                     const std::string& type, const std::string& kind) {
  for (const StatsReport& report : reports) {
    auto found = report.members.find("kind");
    if (report.type == type && found != report.members.end() && found->second == kind) {
      return &report;
    }
  }
  return nullptr;
}

// The number a member holds, 0 when absent.
inline double memberOf(const StatsReport* report, const std::string& name) {
  if (report == nullptr) {
    return 0;
  }
  auto found = report->members.find(name);
  return found == report->members.end() ? 0 : std::stod(found->second);
}

// What a renderer read from one frame of the test pattern: its size, the
// counter stamped on it and the colours at the middle of its quadrants
// (R, G, B), read in the pattern's own orientation.
struct PatternFrame {
  int width = 0;
  int height = 0;
  uint32_t counter = 0;
  int colours[4][3] = {};  // top left, top right, bottom left, bottom right
  std::chrono::steady_clock::time_point arrival;
};

// Reads the test pattern (the video engine's test camera) off every frame
// it is given; `rotation` tells how the picture was turned (clockwise).
class PatternRecorder
    : public libwebrtc::RTCVideoRenderer<scoped_refptr<libwebrtc::RTCVideoFrame>> {
 public:
  void setRotation(int rotation) {
    std::lock_guard<std::mutex> lock(mutex_);
    rotation_ = rotation;
  }

  void OnFrame(scoped_refptr<libwebrtc::RTCVideoFrame> frame) override {
    int rotation = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      rotation = rotation_;
    }
    PatternFrame read;
    read.width = frame->width();
    read.height = frame->height();
    read.arrival = std::chrono::steady_clock::now();
    std::vector<uint8_t> argb(static_cast<size_t>(read.width) * read.height * 4);
    if (frame->ConvertToARGB(libwebrtc::RTCVideoFrame::Type::kARGB, argb.data(), read.width * 4,
                             read.width, read.height) != 0) {
      return;
    }
    const bool turned = rotation == 90 || rotation == 270;
    const int width = turned ? read.height : read.width;
    const int height = turned ? read.width : read.height;
    auto pixel = [&](int x, int y) {
      int px = x;
      int py = y;
      if (rotation == 90) {
        px = height - 1 - y, py = x;
      } else if (rotation == 180) {
        px = width - 1 - x, py = height - 1 - y;
      } else if (rotation == 270) {
        px = y, py = width - 1 - x;
      }
      return argb.data() + (static_cast<size_t>(py) * read.width + px) * 4;
    };
    for (int bit = 0; bit < 16; ++bit) {
      const uint8_t* p = pixel((2 * bit + 1) * width / 32, height / 16);
      read.counter = (read.counter << 1) | ((p[0] + p[1] + p[2]) / 3 > 128 ? 1 : 0);
    }
    const int xs[2] = {width / 4, 3 * width / 4};
    const int ys[2] = {3 * height / 8, 3 * height / 4};
    for (int quadrant = 0; quadrant < 4; ++quadrant) {
      const uint8_t* p = pixel(xs[quadrant % 2], ys[quadrant / 2]);
      read.colours[quadrant][0] = p[2];
      read.colours[quadrant][1] = p[1];
      read.colours[quadrant][2] = p[0];
    }
    std::lock_guard<std::mutex> lock(mutex_);
    frames_.push_back(read);
  }

  std::vector<PatternFrame> frames() {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_;
  }
  size_t count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_.size();
  }

 private:
  std::mutex mutex_;
  int rotation_ = 0;
  std::vector<PatternFrame> frames_;
};

}  // namespace libwebrtc_test

#endif  // TESTS_LIBWEBRTC_VIDEO_CALL_H_
