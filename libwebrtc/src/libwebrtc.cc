#include "libwebrtc.h"

#include <memory>
#include <utility>

#include "base/mutex.h"
#include "base/ref_counted_object.h"
#include "base/task_queue.h"
#include "log_dispatcher.h"
#include "peerconnection_factory_impl.h"
#include "zip_writer.h"

namespace libwebrtc {

namespace {

struct LibraryState {
  Mutex mutex;
  bool initialized WEBRTC_GUARDED_BY(mutex) = false;
  // Every factory's and connection's signalling thread. The library holds
  // it until Terminate joins it, so it never ends on itself, whichever
  // object lets go of it last.
  std::shared_ptr<TaskQueue> signaling_thread WEBRTC_GUARDED_BY(mutex);
};

LibraryState& libraryState() {
  static LibraryState state;
  return state;
}

}  // namespace

bool LibWebRTC::Initialize(void* /*platform_handle: Linux needs none*/) {
  LibraryState& state = libraryState();
  MutexLock lock(state.mutex);
  if (!state.initialized) {
    state.initialized = true;
    state.signaling_thread = std::make_shared<TaskQueue>("signaling");
    logLine(RTCLoggingSeverity::kInfo, "LibWebRTC initialized");
  }
  return true;
}

void LibWebRTC::Terminate() {
  LibraryState& state = libraryState();
  std::shared_ptr<TaskQueue> signaling_thread;
  {
    MutexLock lock(state.mutex);
    if (!state.initialized) {
      return;
    }
    state.initialized = false;
    signaling_thread = std::move(state.signaling_thread);
  }
  // Outside the lock: a task that ends with it may ask whether the library
  // runs. Connections still open answer their later operations with a
  // failure from then on.
  signaling_thread->stop();
  logLine(RTCLoggingSeverity::kInfo, "LibWebRTC terminated");
}

bool LibWebRTC::IsInitialized() {
  LibraryState& state = libraryState();
  MutexLock lock(state.mutex);
  return state.initialized;
}

void LibWebRTC::SetLogMessageHandler(LogMessageHandler handler, RTCLoggingSeverity threshold) {
  LogDispatcher::instance().setHandler(std::move(handler), threshold);
}

void LibWebRTC::RemoveLogMessageHandler() {
  LogDispatcher::instance().removeHandler();
}

scoped_refptr<RTCPeerConnectionFactory> LibWebRTC::CreateRTCPeerConnectionFactory(
    const RTCFactoryConfiguration& configuration) {
  std::shared_ptr<TaskQueue> signaling_thread;
  {
    LibraryState& state = libraryState();
    MutexLock lock(state.mutex);
    signaling_thread = state.signaling_thread;
  }
  if (!signaling_thread) {
    logLine(RTCLoggingSeverity::kError,
            "CreateRTCPeerConnectionFactory called before LibWebRTC::Initialize");
    return nullptr;
  }
  return makeRefCounted<PeerConnectionFactoryImpl>(configuration, std::move(signaling_thread));
}

int LibWebRTC::ZipFile(const string& source, const string& destination, const string& entry_name) {
  std::string error;
  if (!writeZipWithOneFile(source.std_string(), destination.std_string(), entry_name.std_string(),
                           error)) {
    logLine(RTCLoggingSeverity::kWarning, "ZipFile failed: " + error);
    return -1;
  }
  return 0;
}

}  // namespace libwebrtc
