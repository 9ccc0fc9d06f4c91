#ifndef LIBWEBRTC_SRC_DEVICE_PULSE_CAPTURE_STREAM_H_
#define LIBWEBRTC_SRC_DEVICE_PULSE_CAPTURE_STREAM_H_

#include <memory>
#include <string>
#include <vector>

#include "base/mutex.h"
#include "device/audio_backend.h"
#include "device/pulse_connection.h"

namespace libwebrtc {

// A PulseAudio record stream delivering 20 ms fragments, which the loop
// thread queues for the reader. The queue keeps the newest 60 ms, so a
// reader that falls behind (or a device clock faster than the reader's)
// adds no lasting delay.
class PulseCaptureStream : public CaptureStream {
 public:
  // Null when the stream cannot be made or connected.
  static std::unique_ptr<PulseCaptureStream> open(std::shared_ptr<PulseConnection> connection,
                                                  const std::string& device_id);
  ~PulseCaptureStream() override;

  size_t read(int16_t* samples, size_t count) override;

 private:
  explicit PulseCaptureStream(std::shared_ptr<PulseConnection> connection);
  bool connect(const std::string& device_id);
  // Loop thread.
  static void onReadable(pa_stream* stream, size_t bytes, void* self);
  void queue(const int16_t* samples, size_t count);

  const std::shared_ptr<PulseConnection> connection_;
  pa_stream* stream_ = nullptr;  // owned; set before the loop may call back
  Mutex mutex_;
  // Room for the newest 60 ms and a fragment is reserved at the start, so
  // queueing a fragment allocates nothing.
  std::vector<int16_t> queued_ WEBRTC_GUARDED_BY(mutex_);
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_DEVICE_PULSE_CAPTURE_STREAM_H_
