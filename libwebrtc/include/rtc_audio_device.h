#ifndef LIBWEBRTC_RTC_AUDIO_DEVICE_H_
#define LIBWEBRTC_RTC_AUDIO_DEVICE_H_

#include <cstdint>

#include "rtc_ref_count.h"
#include "rtc_types.h"

namespace libwebrtc {

// The audio engine's playout (speaker) and recording (microphone) devices,
// of the sound system RTCFactoryConfiguration::audio_layer chose. Device
// names and ids are written into caller buffers of kAdmMaxDeviceNameSize
// and kAdmMaxGuidSize bytes, zero-filled, cut to fit. An id is the sound
// system's name for the device and stays the same while it exists; an
// index is its place in the current list. Thread-safe: one lock guards the
// selections and the open devices, so threads may list and select at once.
class RTCAudioDevice : public RefCountInterface {
 public:
  enum Kind : int {
    kPlayout = 0,
    kRecording = 1,
  };

  // Receives device notices on the library's device notice thread, in the
  // order they happened. Only PulseAudio tells of changes; with ALSA or
  // without a sound system no notice comes.
  class Observer {
   public:
    // One device appeared or disappeared (a burst of changes is a burst of
    // notices).
    virtual void OnAudioDevicesChanged() = 0;
    // The system's default device of `kind` changed to `device_id`.
    virtual void OnDefaultAudioDeviceChanged(int kind, const string& device_id) = 0;

   protected:
    virtual ~Observer() = default;
  };

  // Replaces the observer; null removes it. When the call returns the old
  // observer is not running and will not be called again.
  virtual void RegisterObserver(Observer* observer) = 0;

  virtual int16_t PlayoutDevices() = 0;
  virtual int16_t RecordingDevices() = 0;
  // 0 on success, -1 for an unknown index.
  virtual int32_t PlayoutDeviceName(uint16_t index, char name[kAdmMaxDeviceNameSize],
                                    char guid[kAdmMaxGuidSize]) = 0;
  virtual int32_t RecordingDeviceName(uint16_t index, char name[kAdmMaxDeviceNameSize],
                                      char guid[kAdmMaxGuidSize]) = 0;
  // kAdmDefaultDeviceIndex follows the system default, also when it
  // changes. An open device moves to the selected one at once. 0 on
  // success, -1 for an unknown index.
  virtual int32_t SetPlayoutDevice(uint16_t index) = 0;
  virtual int32_t SetRecordingDevice(uint16_t index) = 0;
  // Both directions follow the system defaults.
  virtual int32_t SetDefaultDevices() = 0;
  // The id of the system default device of `kind`; 0 on success, -1 when
  // there is none (the buffer then holds the empty text).
  virtual int32_t GetDefaultDeviceId(int kind, char guid[kAdmMaxGuidSize]) = 0;

  // Opens (closes) the playout device: the mixer's speaker audio plays
  // while it is open.
  virtual int32_t StartPlayout() = 0;
  virtual int32_t StopPlayout() = 0;
  virtual bool Playing() = 0;
  // The microphone is opened by itself while the mixer feeds it into a
  // call; StartRecording keeps it open also without one.
  virtual int32_t StartRecording() = 0;
  virtual int32_t StopRecording() = 0;
  // The microphone is open (or asked to be: a device that cannot be opened
  // is silent).
  virtual bool Recording() = 0;
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_RTC_AUDIO_DEVICE_H_
