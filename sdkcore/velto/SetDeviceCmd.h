#ifndef VELTO_SETDEVICECMD_H
#define VELTO_SETDEVICECMD_H

// Selects the playout or the recording device on the SIP processing thread
// for a host thread that waits for the result.

#include <cstdint>
#include <future>

#include "recon/ConversationManagerCmds.hxx"
#include "velto/ErrorCode.h"

namespace Velto {

class VeltoConvMgr;

// The command owns its promise: one that the dialog layer drops without
// running it (at shut-down) breaks the promise, so the waiting host thread
// always wakes. Runs once on the SIP processing thread; cannot be copied.
class SetDeviceCmd : public recon::ConversationManagerCmd {
 public:
  // manager (not owned) outlives the command. index -1 selects the system
  // default.
  SetDeviceCmd(VeltoConvMgr& manager, int16_t index, bool isRecording);

  // The selection's result (0 or -1070); a broken promise when the command
  // was dropped.
  std::future<ErrorCode> result() { return promise.get_future(); }

 private:
  const char* name() const override { return "SetDeviceCmd"; }
  void run() override;

  VeltoConvMgr& manager;
  const int16_t index;
  const bool isRecording;
  std::promise<ErrorCode> promise;
};

}  // namespace Velto

#endif
