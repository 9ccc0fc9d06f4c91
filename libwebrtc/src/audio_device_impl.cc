#include "audio_device_impl.h"

namespace libwebrtc {

void AudioDeviceImpl::RegisterObserver(Observer* observer) {
  observer_.set(observer);
}

int16_t AudioDeviceImpl::PlayoutDevices() {
  return deviceCount();
}

int16_t AudioDeviceImpl::RecordingDevices() {
  return deviceCount();
}

int32_t AudioDeviceImpl::PlayoutDeviceName(uint16_t /*index*/, char* /*name*/, char* /*guid*/) {
  return -1;  // every index is beyond the empty list
}

int32_t AudioDeviceImpl::RecordingDeviceName(uint16_t /*index*/, char* /*name*/, char* /*guid*/) {
  return -1;
}

int32_t AudioDeviceImpl::SetPlayoutDevice(uint16_t index) {
  return select(index);
}

int32_t AudioDeviceImpl::SetRecordingDevice(uint16_t index) {
  return select(index);
}

int32_t AudioDeviceImpl::SetDefaultDevices() {
  return 0;
}

int32_t AudioDeviceImpl::GetDefaultDeviceId(int /*kind*/, char guid[kAdmMaxGuidSize]) {
  if (guid != nullptr) {
    guid[0] = '\0';
  }
  return -1;
}

int32_t AudioDeviceImpl::StartPlayout() {
  playing_ = true;
  return 0;
}

int32_t AudioDeviceImpl::StopPlayout() {
  playing_ = false;
  return 0;
}

bool AudioDeviceImpl::Playing() {
  return playing_;
}

int32_t AudioDeviceImpl::StartRecording() {
  recording_ = true;
  return 0;
}

int32_t AudioDeviceImpl::StopRecording() {
  recording_ = false;
  return 0;
}

bool AudioDeviceImpl::Recording() {
  return recording_;
}

int16_t AudioDeviceImpl::deviceCount() const {
  return 0;
}

int32_t AudioDeviceImpl::select(uint16_t index) const {
  return index == kAdmDefaultDeviceIndex || index < deviceCount() ? 0 : -1;
}

}  // namespace libwebrtc
