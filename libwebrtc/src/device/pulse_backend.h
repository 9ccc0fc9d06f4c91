#ifndef LIBWEBRTC_SRC_DEVICE_PULSE_BACKEND_H_
#define LIBWEBRTC_SRC_DEVICE_PULSE_BACKEND_H_

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/mutex.h"
#include "device/audio_backend.h"
#include "device/pulse_connection.h"

namespace libwebrtc {

// The devices of a PulseAudio server (or of PipeWire's PulseAudio service):
// its sinks as playout devices, its sources other than sink monitors as
// recording devices, ids being their names. The lists are read once at the
// start and then kept current from the server's subscription events, one
// device at a time, so each device that comes or goes is one notice.
class PulseBackend : public AudioBackend {
 public:
  // Null when no server lets us in (none runs, the client may not start
  // one, or a remote one does not answer); one that answers late is
  // waited for.
  static std::unique_ptr<PulseBackend> connect(AudioBackendListener* listener);
  ~PulseBackend() override;

  const char* name() const override { return "PulseAudio"; }
  std::vector<AudioDeviceInfo> devices(AudioDirection direction) override;
  std::string defaultDevice(AudioDirection direction) override;
  std::unique_ptr<PlayoutStream> openPlayout(const std::string& id) override;
  std::unique_ptr<CaptureStream> openCapture(const std::string& id) override;

 private:
  struct Device {
    uint32_t index;  // the server's
    AudioDeviceInfo info;
  };
  // What one direction holds.
  struct Side {
    std::vector<Device> devices;
    std::string default_id;
  };

  explicit PulseBackend(AudioBackendListener* listener);
  bool start();
  // Waits until `done` holds: for states the client library bounds.
  void waitUntil(bool (PulseBackend::*done)() const);
  bool settled() const WEBRTC_REQUIRES(mutex_);
  // The first reads are done, or the connection failed meanwhile.
  bool loaded() const WEBRTC_REQUIRES(mutex_);
  bool connected() WEBRTC_EXCLUDES(mutex_);
  Side& side(AudioDirection direction) WEBRTC_REQUIRES(mutex_);

  // Loop thread (with the loop's lock held).
  static void onContextState(pa_context* context, void* self);
  static void onEvent(pa_context* context, pa_subscription_event_type_t type, uint32_t index,
                      void* self);
  static void onServerInfo(pa_context* context, const pa_server_info* info, void* self);
  static void onSinkListed(pa_context* context, const pa_sink_info* info, int end, void* self);
  static void onSourceListed(pa_context* context, const pa_source_info* info, int end, void* self);
  static void onSinkAdded(pa_context* context, const pa_sink_info* info, int end, void* self);
  static void onSourceAdded(pa_context* context, const pa_source_info* info, int end, void* self);
  void deviceRemoved(AudioDirection direction, uint32_t index);
  void deviceFound(AudioDirection direction, uint32_t index, AudioDeviceInfo info);
  void defaultsFound(const std::string& sink, const std::string& source);
  void listEnded();

  AudioBackendListener* const listener_;  // not owned
  const std::shared_ptr<PulseConnection> connection_;
  mutable Mutex mutex_;
  std::condition_variable changed_;
  pa_context_state_t state_ WEBRTC_GUARDED_BY(mutex_) = PA_CONTEXT_UNCONNECTED;
  // The first reads still running (server, sinks, sources); notices start
  // when they are done.
  int pending_reads_ WEBRTC_GUARDED_BY(mutex_) = 3;
  Side playout_ WEBRTC_GUARDED_BY(mutex_);
  Side recording_ WEBRTC_GUARDED_BY(mutex_);
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_DEVICE_PULSE_BACKEND_H_
