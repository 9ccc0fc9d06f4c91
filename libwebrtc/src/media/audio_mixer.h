#ifndef LIBWEBRTC_SRC_MEDIA_AUDIO_MIXER_H_
#define LIBWEBRTC_SRC_MEDIA_AUDIO_MIXER_H_

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <vector>

namespace libwebrtc {

// Where the engine's audio goes. Sources (player ids, and the microphone as
// source 0) are routed into calls, each route muted or not; call 0 is the
// local playout, which reaches only the speaker. The speaker and the
// microphone follow either one call (switchTo) or every member of a
// conference, whose members also hear each other, never themselves. For
// the microphone a route only carries its mute flag: it reaches exactly the
// followed calls that have not muted it.
//
// Owned by the engine's worker thread; holds no lock.
class AudioMixer {
 public:
  static constexpr uint32_t kMicrophone = 0;
  static constexpr uint32_t kLocalPlayout = 0;

  // One 20 ms frame at the engine's rate per source, as the engine has them
  // for the current pass; null where a source has none.
  struct Frames {
    std::function<const std::vector<int16_t>*(uint32_t player_id)> player;
    // The microphone as call `call_id` takes it (processed or not).
    std::function<const std::vector<int16_t>*(uint32_t call_id)> microphone;
    std::function<const std::vector<int16_t>*(uint32_t call_id)> received;
  };

  void route(uint32_t source_id, uint32_t call_id, bool muted);
  // Forgets the call's routes and takes it out of the switch or conference;
  // the other members of a conference stay conferenced.
  void releaseCall(uint32_t call_id);
  // Call 0 follows no call.
  void switchTo(uint32_t call_id);
  // Conferences `calls` (call 0 never takes part).
  void makeConference(const std::set<uint32_t>& calls);

  bool followed(uint32_t call_id) const;
  bool microphoneReaches(uint32_t call_id) const;

  // The audio the call sends: false (and `mix` untouched) when nothing
  // sounds into it.
  bool mixCall(uint32_t call_id, const Frames& frames, std::vector<int16_t>& mix) const;
  // True when what the call sends is the microphone alone: no player and no
  // other conference member sounds into it. Such a call may take the
  // microphone as it is, at any rate, without a mix.
  bool sendsOnlyMicrophone(uint32_t call_id, const Frames& frames) const;
  // What the speaker plays: the local playout's sources and the followed calls.
  bool mixSpeaker(const Frames& frames, std::vector<int16_t>& mix) const;

 private:
  using Visit = std::function<void(const std::vector<int16_t>&)>;
  // Each frame of the call's players and, in a conference, of the other
  // members, in mixing order.
  void visitPlayers(uint32_t call_id, const Frames& frames, const Visit& visit) const;
  void visitOtherMembers(uint32_t call_id, const Frames& frames, const Visit& visit) const;

  std::map<uint32_t, std::map<uint32_t, bool>> routes_;  // call -> source -> muted
  uint32_t switched_call_ = 0;
  bool conference_ = false;
  std::set<uint32_t> members_;
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_MEDIA_AUDIO_MIXER_H_
