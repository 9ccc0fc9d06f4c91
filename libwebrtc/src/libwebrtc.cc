#include "libwebrtc.h"

#include <mutex>
#include <utility>

#include "base/task_queue.h"
#include "log_dispatcher.h"
#include "peerconnection_factory_impl.h"
#include "ref_counted_object.h"
#include "zip_writer.h"

namespace libwebrtc {

namespace {

struct LibraryState {
  std::mutex mutex;
  bool initialized = false;  // guarded by mutex
};

LibraryState& libraryState() {
  static LibraryState state;
  return state;
}

}  // namespace

bool LibWebRTC::Initialize(void* /*platform_handle: Linux needs none*/) {
  LibraryState& state = libraryState();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (!state.initialized) {
    state.initialized = true;
    logLine(RTCLoggingSeverity::kInfo, "LibWebRTC initialized");
  }
  return true;
}

void LibWebRTC::Terminate() {
  {
    LibraryState& state = libraryState();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.initialized) {
      state.initialized = false;
      logLine(RTCLoggingSeverity::kInfo, "LibWebRTC terminated");
    }
  }
  TaskQueue::joinStoppedThreads();
}

bool LibWebRTC::IsInitialized() {
  LibraryState& state = libraryState();
  std::lock_guard<std::mutex> lock(state.mutex);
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
  if (!IsInitialized()) {
    logLine(RTCLoggingSeverity::kError,
            "CreateRTCPeerConnectionFactory called before LibWebRTC::Initialize");
    return nullptr;
  }
  return makeRefCounted<PeerConnectionFactoryImpl>(configuration);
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
