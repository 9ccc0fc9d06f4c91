/*
 * Lists ALSA's PCM devices from its name hints and opens them as mono 16-bit streams at
 * kStreamRate. openPcm does the opening and set-up for both directions; the stream object then
 * owns the handle and closes it when destroyed. The back end's mutex covers listing and opening
 * but not reads and writes, so each stream must stay with one thread at a time. Both streams
 * restart after an underrun, overrun or suspend inside the call that meets it.
 */
#include "device/alsa_backend.h"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

namespace libwebrtc {

namespace {

// In microseconds: 60 ms, or 2880 samples at 48000 Hz, asked of ALSA as the overall latency.
constexpr unsigned int kLatencyUs = 60000;
constexpr const char* kDefaultPcm = "default";

using PcmHandle = std::unique_ptr<snd_pcm_t, int (*)(snd_pcm_t*)>;

// A hint's value, or the empty text where it has none.
std::string hintValue(void* hint, const char* key) {
  char* value = snd_device_name_get_hint(hint, key);
  std::string text = value != nullptr ? value : "";
  // ALSA allocates the text with malloc and leaves it to the caller; freeing null does nothing.
  std::free(value);
  return text;
}

bool servesDirection(const std::string& io, AudioDirection direction) {
  // ALSA gives no IOID for a device that serves both directions, so an empty one matches either.
  return io.empty() || io == (direction == AudioDirection::kPlayout ? "Output" : "Input");
}

// An open PCM in the streams' format, or null.
PcmHandle openPcm(const std::string& id, snd_pcm_stream_t stream) {
  snd_pcm_t* pcm = nullptr;
  const std::string name = id.empty() ? kDefaultPcm : id;
  if (snd_pcm_open(&pcm, name.c_str(), stream, SND_PCM_NONBLOCK) < 0) {
    return PcmHandle(nullptr, snd_pcm_close);
  }
  PcmHandle handle(pcm, snd_pcm_close);
  // One channel; the later 1 allows ALSA to resample when the hardware lacks the rate. On failure
  // `handle` closes the PCM.
  if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 1, kStreamRate, 1,
                         kLatencyUs) < 0) {
    return PcmHandle(nullptr, snd_pcm_close);
  }
  return handle;
}

class AlsaPlayoutStream : public PlayoutStream {
 public:
  explicit AlsaPlayoutStream(PcmHandle pcm) : pcm_(std::move(pcm)) {}

  void write(const int16_t* samples, size_t count) override {
    snd_pcm_sframes_t written = snd_pcm_writei(pcm_.get(), samples, count);
    if (written == -EPIPE || written == -ESTRPIPE) {
      // An underrun (or a suspend): start again from an empty buffer.
      snd_pcm_prepare(pcm_.get());
      snd_pcm_writei(pcm_.get(), samples, count);
    }
    // -EAGAIN: the buffer is full and the frame is dropped.
  }

 private:
  PcmHandle pcm_;
};

class AlsaCaptureStream : public CaptureStream {
 public:
  // Started here, so audio gathers before the first read.
  explicit AlsaCaptureStream(PcmHandle pcm) : pcm_(std::move(pcm)) { snd_pcm_start(pcm_.get()); }

  size_t read(int16_t* samples, size_t count) override {
    const snd_pcm_sframes_t read = snd_pcm_readi(pcm_.get(), samples, count);
    if (read >= 0) {
      return static_cast<size_t>(read);
    }
    if (read == -EPIPE || read == -ESTRPIPE) {
      // An overrun: what was lost is lost; capture on.
      snd_pcm_prepare(pcm_.get());
      // Prepare alone leaves the PCM stopped.
      snd_pcm_start(pcm_.get());
    }
    // Also reached on -EAGAIN, when nothing has been captured yet.
    return 0;
  }

 private:
  PcmHandle pcm_;
};

}  // namespace

bool AlsaBackend::hasSoundCard() {
  int card = -1;
  // Asking from -1 yields the first card; the index stays -1 when there is none.
  return snd_card_next(&card) == 0 && card >= 0;
}

std::vector<AudioDeviceInfo> AlsaBackend::devices(AudioDirection direction) {
  MutexLock lock(mutex_);
  std::vector<AudioDeviceInfo> devices;
  void** hints = nullptr;
  if (snd_device_name_hint(-1, "pcm", &hints) < 0) {
    return devices;
  }
  for (void** hint = hints; *hint != nullptr; ++hint) {
    const std::string id = hintValue(*hint, "NAME");
    if (id.empty() || !servesDirection(hintValue(*hint, "IOID"), direction)) {
      continue;
    }
    const std::string description = hintValue(*hint, "DESC");
    // DESC is a card's name and, after a line end, the device's.
    const std::string name = description.substr(0, description.find('\n'));
    devices.push_back({name.empty() ? id : name, id});
  }
  snd_device_name_free_hint(hints);
  return devices;
}

std::string AlsaBackend::defaultDevice(AudioDirection /*direction*/) {
  return kDefaultPcm;
}

std::unique_ptr<PlayoutStream> AlsaBackend::openPlayout(const std::string& id) {
  MutexLock lock(mutex_);
  PcmHandle pcm = openPcm(id, SND_PCM_STREAM_PLAYBACK);
  return pcm ? std::make_unique<AlsaPlayoutStream>(std::move(pcm)) : nullptr;
}

std::unique_ptr<CaptureStream> AlsaBackend::openCapture(const std::string& id) {
  MutexLock lock(mutex_);
  PcmHandle pcm = openPcm(id, SND_PCM_STREAM_CAPTURE);
  return pcm ? std::make_unique<AlsaCaptureStream>(std::move(pcm)) : nullptr;
}

}  // namespace libwebrtc
