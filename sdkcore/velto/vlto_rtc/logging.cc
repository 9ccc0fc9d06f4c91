/*
 * Keeps the sink in one atomic pointer, so it can be swapped while other threads log.
 */
#include "velto/vlto_rtc/logging.h"

#include <atomic>

namespace vlto_rtc {
namespace {

std::atomic<LogSink> gLogSink{nullptr};

}  // namespace

LogSink setLogSink(LogSink sink) {
  return gLogSink.exchange(sink);
}

bool hasLogSink() {
  return gLogSink.load(std::memory_order_acquire) != nullptr;
}

void writeLog(int level, const char* file, int line, const std::string& text) {
  // Tested again because the sink may have been removed since the macro's hasLogSink() check.
  LogSink sink = gLogSink.load(std::memory_order_acquire);
  if (sink != nullptr) {
    sink(level, file, line, text);
  }
}

}  // namespace vlto_rtc
