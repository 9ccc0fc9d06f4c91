/*
 * Passes log lines from any thread to one installed handler through a task queue. write filters by
 * severity and posts the line; deliver, on the queue's thread, takes a reference to the handler
 * under the mutex and calls it unlocked, so a handler may itself log without deadlock.
 */
#include "log_dispatcher.h"

#include <utility>

namespace libwebrtc {

// Never destroyed: the library's own threads may still log while the
// process exits and runs its static destructors.
LogDispatcher& LogDispatcher::instance() {
  static LogDispatcher* dispatcher = new LogDispatcher;
  return *dispatcher;
}

void LogDispatcher::setHandler(LibWebRTC::LogMessageHandler handler, RTCLoggingSeverity threshold) {
  MutexLock lock(mutex_);
  handler_ = handler ? std::make_shared<Handler>(std::move(handler)) : nullptr;
  threshold_ = threshold;
  if (handler_ && !thread_) {
    thread_ = std::make_unique<TaskQueue>("log");
  }
}

void LogDispatcher::removeHandler() {
  std::unique_ptr<TaskQueue> thread;
  {
    MutexLock lock(mutex_);
    thread = std::move(thread_);
  }
  if (thread) {
    // Runs without the mutex because deliver locks it for each queued line; holding it here would
    // leave both threads waiting.
    thread->flush();
    thread->stop();
  }
  std::shared_ptr<Handler> handler;
  {
    MutexLock lock(mutex_);
    if (!thread_) {  // no new handler was installed meanwhile
      // The swap moves the last reference out, so the handler is destroyed after the mutex is
      // released.
      handler.swap(handler_);
    }
  }
}

void LogDispatcher::write(RTCLoggingSeverity severity, const std::string& text) {
  MutexLock lock(mutex_);
  if (!thread_ || !handler_ || severity < threshold_ || severity == RTCLoggingSeverity::kNone) {
    return;
  }
  thread_->post([this, severity, line = string(text + "\n")] { deliver(severity, line); });
}

void LogDispatcher::deliver(RTCLoggingSeverity severity, const string& line) {
  std::shared_ptr<Handler> handler;
  {
    MutexLock lock(mutex_);
    handler = handler_;
  }
  if (handler) {
    (*handler)(severity, line);
  }
}

void logLine(RTCLoggingSeverity severity, const std::string& text) {
  LogDispatcher::instance().write(severity, text);
}

}  // namespace libwebrtc
