#ifndef VELTO_VIDEOCONTROL_H
#define VELTO_VIDEOCONTROL_H

// What the module asks of call control for the video of its calls. The
// conversation manager of the module implements it; upgrades come back
// later as video events on the callback thread.
//
// Threads: called under the module mutex on host threads. Every request
// only posts a command to the SIP processing thread and returns, except
// setCallRenderer with wait and a wait on callVideoState's future, which
// wait for that thread (it never takes the module mutex).

#include <cstdint>
#include <future>

#include "recon/IRtcRenderer.hxx"

namespace Velto {

class VideoControl {
 public:
  // The call's camera is muted (its track sends black) or not.
  virtual void muteCamera(uint32_t callId, bool mute) = 0;
  // Attaches renderer (not owned; null detaches) to the call's received
  // video, or for callId 0 to the camera preview. With wait, returns once
  // the media side has done it, so a renderer detached that way gets no
  // further frame.
  virtual void setCallRenderer(uint32_t callId, recon::IRtcRenderer* renderer, bool isWindow,
                               bool wait) = 0;
  // Re-offers the call with video (or without).
  virtual void upgradeCall(uint32_t callId, bool withVideo) = 0;
  // The host's answer to the peer's offer that adds video.
  virtual void answerVideoUpgrade(uint32_t callId, bool withVideo) = 0;
  // Whether the call has video, false for a call that call control does
  // not know; a broken promise (std::future_error) when the question could
  // not be answered.
  virtual std::future<bool> callVideoState(uint32_t callId) = 0;

 protected:
  ~VideoControl() = default;
};

}  // namespace Velto

#endif
