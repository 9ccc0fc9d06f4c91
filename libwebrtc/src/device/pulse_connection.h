#ifndef LIBWEBRTC_SRC_DEVICE_PULSE_CONNECTION_H_
#define LIBWEBRTC_SRC_DEVICE_PULSE_CONNECTION_H_

#include <pulse/pulseaudio.h>

namespace libwebrtc {

// The PulseAudio main loop thread and the one context on it, shared by the
// back end and its streams, so a stream that outlives the back end still
// has its loop. Every call into the context or a stream is made holding
// the loop's lock (Lock), except from the loop's own callbacks, which run
// with it held.
class PulseConnection {
 public:
  // Starts the loop with a context that is not connected yet.
  PulseConnection();
  // Disconnects the context and ends the loop; called with the lock free.
  ~PulseConnection();
  PulseConnection(const PulseConnection&) = delete;
  PulseConnection& operator=(const PulseConnection&) = delete;

  // False when the loop or context could not be made.
  bool valid() const { return mainloop_ != nullptr && context_ != nullptr; }
  pa_context* context() const { return context_; }

  class Lock {
   public:
    explicit Lock(const PulseConnection& connection) : mainloop_(connection.mainloop_) {
      pa_threaded_mainloop_lock(mainloop_);
    }
    ~Lock() { pa_threaded_mainloop_unlock(mainloop_); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    pa_threaded_mainloop* const mainloop_;
  };

 private:
  pa_threaded_mainloop* mainloop_ = nullptr;  // owned
  pa_context* context_ = nullptr;             // owned
};

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_DEVICE_PULSE_CONNECTION_H_
