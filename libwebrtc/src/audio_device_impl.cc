/*
 * Serves the audio device API from one SoundCard, turning its answers into that API's 0 or -1
 * codes, 16-bit counts and fixed-size text buffers. Requests go straight to the card on the
 * calling thread. Notices travel the other way: the back end calls the relay, which posts a task
 * to the notice queue, and that task tells the observer through its slot. Playout and recording
 * share the private helpers, which take the direction as an argument.
 */
#include "audio_device_impl.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "log_dispatcher.h"
#include "rtc_factory_configuration.h"

namespace libwebrtc {

// Device indexes go to the card untranslated, so both sides must mean the same value by the
// default device.
static_assert(SoundCard::kSystemDefault == kAdmDefaultDeviceIndex,
              "the API's default index is the sound card's");
// layerOf() casts the API's integers straight to AudioLayer, which is right only while these
// values agree.
static_assert(RTCFactoryConfiguration::kAudioLayerAutomatic ==
                      static_cast<int>(AudioLayer::kAutomatic) &&
                  RTCFactoryConfiguration::kAudioLayerPulseAudio ==
                      static_cast<int>(AudioLayer::kPulseAudio) &&
                  RTCFactoryConfiguration::kAudioLayerAlsa == static_cast<int>(AudioLayer::kAlsa) &&
                  RTCFactoryConfiguration::kAudioLayerNone == static_cast<int>(AudioLayer::kNone),
              "the API's audio layers are the back ends'");

namespace {

// Only listed values are cast, so that an unknown number cannot become an AudioLayer without an
// enumerator.
AudioLayer layerOf(int layer) {
  switch (layer) {
    case static_cast<int>(AudioLayer::kPulseAudio):
    case static_cast<int>(AudioLayer::kAlsa):
    case static_cast<int>(AudioLayer::kNone):
      return static_cast<AudioLayer>(layer);
    default:
      return AudioLayer::kAutomatic;
  }
}

const char* directionName(AudioDirection direction) {
  return direction == AudioDirection::kPlayout ? "playout" : "recording";
}

// Copies `text` into a zero-filled buffer of `size` bytes, cut to fit.
void copyText(const std::string& text, char* buffer, size_t size) {
  // `size` must be at least 1, or size - 1 wraps around. The last byte stays zero as the
  // terminator: "front" in a buffer of 4 becomes "fro". The cut counts bytes, not characters.
  std::memset(buffer, 0, size);
  std::memcpy(buffer, text.data(), std::min(text.size(), size - 1));
}

}  // namespace

// The back end receives the address of relay_, which in turn refers to observer_ and the queue.
// Members are made in the order the header declares them, not the order written here, so moving a
// declaration can break this.
AudioDeviceImpl::AudioDeviceImpl(int layer)
    : notices_(std::make_unique<TaskQueue>("audio-devices")),
      relay_(observer_, *notices_),
      sound_card_(std::make_unique<SoundCard>(createAudioBackend(layerOf(layer), &relay_))) {
  logLine(RTCLoggingSeverity::kInfo,
          std::string("Audio devices through ") + sound_card_->backendName());
}

AudioDeviceImpl::~AudioDeviceImpl() = default;

void AudioDeviceImpl::RegisterObserver(Observer* observer) {
  observer_.set(observer);
}

int16_t AudioDeviceImpl::PlayoutDevices() {
  return count(AudioDirection::kPlayout);
}

int16_t AudioDeviceImpl::RecordingDevices() {
  return count(AudioDirection::kRecording);
}

int32_t AudioDeviceImpl::PlayoutDeviceName(uint16_t index, char name[kAdmMaxDeviceNameSize],
                                           char guid[kAdmMaxGuidSize]) {
  return nameOf(AudioDirection::kPlayout, index, name, guid);
}

int32_t AudioDeviceImpl::RecordingDeviceName(uint16_t index, char name[kAdmMaxDeviceNameSize],
                                             char guid[kAdmMaxGuidSize]) {
  return nameOf(AudioDirection::kRecording, index, name, guid);
}

int32_t AudioDeviceImpl::SetPlayoutDevice(uint16_t index) {
  return select(AudioDirection::kPlayout, index);
}

int32_t AudioDeviceImpl::SetRecordingDevice(uint16_t index) {
  return select(AudioDirection::kRecording, index);
}

int32_t AudioDeviceImpl::SetDefaultDevices() {
  sound_card_->selectDefaults();
  logLine(RTCLoggingSeverity::kInfo, "Audio devices follow the system defaults");
  return 0;
}

// A kind other than kRecording counts as playout. Without a default device the result is -1, but
// the buffer has been zeroed by then and reads as an empty string.
int32_t AudioDeviceImpl::GetDefaultDeviceId(int kind, char guid[kAdmMaxGuidSize]) {
  if (guid == nullptr) {
    return -1;
  }
  const std::string id = sound_card_->defaultDevice(kind == kRecording ? AudioDirection::kRecording
                                                                       : AudioDirection::kPlayout);
  copyText(id, guid, kAdmMaxGuidSize);
  return id.empty() ? -1 : 0;
}

// The 0 means that the request was passed to the card and says nothing about a device having
// opened.
int32_t AudioDeviceImpl::StartPlayout() {
  sound_card_->setPlayout(true);
  return 0;
}

int32_t AudioDeviceImpl::StopPlayout() {
  sound_card_->setPlayout(false);
  return 0;
}

bool AudioDeviceImpl::Playing() {
  return sound_card_->playoutOn();
}

int32_t AudioDeviceImpl::StartRecording() {
  sound_card_->setRecording(true);
  return 0;
}

int32_t AudioDeviceImpl::StopRecording() {
  sound_card_->setRecording(false);
  return 0;
}

bool AudioDeviceImpl::Recording() {
  return sound_card_->microphoneOpen();
}

void AudioDeviceImpl::NoticeRelay::onDevicesChanged() {
  thread_.post(
      [this] { observer_.notify([](Observer& observer) { observer.OnAudioDevicesChanged(); }); });
}

void AudioDeviceImpl::NoticeRelay::onDefaultDeviceChanged(AudioDirection direction,
                                                          const std::string& id) {
  const int kind = direction == AudioDirection::kRecording ? kRecording : kPlayout;
  // The id is copied into the task, which may run after the caller's string is gone.
  thread_.post([this, kind, id] {
    observer_.notify(
        [&](Observer& observer) { observer.OnDefaultAudioDeviceChanged(kind, string(id)); });
  });
}

// Capped at 32767, because a larger count would turn negative in the cast: 40000 would come out as
// -25536.
int16_t AudioDeviceImpl::count(AudioDirection direction) {
  const size_t listed = sound_card_->devices(direction).size();
  return static_cast<int16_t>(
      std::min<size_t>(listed, static_cast<size_t>(std::numeric_limits<int16_t>::max())));
}

// The array sizes in the public signatures are not enforced by the language, and copyText() fills
// each buffer to its full size, so callers must provide that much room. On -1 neither buffer is
// touched.
int32_t AudioDeviceImpl::nameOf(AudioDirection direction, uint16_t index, char* name, char* guid) {
  AudioDeviceInfo info;
  if (name == nullptr || guid == nullptr || !sound_card_->device(direction, index, info)) {
    return -1;
  }
  copyText(info.name, name, kAdmMaxDeviceNameSize);
  copyText(info.id, guid, kAdmMaxGuidSize);
  return 0;
}

// The index is the position in the card's current list for that direction; one the card refuses is
// logged and gives -1.
int32_t AudioDeviceImpl::select(AudioDirection direction, uint16_t index) {
  if (!sound_card_->select(direction, index)) {
    logLine(RTCLoggingSeverity::kWarning, std::string("No ") + directionName(direction) +
                                              " device at index " + std::to_string(index));
    return -1;
  }
  logLine(RTCLoggingSeverity::kInfo, std::string("Selected ") + directionName(direction) +
                                         " device index " + std::to_string(index));
  return 0;
}

}  // namespace libwebrtc
