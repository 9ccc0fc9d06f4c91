/*
 * Keeps a table of routes and a choice of followed calls, and sums 16-bit frames from them on
 * demand. The routing methods only change that state; mixCall and mixSpeaker read it, pull the
 * current frames through the Frames callbacks and add them with saturation. mixCall and
 * sendsOnlyMicrophone walk the players and the other members through the same visitors, so both
 * agree on what sounds into a call.
 */
#include "media/audio_mixer.h"

#include <algorithm>

namespace libwebrtc {

namespace {

// Adds `frame` into `mix`, which starts as silence of the frame's length.
void add(const std::vector<int16_t>& frame, std::vector<int16_t>& mix, bool& mixed) {
  // The first frame fixes the length and wipes whatever the caller's buffer held; later frames are
  // cut to that length, or leave its tail as it is.
  if (!mixed) {
    mix.assign(frame.size(), 0);
    mixed = true;
  }
  for (size_t i = 0; i < mix.size() && i < frame.size(); ++i) {
    // The sum is taken as int, so 30000 + 10000 is held at 32767 instead of wrapping to -25536.
    mix[i] = static_cast<int16_t>(std::clamp(mix[i] + frame[i], -32768, 32767));
  }
}

}  // namespace

void AudioMixer::route(uint32_t source_id, uint32_t call_id, bool muted) {
  routes_[call_id][source_id] = muted;
}

void AudioMixer::releaseCall(uint32_t call_id) {
  routes_.erase(call_id);
  members_.erase(call_id);
  // conference_ stays set even when the last member goes, so no call is followed until the next
  // switchTo or makeConference.
  if (switched_call_ == call_id) {
    switched_call_ = 0;
  }
}

void AudioMixer::switchTo(uint32_t call_id) {
  conference_ = false;
  members_.clear();
  switched_call_ = call_id;
}

void AudioMixer::makeConference(const std::set<uint32_t>& calls) {
  conference_ = true;
  members_ = calls;
  members_.erase(kLocalPlayout);
  switched_call_ = 0;
}

bool AudioMixer::followed(uint32_t call_id) const {
  if (call_id == kLocalPlayout) {
    return false;
  }
  return conference_ ? members_.count(call_id) > 0 : switched_call_ == call_id;
}

bool AudioMixer::microphoneReaches(uint32_t call_id) const {
  if (!followed(call_id)) {
    return false;
  }
  const auto call = routes_.find(call_id);
  if (call == routes_.end()) {
    // A followed call without a route for the microphone hears it: only an explicit mute keeps it
    // out.
    return true;
  }
  const auto microphone = call->second.find(kMicrophone);
  return microphone == call->second.end() || !microphone->second;
}

void AudioMixer::visitPlayers(uint32_t call_id, const Frames& frames, const Visit& visit) const {
  const auto call = routes_.find(call_id);
  if (call == routes_.end()) {
    return;
  }
  for (const auto& [source_id, muted] : call->second) {
    // The microphone's entry holds just its mute flag and is judged in microphoneReaches; visiting
    // it here would look it up as a player.
    if (source_id == kMicrophone || muted) {
      continue;
    }
    if (const std::vector<int16_t>* frame = frames.player(source_id)) {
      visit(*frame);
    }
  }
}

void AudioMixer::visitOtherMembers(uint32_t call_id, const Frames& frames,
                                   const Visit& visit) const {
  if (!conference_ || members_.count(call_id) == 0) {
    return;
  }
  for (uint32_t member : members_) {
    const std::vector<int16_t>* frame = member != call_id ? frames.received(member) : nullptr;
    if (frame != nullptr) {
      visit(*frame);
    }
  }
}

bool AudioMixer::mixCall(uint32_t call_id, const Frames& frames, std::vector<int16_t>& mix) const {
  bool mixed = false;
  const Visit mixIn = [&mix, &mixed](const std::vector<int16_t>& frame) { add(frame, mix, mixed); };
  visitPlayers(call_id, frames, mixIn);
  if (microphoneReaches(call_id)) {
    if (const std::vector<int16_t>* frame = frames.microphone(call_id)) {
      mixIn(*frame);
    }
  }
  visitOtherMembers(call_id, frames, mixIn);
  return mixed;
}

bool AudioMixer::sendsOnlyMicrophone(uint32_t call_id, const Frames& frames) const {
  if (!microphoneReaches(call_id)) {
    return false;
  }
  // Counts frames that exist, not loud ones: a player rendering zeros still makes the answer
  // false.
  bool others = false;
  const Visit other = [&others](const std::vector<int16_t>&) { others = true; };
  visitPlayers(call_id, frames, other);
  visitOtherMembers(call_id, frames, other);
  return !others;
}

bool AudioMixer::mixSpeaker(const Frames& frames, std::vector<int16_t>& mix) const {
  bool mixed = false;
  visitPlayers(kLocalPlayout, frames,
               [&mix, &mixed](const std::vector<int16_t>& frame) { add(frame, mix, mixed); });
  const auto hear = [&](uint32_t call_id) {
    const std::vector<int16_t>* frame =
        call_id != kLocalPlayout ? frames.received(call_id) : nullptr;
    if (frame != nullptr) {
      add(*frame, mix, mixed);
    }
  };
  if (conference_) {
    std::for_each(members_.begin(), members_.end(), hear);
  } else {
    // With no call switched this passes 0, which hear ignores.
    hear(switched_call_);
  }
  return mixed;
}

}  // namespace libwebrtc
