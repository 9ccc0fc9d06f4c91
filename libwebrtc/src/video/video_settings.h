#ifndef LIBWEBRTC_SRC_VIDEO_VIDEO_SETTINGS_H_
#define LIBWEBRTC_SRC_VIDEO_VIDEO_SETTINGS_H_

#include <string>

namespace libwebrtc {

// The video engine's test switches, read from the factory's feature
// switches ("Name/Value/" pairs):
// - "Velto-VideoTestPattern/Enabled/": the camera list holds only the test
//   pattern (see TestPattern), which its capturers show;
// - "Velto-VideoDropPacket/N/": every video sender leaves out the first
//   sending of its N-th RTP packet (1 the first), which only a
//   retransmission can then deliver.
struct VideoSettings {
  bool test_pattern = false;
  int drop_packet = 0;

  static VideoSettings fromFieldTrials(const std::string& field_trials);
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_VIDEO_VIDEO_SETTINGS_H_
