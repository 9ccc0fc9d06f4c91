// The conversation manager's video side: the module's video requests for
// its calls, and the cameras and capture parameters behind the video
// device operations.

#include <cstdint>
#include <future>

#include "recon/LibWebRTCMediaStackAdapter.hxx"
#include "rtc_video_capturer.h"
#include "rtc_video_device.h"
#include "velto/OutText.h"
#include "velto/VeltoConvManager.h"

namespace Velto {

// VideoControl -----------------------------------------------------------------

void VeltoConvMgr::muteCamera(uint32_t callId, bool mute) {
  muteParticipant(callId, mute, false);
}

void VeltoConvMgr::setCallRenderer(uint32_t callId, recon::IRtcRenderer* renderer, bool isWindow,
                                   bool wait) {
  setExternalRenderer(callId, renderer, isWindow, wait);
}

void VeltoConvMgr::upgradeCall(uint32_t callId, bool withVideo) {
  upgradeParticipant(callId, withVideo);
}

void VeltoConvMgr::answerVideoUpgrade(uint32_t callId, bool withVideo) {
  acceptUpgradeParticipant(callId, withVideo);
}

std::future<bool> VeltoConvMgr::callVideoState(uint32_t callId) {
  return getCallVideoState(callId);
}

// Cameras ----------------------------------------------------------------------

ErrorCode VeltoConvMgr::getVideoDevices(int32_t* count) {
  if (count == nullptr) {
    return VELTO_ERR_ARGUMENT_NULL;
  }
  const auto cameras = mediaAdapter->videoDevice();
  *count = cameras ? static_cast<int32_t>(cameras->NumberOfDevices()) : 0;
  return VELTO_SUCCESS;
}

// The library writes into the host's buffers; whatever it answers, each
// ends with a terminator.
ErrorCode VeltoConvMgr::getVideoDevice(uint16_t index, char* name, uint32_t nameLength, char* id,
                                       uint32_t idLength) {
  if (!usableNameBuffer(name, nameLength) || !usableNameBuffer(id, idLength)) {
    return VELTO_ERR_ARGUMENT_NULL;
  }
  const auto cameras = mediaAdapter->videoDevice();
  const int32_t result =
      cameras ? cameras->GetDeviceName(index, name, nameLength, id, idLength) : -1;
  name[nameLength - 1] = '\0';
  id[idLength - 1] = '\0';
  return result == -1 ? VELTO_ERR_BAD_DEVICE_INDEX : VELTO_SUCCESS;
}

// Posted for the SIP processing thread, which owns the stored parameters;
// the index is checked here, against the cameras the library lists now.
ErrorCode VeltoConvMgr::setVideoDeviceParams(int deviceIndex, int width, int height, int frameRate,
                                             int bitrateKbps, const char* noCameraImagePath,
                                             int rotation) {
  if (deviceIndex >= 0 && deviceIndex != libwebrtc::RTCVideoCapturer::kReopenDeviceIndex) {
    const auto cameras = mediaAdapter->videoDevice();
    if (!cameras || static_cast<uint32_t>(deviceIndex) >= cameras->NumberOfDevices()) {
      return VELTO_ERR_BAD_DEVICE_INDEX;
    }
  }
  setVideoParams(deviceIndex, width, height, frameRate, bitrateKbps, noCameraImagePath, rotation);
  return VELTO_SUCCESS;
}

}  // namespace Velto
