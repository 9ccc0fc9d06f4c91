/*
 * Creates the threaded main loop and its context, and takes them down in the reverse order.
 */
#include "device/pulse_connection.h"

namespace libwebrtc {

PulseConnection::PulseConnection() : mainloop_(pa_threaded_mainloop_new()) {
  if (mainloop_ == nullptr) {
    return;
  }
  pa_proplist* properties = pa_proplist_new();
  pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "phone");
  context_ =
      pa_context_new_with_proplist(pa_threaded_mainloop_get_api(mainloop_), "Calls", properties);
  pa_proplist_free(properties);
  if (context_ == nullptr || pa_threaded_mainloop_start(mainloop_) < 0) {
    // Without a context valid() is false, and the destructor has just the loop to free.
    if (context_ != nullptr) {
      pa_context_unref(context_);
      context_ = nullptr;
    }
  }
}

PulseConnection::~PulseConnection() {
  if (mainloop_ == nullptr) {
    return;
  }
  if (context_ != nullptr) {
    {
      Lock lock(*this);
      pa_context_set_state_callback(context_, nullptr, nullptr);
      pa_context_set_subscribe_callback(context_, nullptr, nullptr);
      pa_context_disconnect(context_);
    }
    // Stopping joins the loop thread, so the lock must be free by now. The context is released
    // afterwards, when no thread can still be using it.
    pa_threaded_mainloop_stop(mainloop_);
    pa_context_unref(context_);
  }
  pa_threaded_mainloop_free(mainloop_);
}

}  // namespace libwebrtc
