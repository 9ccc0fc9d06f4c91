// The module's video operations: the camera of a call, the host's
// renderers, upgrades of calls to video and the peer's upgrade requests,
// the video state of a call, the cameras and the capture parameters; and
// the module's reaction to an upgrade.

#include <future>
#include <memory>
#include <optional>
#include <string>

#include "velto/CallControl.h"
#include "velto/LogLine.h"
#include "velto/VdoData.h"
#include "velto/VeltoConvManager.h"
#include "velto/VeltoModule.h"
#include "velto/video/AppRendererAdapter.h"

namespace Velto {

namespace {

// What a device choice or a parameter the host left unset passes on: keep
// the stored value.
constexpr int kKeep = -1;

int valueOrKeep(const Settable<int32_t>& field) {
  return field.isSet ? field.value : kKeep;
}

}  // namespace

// Calls ------------------------------------------------------------------

// The flag mirrors what the host asked for (an upgrade the account answers
// with a muted camera sets it too): asking again for it is an error.
ErrorCode VeltoModule::muteCam(uint32_t callId, bool mute) {
  return whenInitialized([&]() VLTO_REQUIRES(mutex) {
    VELTO_LOG_INFO(<< "muteCam callId:" << callId << " mute:" << mute);
    CallRecord* call = registry->findCall(callId);
    if (call == nullptr) {
      return VELTO_ERR_CALL_NOT_FOUND;
    }
    if (call->state != kCallConnected) {
      return VELTO_ERR_CALL_NOT_CONNECTED;
    }
    if (call->camMuted == mute) {
      return VELTO_ERR_ALREADY_MUTED;
    }
    call->camMuted = mute;
    callControl->muteCamera(callId, mute);
    return VELTO_SUCCESS;
  });
}

// The media library of this platform draws into no window: a window handle
// is no renderer object, so only a null one (detach) is taken.
ErrorCode VeltoModule::setVideoRenderer(uint32_t callId, void* renderer, bool isWindow) {
  return whenInitialized([&]() VLTO_REQUIRES(mutex) {
    if (callId != 0 && !registry->hasCall(callId)) {
      return VELTO_ERR_CALL_NOT_FOUND;
    }
    if (isWindow && renderer != nullptr) {
      return VELTO_ERR_NOT_IMPLEMENTED;
    }
    auto* hostRenderer = static_cast<IVeltoVideoRenderer*>(renderer);
    if (registry->rendererInUse(hostRenderer)) {
      return VELTO_ERR_RENDERER_ASSIGNED;
    }
    VELTO_LOG_INFO(<< "set video renderer callId:" << callId << " appVR:" << renderer
                   << (isWindow ? " wnd" : ""));
    AppRendererAdapter* adapter = registry->rendererAdapterFor(callId);
    if (hostRenderer == adapter->appRenderer()) {
      return VELTO_SUCCESS;
    }
    if (adapter->appRenderer() != nullptr) {
      detachRendererAdapter(callId, *adapter);
    }
    if (hostRenderer != nullptr) {
      adapter->setAppRenderer(hostRenderer);
      callControl->setCallRenderer(callId, adapter, isWindow, false);
    }
    return VELTO_SUCCESS;
  });
}

// The peer waits for the answer in any case: a refusal is answered too,
// without video.
ErrorCode VeltoModule::acceptVideoUpgrade(uint32_t callId, bool withVideo) {
  return whenInitialized([&]() VLTO_REQUIRES(mutex) {
    VELTO_LOG_INFO(<< "acceptVideoUpgrade callId:" << callId << " withVideo:" << withVideo);
    const CallRecord* call = registry->findCall(callId);
    if (call == nullptr) {
      return VELTO_ERR_CALL_NOT_FOUND;
    }
    if (call->state != kCallConnected) {
      return VELTO_ERR_CALL_NOT_CONNECTED;
    }
    callControl->answerVideoUpgrade(callId, withVideo);
    return VELTO_SUCCESS;
  });
}

ErrorCode VeltoModule::upgrade(uint32_t callId, bool withVideo) {
  return whenInitialized([&]() VLTO_REQUIRES(mutex) {
    const ErrorCode upgradable = checkVideoChange(callId, withVideo);
    if (upgradable != VELTO_SUCCESS) {
      return upgradable;
    }
    VELTO_LOG_INFO(<< "upgrade callId:" << callId << " withVideo:" << withVideo);
    callControl->upgradeCall(callId, withVideo);
    return VELTO_SUCCESS;
  });
}

ErrorCode VeltoModule::canUpgradeToVideo(uint32_t callId) {
  return whenInitialized([&]() VLTO_REQUIRES(mutex) { return checkVideoChange(callId, true); });
}

ErrorCode VeltoModule::checkVideoChange(uint32_t callId, bool withVideo) {
  const CallRecord* call = registry->findCall(callId);
  if (call == nullptr) {
    return VELTO_ERR_CALL_NOT_FOUND;
  }
  if (call->state != kCallConnected) {
    return VELTO_ERR_CALL_NOT_CONNECTED;
  }
  const std::optional<bool> hasVideo = queryCallVideoState(callId);
  if (!hasVideo) {
    return VELTO_ERR_CALL_NOT_FOUND;
  }
  return *hasVideo == withVideo ? VELTO_ERR_ALREADY_HAS_VIDEO : VELTO_SUCCESS;
}

// Call control answers whether a known call has video.
ErrorCode VeltoModule::getVideoState(uint32_t callId, bool* withVideo) {
  if (withVideo == nullptr) {
    return VELTO_ERR_ARGUMENT_NULL;
  }
  OperationLock lock(*this);
  if (!lock.ownsLock() || registry == nullptr || callControl == nullptr) {
    return VELTO_ERR_NOT_INITIALIZED;
  }
  if (!registry->hasCall(callId)) {
    return VELTO_ERR_CALL_NOT_FOUND;
  }
  const std::optional<bool> hasVideo = queryCallVideoState(callId);
  if (!hasVideo) {
    return VELTO_ERR_CALL_NOT_FOUND;
  }
  *withVideo = *hasVideo;
  return VELTO_SUCCESS;
}

// Waits, with the mutex held, for the SIP processing thread, which never
// takes it. A question call control could not answer (the promise broke)
// gives none.
std::optional<bool> VeltoModule::queryCallVideoState(uint32_t callId) {
  try {
    return callControl->callVideoState(callId).get();
  } catch (const std::future_error& e) {
    VELTO_LOG_WARNING(<< "video state of callId:" << callId << " unanswered: " << e.what());
    return std::nullopt;
  }
}

// Renderer adapters ------------------------------------------------------

void VeltoModule::detachRendererAdapter(uint32_t callId, AppRendererAdapter& adapter) {
  if (callControl != nullptr) {
    callControl->setCallRenderer(callId, nullptr, false, true);
  }
  adapter.setAppRenderer(nullptr);
}

// A call's own adapter left the media side with the call's leg; the
// preview's may still be held there, whether or not a call sent video.
void VeltoModule::dropRendererAdapters(uint32_t callId) {
  for (auto& [id, adapter] : registry->takeRendererAdapters(callId)) {
    if (adapter->appRenderer() != nullptr) {
      detachRendererAdapter(id, *adapter);
    }
  }
}

// Reactions --------------------------------------------------------------

// Only for an upgrade of the peer's that this side answered: an account
// that answers such upgrades with a muted camera (or one that is gone)
// leaves the call's camera muted, as the host sees it.
void VeltoModule::onCallVideoUpgraded(uint32_t callId) {
  withCallRecord(callId, [&](CallRecord& call) VLTO_REQUIRES(mutex) {
    if (registry->upgradeMutesCamera(call.accId)) {
      call.camMuted = true;
    }
  });
}

// Devices ----------------------------------------------------------------

ErrorCode VeltoModule::dvcGetVideoDevices(int32_t* count) {
  OperationLock lock(*this);
  if (!lock.ownsLock() || convMgr == nullptr) {
    return VELTO_ERR_NOT_INITIALIZED;
  }
  return convMgr->getVideoDevices(count);
}

ErrorCode VeltoModule::dvcGetVideoDevice(uint16_t index, char* name, uint32_t nameLength, char* id,
                                         uint32_t idLength) {
  OperationLock lock(*this);
  if (!lock.ownsLock() || convMgr == nullptr) {
    return VELTO_ERR_NOT_INITIALIZED;
  }
  return convMgr->getVideoDevice(index, name, nameLength, id, idLength);
}

// Only the camera changes: the image, the rotation and the rest stay.
ErrorCode VeltoModule::dvcSetVideoDevice(uint16_t index) {
  OperationLock lock(*this);
  if (!lock.ownsLock() || convMgr == nullptr) {
    return VELTO_ERR_NOT_INITIALIZED;
  }
  VELTO_LOG_INFO(<< "setVideoDevice index:" << index);
  return convMgr->setVideoDeviceParams(index, kKeep, kKeep, kKeep, kKeep, nullptr, kKeep);
}

// Only the fields the host set change.
ErrorCode VeltoModule::dvcSetVideoParams(VdoData* vdo) {
  std::unique_ptr<VdoData> record(vdo);
  if (record == nullptr) {
    return VELTO_ERR_ARGUMENT_NULL;
  }
  OperationLock lock(*this);
  if (!lock.ownsLock() || convMgr == nullptr) {
    return VELTO_ERR_NOT_INITIALIZED;
  }
  const char* imagePath =
      record->noCameraImgPath.isSet ? record->noCameraImgPath.value.c_str() : nullptr;
  return convMgr->setVideoDeviceParams(kKeep, valueOrKeep(record->width),
                                       valueOrKeep(record->height), valueOrKeep(record->framerate),
                                       valueOrKeep(record->bitrate), imagePath,
                                       valueOrKeep(record->rotation));
}

}  // namespace Velto
