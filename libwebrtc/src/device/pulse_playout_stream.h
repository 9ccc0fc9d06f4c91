#ifndef LIBWEBRTC_SRC_DEVICE_PULSE_PLAYOUT_STREAM_H_
#define LIBWEBRTC_SRC_DEVICE_PULSE_PLAYOUT_STREAM_H_

#include <memory>
#include <string>

#include "device/audio_backend.h"
#include "device/pulse_connection.h"

namespace libwebrtc {

// A PulseAudio playback stream the caller pushes frames into: the server
// starts playing once 40 ms are buffered and keeps at most 60 ms, so the
// stream makes no wake-ups of its own and frames that find it full are
// dropped.
class PulsePlayoutStream : public PlayoutStream {
 public:
  // Null when the stream cannot be made or connected.
  static std::unique_ptr<PulsePlayoutStream> open(std::shared_ptr<PulseConnection> connection,
                                                  const std::string& device_id);
  ~PulsePlayoutStream() override;

  void write(const int16_t* samples, size_t count) override;

 private:
  PulsePlayoutStream(std::shared_ptr<PulseConnection> connection, pa_stream* stream);

  const std::shared_ptr<PulseConnection> connection_;
  pa_stream* const stream_;  // owned
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_DEVICE_PULSE_PLAYOUT_STREAM_H_
