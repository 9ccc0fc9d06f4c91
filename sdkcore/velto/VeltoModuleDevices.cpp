// The module's audio device operations: each needs the conversation manager
// rather than an initialised module (-1001 without one) and asks it, the
// selections waiting for the SIP processing thread with the mutex held (that
// thread never takes it).

#include <cstdint>
#include <string>

#include "velto/VeltoConvManager.h"
#include "velto/VeltoModule.h"

namespace Velto {

namespace {

// The exported functions take 16 bits; 0xFFFF is -1, the system default.
int16_t selectionIndex(uint16_t index) {
  return static_cast<int16_t>(index);
}

}  // namespace

ErrorCode VeltoModule::dvcGetPlayoutDevices(int32_t* count) {
  return withConvMgr([&](VeltoConvMgr& manager) { return manager.getPlayoutDevices(count); });
}

ErrorCode VeltoModule::dvcGetRecordingDevices(int32_t* count) {
  return withConvMgr([&](VeltoConvMgr& manager) { return manager.getRecordingDevices(count); });
}

ErrorCode VeltoModule::dvcGetPlayoutDevice(uint16_t index, char* name, uint32_t nameLength,
                                           char* id, uint32_t idLength) {
  return withConvMgr([&](VeltoConvMgr& manager) {
    return manager.getPlayoutDevice(index, name, nameLength, id, idLength);
  });
}

ErrorCode VeltoModule::dvcGetRecordingDevice(uint16_t index, char* name, uint32_t nameLength,
                                             char* id, uint32_t idLength) {
  return withConvMgr([&](VeltoConvMgr& manager) {
    return manager.getRecordingDevice(index, name, nameLength, id, idLength);
  });
}

ErrorCode VeltoModule::dvcSetPlayoutDevice(uint16_t index) {
  return withConvMgr(
      [&](VeltoConvMgr& manager) { return manager.postSetPlayoutDevice(selectionIndex(index)); });
}

ErrorCode VeltoModule::dvcSetRecordingDevice(uint16_t index) {
  return withConvMgr(
      [&](VeltoConvMgr& manager) { return manager.postSetRecordingDevice(selectionIndex(index)); });
}

// An empty id is never asked about: before any default device was known the
// selection is empty too.
bool VeltoModule::dvcIsSelected(const char* deviceId) {
  if (deviceId == nullptr || *deviceId == '\0') {
    return false;
  }
  bool selected = false;
  withConvMgr([&](VeltoConvMgr& manager) {
    selected = manager.isDeviceSelected(deviceId);
    return VELTO_SUCCESS;
  });
  return selected;
}

}  // namespace Velto
