/*
 * Carries microphone samples from a PulseAudio record stream to a reader on another thread. The
 * read callback empties the stream into queued_ on the loop thread, and read() takes from the
 * front. Only mutex_ guards the queue, so reading does not need the loop's lock; connecting and
 * closing do.
 */
#include "device/pulse_capture_stream.h"

#include <algorithm>
#include <utility>

#include "device/pulse_stream_format.h"

namespace libwebrtc {

namespace {
constexpr int kFragmentMs = 20;
// In samples: a rate of 48000 would give 48 * 60 = 2880.
constexpr size_t kMaxQueuedSamples = kStreamRate / 1000 * 60;
}  // namespace

std::unique_ptr<PulseCaptureStream> PulseCaptureStream::open(
    std::shared_ptr<PulseConnection> connection, const std::string& device_id) {
  std::unique_ptr<PulseCaptureStream> stream(new PulseCaptureStream(std::move(connection)));
  return stream->connect(device_id) ? std::move(stream) : nullptr;
}

PulseCaptureStream::PulseCaptureStream(std::shared_ptr<PulseConnection> connection)
    : connection_(std::move(connection)) {
  MutexLock lock(mutex_);
  queued_.reserve(2 * kMaxQueuedSamples);
}

bool PulseCaptureStream::connect(const std::string& device_id) {
  PulseConnection::Lock lock(*connection_);
  stream_ = newPulseStream(connection_->context(), "Microphone");
  if (stream_ == nullptr) {
    return false;
  }
  pa_stream_set_read_callback(stream_, &PulseCaptureStream::onReadable, this);
  pa_buffer_attr attributes{};
  // The largest value leaves this limit to the server.
  attributes.maxlength = static_cast<uint32_t>(-1);
  attributes.fragsize = pulseBytesOf(kFragmentMs);
  return pa_stream_connect_record(stream_, device_id.empty() ? nullptr : device_id.c_str(),
                                  &attributes, PA_STREAM_ADJUST_LATENCY) >= 0;
}

PulseCaptureStream::~PulseCaptureStream() {
  if (stream_ == nullptr) {
    return;
  }
  PulseConnection::Lock lock(*connection_);
  // Under the loop's lock no callback is running, and once cleared none can reach this object
  // again.
  pa_stream_set_read_callback(stream_, nullptr, nullptr);
  pa_stream_disconnect(stream_);
  pa_stream_unref(stream_);
}

void PulseCaptureStream::onReadable(pa_stream* stream, size_t /*bytes*/, void* self) {
  const void* data = nullptr;
  size_t bytes = 0;
  // Peeking an empty stream gives no bytes; every call into the stream
  // costs a system call (its check for a fork), so none is made twice.
  while (pa_stream_peek(stream, &data, &bytes) == 0 && bytes > 0) {
    // A hole (data null) is dropped: the reader pads with silence anyway.
    if (data != nullptr) {
      static_cast<PulseCaptureStream*>(self)->queue(static_cast<const int16_t*>(data),
                                                    bytes / sizeof(int16_t));
    }
    // Needed for a hole as well, or the next peek would return the same fragment.
    pa_stream_drop(stream);
  }
}

void PulseCaptureStream::queue(const int16_t* samples, size_t count) {
  MutexLock lock(mutex_);
  queued_.insert(queued_.end(), samples, samples + count);
  // The oldest samples go first: with a limit of 2880, 2400 queued plus 960 new make 3360, so 480
  // are erased from the front.
  if (queued_.size() > kMaxQueuedSamples) {
    queued_.erase(queued_.begin(), queued_.begin() + static_cast<std::ptrdiff_t>(
                                                         queued_.size() - kMaxQueuedSamples));
  }
}

// Gives fewer than count when the queue runs short, 0 when it is empty, and leaves the rest of the
// buffer untouched.
size_t PulseCaptureStream::read(int16_t* samples, size_t count) {
  MutexLock lock(mutex_);
  const size_t taken = std::min(count, queued_.size());
  std::copy_n(queued_.begin(), taken, samples);
  queued_.erase(queued_.begin(), queued_.begin() + static_cast<std::ptrdiff_t>(taken));
  return taken;
}

}  // namespace libwebrtc
