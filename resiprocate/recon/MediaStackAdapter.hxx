#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "recon/IRtcRenderer.hxx"
#include "recon/ParticipantHandle.hxx"

namespace recon {

class ConversationManager;

// The media back end as call control sees it: every media action that is not
// tied to one call's peer connection (players and tones, recording, the
// mixer, the camera preview and capture parameters, audio playout). The
// conversation manager owns exactly one.
//
// Threads: SIP processing thread, except where an implementation says
// otherwise for its construction and destruction.
class MediaStackAdapter {
 public:
  // conversationManager (not owned) outlives the adapter.
  explicit MediaStackAdapter(ConversationManager& conversationManager)
      : mConversationManager(conversationManager) {}
  virtual ~MediaStackAdapter() = default;
  MediaStackAdapter(const MediaStackAdapter&) = delete;
  MediaStackAdapter& operator=(const MediaStackAdapter&) = delete;

  // Releases the media engine; nothing is played or recorded afterwards.
  virtual void shutdown() = 0;
  // Records the call into path (format by its extension); an empty path
  // stops the recording.
  virtual void recordCall(ParticipantHandle call, const std::string& path) = 0;
  // Plays a file (a non-empty path; durationMs 0 loops) or a tone (an empty
  // path) on playerId and routes it into the call (0 = local playout only).
  virtual void playAudio(uint32_t playerId, ParticipantHandle call, const std::string& path,
                         int tone, int durationMs) = 0;
  // The dial (0), ring (1) or call-waiting (2) tone, or the file at path,
  // looped on playerId into the local playout.
  virtual void playInternalTone(int kind, uint32_t playerId, const std::string& path) = 0;
  virtual void stopPlayback(uint32_t playerId) = 0;
  // Feeds the microphone into the call, muted or not.
  virtual void muteMic(ParticipantHandle call, bool mute) = 0;
  // on: playout runs and speaker and microphone follow the call; off: only
  // stops playout.
  virtual void switchToCall(ParticipantHandle call, bool on) = 0;
  // The call leaves the mixer (it ended).
  virtual void releaseCall(ParticipantHandle call) = 0;
  // Every call hears the microphone and the other calls.
  virtual void makeConference() = 0;
  // The host's camera preview renderer (not owned); null removes it.
  virtual void setLocalVideoRenderer(IRtcRenderer* renderer) = 0;
  // Capture parameters for the next capturer; values out of range keep the
  // stored ones (the callers pass -1 for "keep"), and so do a missing image
  // path and a rotation of -1. A side of the size given alone goes with the
  // stored other side. An empty path shows the camera again.
  virtual void setVideoParams(int deviceIndex, int width, int height, int frameRate,
                              int bitrateKbps, const std::optional<std::string>& noCameraImagePath,
                              int rotation) = 0;
  virtual bool isPlayoutStarted() const = 0;
  // Starts audio playout unless it runs.
  virtual void initAndStartPlayout() = 0;
  virtual void stopPlayout() = 0;
  // Whether the host asked for VU-meter levels (the manager's tick runs then).
  virtual bool vuMeterEnabled() const = 0;

 protected:
  ConversationManager& mConversationManager;
};

}  // namespace recon
