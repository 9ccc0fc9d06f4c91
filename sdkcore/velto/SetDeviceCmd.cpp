/*
 * Runs the host's device choice on the manager and sets the promise with the returned code, waking
 * the thread that waits.
 */
#include "velto/SetDeviceCmd.h"

#include "velto/VeltoConvManager.h"

namespace Velto {

SetDeviceCmd::SetDeviceCmd(VeltoConvMgr& manager, int16_t index, bool isRecording)
    : ConversationManagerCmd(manager), manager(manager), index(index), isRecording(isRecording) {}

void SetDeviceCmd::run() {
  promise.set_value(isRecording ? manager.SetRecordingDevice(index)
                                : manager.setPlayoutDevice(index));
}

}  // namespace Velto
