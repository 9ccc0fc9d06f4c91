#ifndef LIBWEBRTC_SRC_DEVICE_AUDIO_BACKEND_H_
#define LIBWEBRTC_SRC_DEVICE_AUDIO_BACKEND_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace libwebrtc {

enum class AudioDirection { kPlayout, kRecording };

struct AudioDeviceInfo {
  std::string name;  // for people
  std::string id;    // the sound system's own name, stable while the device exists

  bool operator==(const AudioDeviceInfo& other) const {
    return name == other.name && id == other.id;
  }
};

// Every stream carries 16-bit mono samples at kStreamRate.
constexpr int kStreamRate = 48000;

// A running speaker stream. Never blocks: audio the device has no room for
// is dropped. Used by one thread at a time.
class PlayoutStream {
 public:
  virtual ~PlayoutStream() = default;
  virtual void write(const int16_t* samples, size_t count) = 0;
};

// A running microphone stream. Never blocks. Used by one thread at a time.
class CaptureStream {
 public:
  virtual ~CaptureStream() = default;
  // Fills up to `count` samples with the oldest audio captured and not read
  // yet; returns how many it filled.
  virtual size_t read(int16_t* samples, size_t count) = 0;
};

// Hears of device changes, on the back end's own thread. It must not call
// back into the back end from there.
class AudioBackendListener {
 public:
  // One device appeared or disappeared.
  virtual void onDevicesChanged() = 0;
  virtual void onDefaultDeviceChanged(AudioDirection direction, const std::string& id) = 0;

 protected:
  ~AudioBackendListener() = default;
};

// One sound system: its device lists, its defaults and its streams.
// Thread-safe.
class AudioBackend {
 public:
  virtual ~AudioBackend() = default;

  virtual const char* name() const = 0;
  virtual std::vector<AudioDeviceInfo> devices(AudioDirection direction) = 0;
  // Empty when there is none.
  virtual std::string defaultDevice(AudioDirection direction) = 0;
  // On the device with `id`, or on the system default (following it when it
  // changes) for an empty id. Null when the stream cannot be opened.
  virtual std::unique_ptr<PlayoutStream> openPlayout(const std::string& id) = 0;
  virtual std::unique_ptr<CaptureStream> openCapture(const std::string& id) = 0;
};

// Values of RTCFactoryConfiguration::audio_layer.
enum class AudioLayer : int { kAutomatic = 0, kPulseAudio = 1, kAlsa = 2, kNone = 3 };

// The back end of `layer`. Automatic takes PulseAudio when a server
// answers, else ALSA when the machine has a sound card, else none; an
// explicit layer that cannot start falls back to none. `listener` outlives
// the back end.
std::unique_ptr<AudioBackend> createAudioBackend(AudioLayer layer, AudioBackendListener* listener);

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_DEVICE_AUDIO_BACKEND_H_
