#ifndef LIBWEBRTC_SRC_AUDIO_DEVICE_IMPL_H_
#define LIBWEBRTC_SRC_AUDIO_DEVICE_IMPL_H_

#include <memory>
#include <string>

#include "base/task_queue.h"
#include "device/audio_backend.h"
#include "device/sound_card.h"
#include "observer_slot.h"
#include "rtc_audio_device.h"

namespace libwebrtc {

// The audio engine's devices: the face of its SoundCard, whose one lock
// guards the selections and the open devices (the back end keeps its
// lists under its own). The back end's notices reach the observer on the
// device notice thread, in the order they happened.
class AudioDeviceImpl : public RTCAudioDevice {
 public:
  // Starts the back end of `layer` (AudioLayer values; an unknown one
  // counts as automatic).
  explicit AudioDeviceImpl(int layer);
  ~AudioDeviceImpl() override;

  // Lives as long as this object.
  SoundCard* soundCard() { return sound_card_.get(); }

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
  // Hands the back end's notices (on its thread) to the notice thread. A
  // member of its own, complete before the back end starts, which may
  // report while this object is still being made.
  class NoticeRelay final : public AudioBackendListener {
   public:
    NoticeRelay(ObserverSlot<Observer>& observer, TaskQueue& thread)
        : observer_(observer), thread_(thread) {}
    void onDevicesChanged() override;
    void onDefaultDeviceChanged(AudioDirection direction, const std::string& id) override;

   private:
    ObserverSlot<Observer>& observer_;
    TaskQueue& thread_;
  };

  int16_t count(AudioDirection direction);
  int32_t nameOf(AudioDirection direction, uint16_t index, char* name, char* guid);
  int32_t select(AudioDirection direction, uint16_t index);

  // Declared so that they go in reverse: the sound card (and its back end,
  // which posts notices) first, then the notice thread, then the slot its
  // last notice may still use.
  ObserverSlot<Observer> observer_;
  const std::unique_ptr<TaskQueue> notices_;
  NoticeRelay relay_;
  const std::unique_ptr<SoundCard> sound_card_;
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_AUDIO_DEVICE_IMPL_H_
