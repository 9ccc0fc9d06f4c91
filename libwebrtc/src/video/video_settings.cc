#include "video/video_settings.h"

#include <cstdlib>

namespace libwebrtc {

namespace {

// The value of switch `name` ("Name/Value/"), empty when it is not given.
std::string valueOf(const std::string& field_trials, const std::string& name) {
  const std::string key = name + "/";
  size_t start = 0;
  while ((start = field_trials.find(key, start)) != std::string::npos) {
    // A name begins the text or follows the slash that closes a value.
    if (start == 0 || field_trials[start - 1] == '/') {
      const size_t begin = start + key.size();
      const size_t end = field_trials.find('/', begin);
      return field_trials.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    }
    start += key.size();
  }
  return {};
}

}  // namespace

VideoSettings VideoSettings::fromFieldTrials(const std::string& field_trials) {
  VideoSettings settings;
  settings.test_pattern = valueOf(field_trials, "Velto-VideoTestPattern") == "Enabled";
  settings.drop_packet = std::atoi(valueOf(field_trials, "Velto-VideoDropPacket").c_str());
  return settings;
}

}  // namespace libwebrtc
