#ifndef LIBWEBRTC_SRC_DEVICE_SOUND_CARD_H_
#define LIBWEBRTC_SRC_DEVICE_SOUND_CARD_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/mutex.h"
#include "device/audio_backend.h"

namespace libwebrtc {

// The speaker and microphone the audio engine plays and captures through:
// the device each direction uses (picked by its index in the back end's
// list, or the system default) and the stream open on it. The speaker
// stream is open while playout is on; the microphone stream while the
// engine feeds it into a call or recording is on, so the device is not
// held (and its light stays off) between calls.
//
// One lock guards the selection and the streams: host threads and the SIP
// processing thread list and select while the engine's worker plays and
// captures. The back end's own lock is only taken inside this one.
class SoundCard {
 public:
  // The index that follows the system default device.
  static constexpr uint16_t kSystemDefault = 0xFFFF;

  explicit SoundCard(std::unique_ptr<AudioBackend> backend);
  ~SoundCard();
  SoundCard(const SoundCard&) = delete;
  SoundCard& operator=(const SoundCard&) = delete;

  const char* backendName() const { return backend_->name(); }

  // Any thread.
  std::vector<AudioDeviceInfo> devices(AudioDirection direction);
  // False for an index beyond the list.
  bool device(AudioDirection direction, uint16_t index, AudioDeviceInfo& info);
  std::string defaultDevice(AudioDirection direction);
  // Moves a running stream to the device; false (and no change) for an
  // unknown index.
  bool select(AudioDirection direction, uint16_t index);
  void selectDefaults();
  void setPlayout(bool on);
  bool playoutOn();
  // Keeps the microphone open also while no call uses it.
  void setRecording(bool on);
  bool microphoneOpen();

  // The engine's worker.
  void setMicrophoneInUse(bool in_use);
  // Dropped while playout is off.
  void play(const int16_t* samples, size_t count);
  // How many samples the microphone gave; 0 while it is closed.
  size_t capture(int16_t* samples, size_t count);

 private:
  std::string& selected(AudioDirection direction) WEBRTC_REQUIRES(mutex_);
  bool microphoneWanted() const WEBRTC_REQUIRES(mutex_);
  void updatePlayout(bool reopen) WEBRTC_REQUIRES(mutex_);
  void updateCapture(bool reopen) WEBRTC_REQUIRES(mutex_);

  const std::unique_ptr<AudioBackend> backend_;
  Mutex mutex_;
  // Empty while the direction follows the system default.
  std::string playout_id_ WEBRTC_GUARDED_BY(mutex_);
  std::string recording_id_ WEBRTC_GUARDED_BY(mutex_);
  bool playout_on_ WEBRTC_GUARDED_BY(mutex_) = false;
  bool recording_on_ WEBRTC_GUARDED_BY(mutex_) = false;
  bool microphone_in_use_ WEBRTC_GUARDED_BY(mutex_) = false;
  // Declared after the back end, so they close before it goes.
  std::unique_ptr<PlayoutStream> playout_ WEBRTC_GUARDED_BY(mutex_);
  std::unique_ptr<CaptureStream> capture_ WEBRTC_GUARDED_BY(mutex_);
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_DEVICE_SOUND_CARD_H_
