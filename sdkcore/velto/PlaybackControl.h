#ifndef VELTO_PLAYBACKCONTROL_H
#define VELTO_PLAYBACKCONTROL_H

// What the registry asks of call control to start and stop players: the
// internal tones it chooses and the file player of an ending call. The
// conversation manager of the module implements it.
//
// Thread: called under the module mutex on host threads and on the callback
// thread. Both operations only post to the SIP processing thread and never
// wait, so they are safe with the mutex held.

#include <cstdint>
#include <string>

namespace Velto {

enum InternalTone : int32_t {
  kToneDial = 0,  // local ringback of an outgoing call
  kToneRing = 1,  // incoming call
  kToneWait = 2,  // call waiting
};

class PlaybackControl {
 public:
  // start: plays the tone only while *playerSlot is 0 and writes the tone's
  // player id into it; stop: stops it only while *playerSlot is not 0 and
  // sets it to 0. ringToneFile is the file of kToneRing, empty for the
  // built-in tone. playerSlot is the caller's and outlives the call.
  virtual void playInternalTone(InternalTone tone, uint32_t* playerSlot, bool start,
                                const std::string& ringToneFile) = 0;
  // Stops the player with that id.
  virtual void stopPlayback(uint32_t playerId) = 0;

 protected:
  ~PlaybackControl() = default;
};

}  // namespace Velto

#endif
