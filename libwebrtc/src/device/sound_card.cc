/*
 * Keeps at most one stream per direction in line with what is wanted. Setters change the selection
 * or a flag under mutex_ and then call updatePlayout or updateCapture, which open or close the
 * stream to match. play() and capture() use the streams under the same lock, so none is closed in
 * the middle of a transfer.
 */
#include "device/sound_card.h"

#include <utility>

namespace libwebrtc {

SoundCard::SoundCard(std::unique_ptr<AudioBackend> backend) : backend_(std::move(backend)) {}

SoundCard::~SoundCard() {
  MutexLock lock(mutex_);
  playout_.reset();
  capture_.reset();
}

std::vector<AudioDeviceInfo> SoundCard::devices(AudioDirection direction) {
  return backend_->devices(direction);
}

// Looks the index up in a fresh list, so the same index can mean another device after one has come
// or gone.
bool SoundCard::device(AudioDirection direction, uint16_t index, AudioDeviceInfo& info) {
  const std::vector<AudioDeviceInfo> listed = backend_->devices(direction);
  if (index >= listed.size()) {
    return false;
  }
  info = listed[index];
  return true;
}

std::string SoundCard::defaultDevice(AudioDirection direction) {
  return backend_->defaultDevice(direction);
}

bool SoundCard::select(AudioDirection direction, uint16_t index) {
  AudioDeviceInfo info;
  // For the system default the lookup is skipped and info.id stays empty, which is how the
  // selection says "follow the default".
  if (index != kSystemDefault && !device(direction, index, info)) {
    return false;
  }
  MutexLock lock(mutex_);
  selected(direction) = info.id;
  if (direction == AudioDirection::kPlayout) {
    // Forces a reopen, even if the same device is picked again.
    updatePlayout(true);
  } else {
    updateCapture(true);
  }
  return true;
}

void SoundCard::selectDefaults() {
  MutexLock lock(mutex_);
  playout_id_.clear();
  recording_id_.clear();
  updatePlayout(true);
  updateCapture(true);
}

void SoundCard::setPlayout(bool on) {
  MutexLock lock(mutex_);
  playout_on_ = on;
  // Leaves a stream that is already running alone.
  updatePlayout(false);
}

bool SoundCard::playoutOn() {
  MutexLock lock(mutex_);
  return playout_on_;
}

void SoundCard::setRecording(bool on) {
  MutexLock lock(mutex_);
  recording_on_ = on;
  updateCapture(false);
}

// Tells whether the microphone is wanted, which also holds when its device could not be opened.
bool SoundCard::microphoneOpen() {
  MutexLock lock(mutex_);
  return microphoneWanted();
}

void SoundCard::setMicrophoneInUse(bool in_use) {
  MutexLock lock(mutex_);
  microphone_in_use_ = in_use;
  updateCapture(false);
}

void SoundCard::play(const int16_t* samples, size_t count) {
  MutexLock lock(mutex_);
  if (playout_) {
    playout_->write(samples, count);
  }
}

size_t SoundCard::capture(int16_t* samples, size_t count) {
  MutexLock lock(mutex_);
  return capture_ ? capture_->read(samples, count) : 0;
}

std::string& SoundCard::selected(AudioDirection direction) {
  return direction == AudioDirection::kPlayout ? playout_id_ : recording_id_;
}

// Either reason is enough: with recording on, the stream stays open when a call ends.
bool SoundCard::microphoneWanted() const {
  return recording_on_ || microphone_in_use_;
}

// A stream that should run and does not (or runs on the wrong device after
// a selection) is opened; one that should not run is closed. A device that
// cannot be opened leaves the direction without a stream.
void SoundCard::updatePlayout(bool reopen) {
  // The old stream closes before the new one opens. After a failed open the pointer stays null, so
  // the next update with playout on tries again.
  if (!playout_on_ || reopen) {
    playout_.reset();
  }
  if (playout_on_ && !playout_) {
    playout_ = backend_->openPlayout(playout_id_);
  }
}

void SoundCard::updateCapture(bool reopen) {
  if (!microphoneWanted() || reopen) {
    capture_.reset();
  }
  if (microphoneWanted() && !capture_) {
    capture_ = backend_->openCapture(recording_id_);
  }
}

}  // namespace libwebrtc
