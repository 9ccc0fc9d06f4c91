#ifndef LIBWEBRTC_SRC_AUDIO_DEVICE_IMPL_H_
#define LIBWEBRTC_SRC_AUDIO_DEVICE_IMPL_H_

#include <atomic>

#include "observer_slot.h"
#include "rtc_audio_device.h"

namespace libwebrtc {

// The audio engine's devices. This build has no sound system back end, so
// both device lists are empty; the default index always selects, and
// playout and recording only keep their running state.
class AudioDeviceImpl : public RTCAudioDevice {
 public:
  void RegisterObserver(Observer* observer) override;

  int16_t PlayoutDevices() override;
  int16_t RecordingDevices() override;
  int32_t PlayoutDeviceName(uint16_t index, char name[kAdmMaxDeviceNameSize],
                            char guid[kAdmMaxGuidSize]) override;
  int32_t RecordingDeviceName(uint16_t index, char name[kAdmMaxDeviceNameSize],
                              char guid[kAdmMaxGuidSize]) override;
  int32_t SetPlayoutDevice(uint16_t index) override;
  int32_t SetRecordingDevice(uint16_t index) override;
  int32_t SetDefaultDevices() override;
  int32_t GetDefaultDeviceId(int kind, char guid[kAdmMaxGuidSize]) override;

  int32_t StartPlayout() override;
  int32_t StopPlayout() override;
  bool Playing() override;
  int32_t StartRecording() override;
  int32_t StopRecording() override;
  bool Recording() override;

 private:
  int16_t deviceCount() const;
  int32_t select(uint16_t index) const;

  ObserverSlot<Observer> observer_;
  std::atomic<bool> playing_{false};
  std::atomic<bool> recording_{false};
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_AUDIO_DEVICE_IMPL_H_
