/*
 * Pushes the caller's samples into a PulseAudio playback stream. open() connects without waiting
 * for the stream to be ready, so write() checks the state each time and drops what comes too early
 * or does not fit.
 */
#include "device/pulse_playout_stream.h"

#include <algorithm>
#include <utility>

#include "device/pulse_stream_format.h"

namespace libwebrtc {

namespace {
constexpr int kTargetMs = 60;
constexpr int kStartMs = 40;
constexpr int kRequestMs = 20;
}  // namespace

std::unique_ptr<PulsePlayoutStream> PulsePlayoutStream::open(
    std::shared_ptr<PulseConnection> connection, const std::string& device_id) {
  PulseConnection::Lock lock(*connection);
  pa_stream* stream = newPulseStream(connection->context(), "Speaker");
  if (stream == nullptr) {
    return nullptr;
  }
  pa_buffer_attr attributes{};
  attributes.maxlength = static_cast<uint32_t>(-1);
  // At a rate of 48000 this would be 48 * 60 * 2 = 5760 bytes.
  attributes.tlength = pulseBytesOf(kTargetMs);
  attributes.prebuf = pulseBytesOf(kStartMs);
  attributes.minreq = pulseBytesOf(kRequestMs);
  // Applies to recording only.
  attributes.fragsize = static_cast<uint32_t>(-1);
  if (pa_stream_connect_playback(stream, device_id.empty() ? nullptr : device_id.c_str(),
                                 &attributes, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) < 0) {
    pa_stream_unref(stream);
    return nullptr;
  }
  // Moving the connection away under the lock is fine: Lock keeps its own pointer to the loop, and
  // the new stream keeps the loop alive.
  return std::unique_ptr<PulsePlayoutStream>(new PulsePlayoutStream(std::move(connection), stream));
}

PulsePlayoutStream::PulsePlayoutStream(std::shared_ptr<PulseConnection> connection,
                                       pa_stream* stream)
    : connection_(std::move(connection)), stream_(stream) {}

PulsePlayoutStream::~PulsePlayoutStream() {
  // Released at the end of this body, before connection_ is let go; if that was the last
  // reference, the loop is stopped, which needs the lock free.
  PulseConnection::Lock lock(*connection_);
  pa_stream_disconnect(stream_);
  pa_stream_unref(stream_);
}

void PulsePlayoutStream::write(const int16_t* samples, size_t count) {
  PulseConnection::Lock lock(*connection_);
  if (pa_stream_get_state(stream_) != PA_STREAM_READY) {
    return;  // still connecting, or the device went away
  }
  const size_t room = pa_stream_writable_size(stream_);
  // Room is rounded down to whole samples: 1001 bytes free allow 1000.
  const size_t bytes = std::min(count * sizeof(int16_t), room - room % sizeof(int16_t));
  if (bytes > 0) {
    // With no free callback the library copies the data, so the caller may reuse its buffer at
    // once.
    pa_stream_write(stream_, samples, bytes, nullptr, 0, PA_SEEK_RELATIVE);
  }
}

}  // namespace libwebrtc
