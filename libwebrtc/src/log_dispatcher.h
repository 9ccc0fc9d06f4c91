#ifndef LIBWEBRTC_SRC_LOG_DISPATCHER_H_
#define LIBWEBRTC_SRC_LOG_DISPATCHER_H_

#include <memory>
#include <string>

#include "base/mutex.h"
#include "base/task_queue.h"
#include "libwebrtc.h"

namespace libwebrtc {

// Carries the library's log lines to the caller's handler on the library's
// own log thread, which lives while a handler is installed. Process-wide;
// every operation is thread-safe.
class LogDispatcher {
 public:
  static LogDispatcher& instance();

  void setHandler(LibWebRTC::LogMessageHandler handler, RTCLoggingSeverity threshold);
  // Delivers the lines already written, then removes the handler.
  void removeHandler();
  // Queues one line (a line end is appended) when a handler takes its severity.
  void write(RTCLoggingSeverity severity, const std::string& text);

 private:
  using Handler = LibWebRTC::LogMessageHandler;

  LogDispatcher() = default;
  ~LogDispatcher() = default;
  void deliver(RTCLoggingSeverity severity, const string& line);

  Mutex mutex_;
  std::shared_ptr<Handler> handler_ WEBRTC_GUARDED_BY(mutex_);
  RTCLoggingSeverity threshold_ WEBRTC_GUARDED_BY(mutex_) = RTCLoggingSeverity::kNone;
  // Null without a handler.
  std::unique_ptr<TaskQueue> thread_ WEBRTC_GUARDED_BY(mutex_);
};

// Writes one line of the library's log.
void logLine(RTCLoggingSeverity severity, const std::string& text);

}  // namespace libwebrtc

#endif  // LIBWEBRTC_SRC_LOG_DISPATCHER_H_
