// The conversation manager's audio devices: lists and names straight from
// the media library on the host thread, the selection on the SIP processing
// thread (the host thread waiting for it), and the device-change bursts that
// end with the selection back on the system default where needed and one
// event for the host.

#include <future>
#include <memory>
#include <string>

#include "recon/LibWebRTCMediaStackAdapter.hxx"
#include "rtc_audio_device.h"
#include "rtc_types.h"
#include "velto/CallbackData.h"
#include "velto/LogLine.h"
#include "velto/OutText.h"
#include "velto/SetDeviceCmd.h"
#include "velto/VeltoConvManager.h"

namespace Velto {

namespace {

using libwebrtc::RTCAudioDevice;
using AudioDevicePtr = libwebrtc::scoped_refptr<RTCAudioDevice>;

// The index that follows the system default (the media library's
// kAdmDefaultDeviceIndex as a signed 16-bit value).
constexpr int16_t kFollowDefault = -1;
// The second of a notice's two 100 ms steps.
constexpr int kSettleStep = 1;

// The media library's buffers for one device's name and id, zero-filled.
struct DeviceText {
  char name[libwebrtc::kAdmMaxDeviceNameSize] = {};
  char guid[libwebrtc::kAdmMaxGuidSize] = {};
};

int16_t deviceCount(RTCAudioDevice& device, bool recording) {
  return recording ? device.RecordingDevices() : device.PlayoutDevices();
}

// 0 with the device's texts, -1 for an index the library does not know.
int32_t deviceText(RTCAudioDevice& device, bool recording, uint16_t index, DeviceText& text) {
  const int32_t result = recording ? device.RecordingDeviceName(index, text.name, text.guid)
                                   : device.PlayoutDeviceName(index, text.name, text.guid);
  text.name[sizeof text.name - 1] = '\0';
  text.guid[sizeof text.guid - 1] = '\0';
  return result;
}

void selectDevice(RTCAudioDevice& device, bool recording, uint16_t index) {
  if (recording) {
    device.SetRecordingDevice(index);
  } else {
    device.SetPlayoutDevice(index);
  }
}

}  // namespace

// Host threads ----------------------------------------------------------------

ErrorCode VeltoConvMgr::getPlayoutDevices(int32_t* count) {
  return getDevices(DeviceKind::Playout, count);
}

ErrorCode VeltoConvMgr::getRecordingDevices(int32_t* count) {
  return getDevices(DeviceKind::Recording, count);
}

ErrorCode VeltoConvMgr::getPlayoutDevice(uint16_t index, char* name, uint32_t nameSize, char* id,
                                         uint32_t idSize) {
  return getDevice(DeviceKind::Playout, index, name, nameSize, id, idSize);
}

ErrorCode VeltoConvMgr::getRecordingDevice(uint16_t index, char* name, uint32_t nameSize, char* id,
                                           uint32_t idSize) {
  return getDevice(DeviceKind::Recording, index, name, nameSize, id, idSize);
}

ErrorCode VeltoConvMgr::postSetPlayoutDevice(int16_t index) {
  return postSetDevice(DeviceKind::Playout, index);
}

ErrorCode VeltoConvMgr::postSetRecordingDevice(int16_t index) {
  return postSetDevice(DeviceKind::Recording, index);
}

// An empty id equals an empty selection (no default device was known).
bool VeltoConvMgr::isDeviceSelected(const std::string& id) {
  vlto_rtc::MutexLock lock(deviceMutex);
  return id == recordingSide.selectedGuid || id == playoutSide.selectedGuid;
}

// Without a media library (it did not start) there are no devices.
ErrorCode VeltoConvMgr::getDevices(DeviceKind kind, int32_t* count) {
  if (count == nullptr) {
    return VELTO_ERR_ARGUMENT_NULL;
  }
  const AudioDevicePtr device = mediaAdapter->audioDevice();
  *count = device ? deviceCount(*device, kind == DeviceKind::Recording) : 0;
  return VELTO_SUCCESS;
}

ErrorCode VeltoConvMgr::getDevice(DeviceKind kind, uint16_t index, char* name, uint32_t nameSize,
                                  char* id, uint32_t idSize) {
  if (!usableNameBuffer(name, nameSize) || !usableNameBuffer(id, idSize)) {
    return VELTO_ERR_ARGUMENT_NULL;
  }
  const AudioDevicePtr device = mediaAdapter->audioDevice();
  DeviceText text;
  if (!device || deviceText(*device, kind == DeviceKind::Recording, index, text) == -1) {
    return VELTO_ERR_BAD_DEVICE_INDEX;
  }
  copyCutText(text.name, name, nameSize);
  copyCutText(text.guid, id, idSize);
  return VELTO_SUCCESS;
}

// Waits for the SIP processing thread, which never waits for the host. A
// command dropped unexecuted breaks its promise: the selection failed.
ErrorCode VeltoConvMgr::postSetDevice(DeviceKind kind, int16_t index) {
  auto command = std::make_unique<SetDeviceCmd>(*this, index, kind == DeviceKind::Recording);
  std::future<ErrorCode> result = command->result();
  postCommand(std::move(command));
  try {
    return result.get();
  } catch (const std::future_error& e) {
    VELTO_LOG_WARNING(<< "device selection unanswered: " << e.what());
    return VELTO_ERR_BAD_DEVICE_INDEX;
  }
}

// SIP processing thread ---------------------------------------------------------

ErrorCode VeltoConvMgr::setPlayoutDevice(int16_t index) {
  return setDevice(DeviceKind::Playout, index);
}

ErrorCode VeltoConvMgr::SetRecordingDevice(int16_t index) {
  return setDevice(DeviceKind::Recording, index);
}

// The media library's own answer to the selection is not looked at: once
// the device's name was found, the choice is recorded.
ErrorCode VeltoConvMgr::setDevice(DeviceKind kind, int16_t index) {
  VLTO_DCHECK_RUN_ON(mSipThread);
  const bool recording = kind == DeviceKind::Recording;
  const uint16_t libraryIndex = static_cast<uint16_t>(index);
  const AudioDevicePtr device = mediaAdapter->audioDevice();
  vlto_rtc::MutexLock lock(deviceMutex);
  DeviceSide& side = sideOf(kind);
  if (index == kFollowDefault) {
    side.selectedGuid = side.defaultGuid;
  } else {
    DeviceText text;
    if (!device || deviceText(*device, recording, libraryIndex, text) != 0) {
      return VELTO_ERR_BAD_DEVICE_INDEX;
    }
    side.selectedGuid = text.guid;
  }
  side.index = index;
  if (device) {
    selectDevice(*device, recording, libraryIndex);
  }
  VELTO_LOG_INFO(<< (recording ? "SetRecordingDevice index: " : "setPlayoutDevice index: ")
                 << libraryIndex << "guid:" << side.selectedGuid);
  return VELTO_SUCCESS;
}

VeltoConvMgr::DeviceSide& VeltoConvMgr::sideOf(DeviceKind kind) {
  return kind == DeviceKind::Recording ? recordingSide : playoutSide;
}

// Host thread, before the SIP processing thread starts.
void VeltoConvMgr::takeDefaultDevices() {
  const AudioDevicePtr device = mediaAdapter->audioDevice();
  if (!device) {
    return;
  }
  vlto_rtc::MutexLock lock(deviceMutex);
  for (const DeviceKind kind : {DeviceKind::Recording, DeviceKind::Playout}) {
    char guid[libwebrtc::kAdmMaxGuidSize] = {};
    const int libraryKind =
        kind == DeviceKind::Recording ? RTCAudioDevice::kRecording : RTCAudioDevice::kPlayout;
    if (device->GetDefaultDeviceId(libraryKind, guid) == 0) {
      guid[sizeof guid - 1] = '\0';
      DeviceSide& side = sideOf(kind);
      side.defaultGuid = guid;
      side.selectedGuid = side.defaultGuid;
    }
  }
}

// A new default counts as a notice of the burst.
void VeltoConvMgr::onAudioDevicesDefChanged(bool isMicrophone, const std::string& deviceId,
                                            bool delayed) {
  VLTO_DCHECK_RUN_ON(mSipThread);
  {
    vlto_rtc::MutexLock lock(deviceMutex);
    VELTO_LOG_INFO(<< "onAudioDevicesDefChanged isMic:" << isMicrophone
                   << " delayed:" << pendingDeviceNotices << "guid: " << deviceId);
    DeviceSide& side = isMicrophone ? recordingSide : playoutSide;
    side.defaultChanged = true;
    side.defaultGuid = deviceId;
  }
  onAudioDevicesChanged(delayed ? kSettleStep : 0);
}

// Each notice settles 100 ms after it was counted; a notice that comes
// before the last one settled joins its burst, which ends once all have.
void VeltoConvMgr::onAudioDevicesChanged(int burstEnd) {
  VLTO_DCHECK_RUN_ON(mSipThread);
  if (burstEnd != kSettleStep) {
    {
      vlto_rtc::MutexLock lock(deviceMutex);
      ++pendingDeviceNotices;
    }
    notifyDevicesChanged(kSettleStep);
    return;
  }
  {
    vlto_rtc::MutexLock lock(deviceMutex);
    if (--pendingDeviceNotices > 0) {
      return;
    }
    applyDeviceChange();
    pendingDeviceNotices = 0;
    playoutSide.defaultChanged = false;
    recordingSide.defaultChanged = false;
  }
  post(VLTO_FROM_HERE, kEventDevicesAudioChanged, 1);
}

// A side chosen by index keeps its device while it exists, also when the
// default changes; a side that follows the default is selected again when
// the default changed. Both at once take one selection of the defaults.
void VeltoConvMgr::applyDeviceChange() {
  const bool toggleMic = needsDefault(DeviceKind::Recording);
  const bool toggleSpk = needsDefault(DeviceKind::Playout);
  VELTO_LOG_INFO(<< "applyDeviceChange toggleMic:" << toggleMic << " toggleSpk:" << toggleSpk);
  const AudioDevicePtr device = mediaAdapter->audioDevice();
  if (device && toggleMic && toggleSpk) {
    device->SetDefaultDevices();
  } else if (device && (toggleMic || toggleSpk)) {
    selectDevice(*device, toggleMic, libwebrtc::kAdmDefaultDeviceIndex);
  }
  const auto followDefault = [](DeviceSide& side) {
    side.index = kFollowDefault;
    side.selectedGuid = side.defaultGuid;
  };
  if (toggleMic) {
    followDefault(recordingSide);
  }
  if (toggleSpk) {
    followDefault(playoutSide);
  }
}

bool VeltoConvMgr::needsDefault(DeviceKind kind) {
  const DeviceSide& side = sideOf(kind);
  if (side.index == kFollowDefault) {
    return side.defaultChanged;
  }
  const AudioDevicePtr device = mediaAdapter->audioDevice();
  const bool recording = kind == DeviceKind::Recording;
  const int16_t count = device ? deviceCount(*device, recording) : 0;
  for (int16_t index = 0; index < count; ++index) {
    DeviceText text;
    deviceText(*device, recording, static_cast<uint16_t>(index), text);
    if (side.selectedGuid == text.guid) {
      return false;
    }
  }
  return true;
}

}  // namespace Velto
