/*
 * Mirrors a PulseAudio server's sinks and sources and opens streams on them. The starting thread
 * connects and then waits on changed_, while callbacks fill in the state, the default ids and the
 * two lists; pending_reads_ falls as the first replies complete. From then on the callbacks apply
 * the server's events and tell the listener. Callbacks hold the loop's lock when they take mutex_,
 * so mutex_ must never be held while asking for the loop's lock. The listener is called with
 * mutex_ free, so it may read the lists again.
 */
#include "device/pulse_backend.h"

#include <algorithm>
#include <utility>

#include "device/pulse_capture_stream.h"
#include "device/pulse_playout_stream.h"

namespace libwebrtc {

namespace {

// An unconnected context counts as settled too, since PA_CONTEXT_IS_GOOD covers only the states
// from connecting to ready.
bool isSettled(pa_context_state_t state) {
  return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
}

// Gives up our reference only: the request runs on and still calls back. A request that could not
// be sent is null, which pa_operation_unref does not accept.
void forget(pa_operation* operation) {
  if (operation != nullptr) {
    pa_operation_unref(operation);
  }
}

// The description falls back to the name when it is null or empty, so a sink "usb" with
// description "" becomes {"usb", "usb"}. The second field is the id that streams are opened with.
AudioDeviceInfo infoOf(const char* name, const char* description) {
  return {description != nullptr && *description != '\0' ? description : name, name};
}

}  // namespace

// Blocks until the first lists are in. When start() fails, the destructor clears the callbacks and
// disconnects.
std::unique_ptr<PulseBackend> PulseBackend::connect(AudioBackendListener* listener) {
  std::unique_ptr<PulseBackend> backend(new PulseBackend(listener));
  return backend->start() ? std::move(backend) : nullptr;
}

PulseBackend::PulseBackend(AudioBackendListener* listener)
    : listener_(listener), connection_(std::make_shared<PulseConnection>()) {}

PulseBackend::~PulseBackend() {
  if (!connection_->valid()) {
    return;
  }
  // Pending requests and events name this object: none may run any more.
  PulseConnection::Lock lock(*connection_);
  // With the loop's lock held no callback is halfway through. The connection itself may live on,
  // as open streams share it.
  pa_context_set_subscribe_callback(connection_->context(), nullptr, nullptr);
  // Cleared before the disconnect, which would otherwise report the terminated state to
  // onContextState.
  pa_context_set_state_callback(connection_->context(), nullptr, nullptr);
  pa_context_disconnect(connection_->context());
}

// The caller must not hold the loop's lock: the callbacks that end both waits could not run.
bool PulseBackend::start() {
  if (!connection_->valid()) {
    return false;
  }
  pa_context* context = connection_->context();
  {
    PulseConnection::Lock lock(*connection_);
    // Set before connecting, because pa_context_connect itself reports the connecting state
    // through it. That moves state_ off unconnected, which settled() would take for the end.
    pa_context_set_state_callback(context, &PulseBackend::onContextState, this);
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      return false;
    }
  }
  // No deadline of our own: a server that answers late (a loaded machine)
  // is there all the same, and giving up on it would leave the process
  // without sound devices for good. The client library bounds each step:
  // a connection at 5 s, the handshake and every request at 30 s.
  waitUntil(&PulseBackend::settled);
  // The wait also ends when the connection fails.
  if (!connected()) {
    return false;
  }
  {
    PulseConnection::Lock lock(*connection_);
    // Subscribed before the lists are read, so no change between is lost.
    pa_context_set_subscribe_callback(context, &PulseBackend::onEvent, this);
    forget(pa_context_subscribe(context,
                                static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK |
                                                                    PA_SUBSCRIPTION_MASK_SOURCE |
                                                                    PA_SUBSCRIPTION_MASK_SERVER),
                                nullptr, nullptr));
    // These three replies match the initial count in pending_reads_: the server's is taken off in
    // defaultsFound, the lists' in listEnded. Another first read needs a higher count.
    forget(pa_context_get_server_info(context, &PulseBackend::onServerInfo, this));
    forget(pa_context_get_sink_info_list(context, &PulseBackend::onSinkListed, this));
    forget(pa_context_get_source_info_list(context, &PulseBackend::onSourceListed, this));
  }
  // Waits with the loop's lock released, since the replies arrive under it.
  waitUntil(&PulseBackend::loaded);
  return connected();
}

// The condition is tested under mutex_ before each wait, so an early change is not missed and an
// unrelated wake-up does no harm. Code that changes state_ or pending_reads_ has to notify
// changed_.
void PulseBackend::waitUntil(bool (PulseBackend::*done)() const) {
  MutexLock lock(mutex_);
  while (!(this->*done)()) {
    lock.wait(changed_);
  }
}

bool PulseBackend::settled() const {
  return isSettled(state_);
}

bool PulseBackend::loaded() const {
  return pending_reads_ == 0 || !PA_CONTEXT_IS_GOOD(state_);
}

bool PulseBackend::connected() {
  MutexLock lock(mutex_);
  return state_ == PA_CONTEXT_READY;
}

PulseBackend::Side& PulseBackend::side(AudioDirection direction) {
  return direction == AudioDirection::kPlayout ? playout_ : recording_;
}

// A copy in order of arrival. Positions shift when a device goes: after the second of three is
// removed, the third is at index 1.
std::vector<AudioDeviceInfo> PulseBackend::devices(AudioDirection direction) {
  MutexLock lock(mutex_);
  std::vector<AudioDeviceInfo> infos;
  for (const Device& device : side(direction).devices) {
    infos.push_back(device.info);
  }
  return infos;
}

// May name a device that devices() does not list, such as a sink monitor set as the default
// source.
std::string PulseBackend::defaultDevice(AudioDirection direction) {
  MutexLock lock(mutex_);
  return side(direction).default_id;
}

std::unique_ptr<PlayoutStream> PulseBackend::openPlayout(const std::string& id) {
  return PulsePlayoutStream::open(connection_, id);
}

std::unique_ptr<CaptureStream> PulseBackend::openCapture(const std::string& id) {
  return PulseCaptureStream::open(connection_, id);
}

// Loss is told once: the first bad state empties both sides, so a later one finds nothing to
// clear. During the first reads it only wakes start(), which then fails.
void PulseBackend::onContextState(pa_context* context, void* self) {
  auto* backend = static_cast<PulseBackend*>(self);
  const pa_context_state_t state = pa_context_get_state(context);
  bool lost = false;
  {
    MutexLock lock(backend->mutex_);
    backend->state_ = state;
    // A server that goes away takes its devices along.
    lost = !PA_CONTEXT_IS_GOOD(state) && backend->pending_reads_ == 0 &&
           !(backend->playout_.devices.empty() && backend->recording_.devices.empty());
    if (lost) {
      backend->playout_ = Side();
      backend->recording_ = Side();
    }
    backend->changed_.notify_all();
  }
  if (lost) {
    backend->listener_->onDevicesChanged();
  }
}

// The type packs what changed and how into one value, hence the two masks. An event carries just
// an index, so a new device needs a further request for its names, while a removal is matched by
// index alone. Changes to an existing sink or source are ignored.
void PulseBackend::onEvent(pa_context* context, pa_subscription_event_type_t type, uint32_t index,
                           void* self) {
  const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
  const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
  auto* backend = static_cast<PulseBackend*>(self);
  if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
    forget(pa_context_get_server_info(context, &PulseBackend::onServerInfo, self));
  } else if (facility == PA_SUBSCRIPTION_EVENT_SINK && kind == PA_SUBSCRIPTION_EVENT_NEW) {
    forget(pa_context_get_sink_info_by_index(context, index, &PulseBackend::onSinkAdded, self));
  } else if (facility == PA_SUBSCRIPTION_EVENT_SINK && kind == PA_SUBSCRIPTION_EVENT_REMOVE) {
    backend->deviceRemoved(AudioDirection::kPlayout, index);
  } else if (facility == PA_SUBSCRIPTION_EVENT_SOURCE && kind == PA_SUBSCRIPTION_EVENT_NEW) {
    forget(pa_context_get_source_info_by_index(context, index, &PulseBackend::onSourceAdded, self));
  } else if (facility == PA_SUBSCRIPTION_EVENT_SOURCE && kind == PA_SUBSCRIPTION_EVENT_REMOVE) {
    backend->deviceRemoved(AudioDirection::kRecording, index);
  }
}

// A failed request gives null info, which is taken as no defaults; it still reaches defaultsFound,
// so start() does not wait for it forever.
void PulseBackend::onServerInfo(pa_context* /*context*/, const pa_server_info* info, void* self) {
  auto* backend = static_cast<PulseBackend*>(self);
  backend->defaultsFound(
      info != nullptr && info->default_sink_name ? info->default_sink_name : "",
      info != nullptr && info->default_source_name ? info->default_source_name : "");
}

void PulseBackend::onSinkListed(pa_context* /*context*/, const pa_sink_info* info, int end,
                                void* self) {
  auto* backend = static_cast<PulseBackend*>(self);
  // Zero comes with each entry, a positive value after the last and a negative one on failure.
  // Both endings count the read as done, so a failed list cannot hold up start().
  if (end != 0) {
    backend->listEnded();
  } else if (info != nullptr) {
    backend->deviceFound(AudioDirection::kPlayout, info->index,
                         infoOf(info->name, info->description));
  }
}

void PulseBackend::onSourceListed(pa_context* /*context*/, const pa_source_info* info, int end,
                                  void* self) {
  auto* backend = static_cast<PulseBackend*>(self);
  if (end != 0) {
    // PA_INVALID_INDEX marks a source that monitors no sink. onSourceAdded applies the same test,
    // and the two must agree.
    backend->listEnded();
  } else if (info != nullptr && info->monitor_of_sink == PA_INVALID_INDEX) {
    backend->deviceFound(AudioDirection::kRecording, info->index,
                         infoOf(info->name, info->description));
  }
}

void PulseBackend::onSinkAdded(pa_context* /*context*/, const pa_sink_info* info, int end,
                               void* self) {
  // The closing call, or a failure because the device has already gone, is ignored. It must not
  // reach listEnded, as this request is not one of the counted first reads.
  if (end == 0 && info != nullptr) {
    static_cast<PulseBackend*>(self)->deviceFound(AudioDirection::kPlayout, info->index,
                                                  infoOf(info->name, info->description));
  }
}

void PulseBackend::onSourceAdded(pa_context* /*context*/, const pa_source_info* info, int end,
                                 void* self) {
  // Monitors of sinks are no microphones.
  if (end == 0 && info != nullptr && info->monitor_of_sink == PA_INVALID_INDEX) {
    static_cast<PulseBackend*>(self)->deviceFound(AudioDirection::kRecording, info->index,
                                                  infoOf(info->name, info->description));
  }
}

// Say sink 7 appears while the sink list is being read: the list and the event's request can both
// deliver it, and the second delivery returns without an entry or a notice.
void PulseBackend::deviceFound(AudioDirection direction, uint32_t index, AudioDeviceInfo info) {
  {
    MutexLock lock(mutex_);
    std::vector<Device>& devices = side(direction).devices;
    // A device listed at the start may be announced by an event as well.
    if (std::any_of(devices.begin(), devices.end(),
                    [&](const Device& device) { return device.index == index; })) {
      return;
    }
    devices.push_back({index, std::move(info)});
    if (pending_reads_ > 0) {
      return;
    }
  }
  listener_->onDevicesChanged();
}

void PulseBackend::deviceRemoved(AudioDirection direction, uint32_t index) {
  {
    MutexLock lock(mutex_);
    std::vector<Device>& devices = side(direction).devices;
    const auto found = std::find_if(devices.begin(), devices.end(),
                                    [&](const Device& device) { return device.index == index; });
    if (found == devices.end()) {
      return;  // a monitor source, or a device never seen
    }
    devices.erase(found);
    if (pending_reads_ > 0) {
      return;
    }
  }
  listener_->onDevicesChanged();
}

// One reply carries both defaults, so each is compared on its own: if the sink goes from "a" to
// "b" and the source stays "mic", only playout is announced. A reply that arrives during the first
// reads is counted instead of announced.
void PulseBackend::defaultsFound(const std::string& sink, const std::string& source) {
  bool sink_changed = false;
  bool source_changed = false;
  {
    MutexLock lock(mutex_);
    sink_changed = playout_.default_id != sink;
    source_changed = recording_.default_id != source;
    playout_.default_id = sink;
    recording_.default_id = source;
    if (pending_reads_ > 0) {
      --pending_reads_;
      changed_.notify_all();
      return;
    }
  }
  if (sink_changed) {
    listener_->onDefaultDeviceChanged(AudioDirection::kPlayout, sink);
  }
  if (source_changed) {
    listener_->onDefaultDeviceChanged(AudioDirection::kRecording, source);
  }
}

// loaded() tests for exactly zero, so this may run only once for each list that start() requested.
void PulseBackend::listEnded() {
  MutexLock lock(mutex_);
  --pending_reads_;
  changed_.notify_all();
}

}  // namespace libwebrtc
