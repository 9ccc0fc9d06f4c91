#ifndef VELTO_VLTO_RTC_LOGGING_H_
#define VELTO_VLTO_RTC_LOGGING_H_

#include <sstream>
#include <string>

namespace vlto_rtc {

// Levels shared with the module's log: 0 most verbose, 5 off.
enum LogLevel { kLogTrace = 0, kLogDebug = 1, kLogInfo = 2, kLogWarning = 3, kLogError = 4 };

// The runtime sits below the module's logger, so it hands its lines to a sink
// that the module installs. The sink decides on the threshold and the format;
// it may be called from any thread and must not throw. Lines are dropped while
// no sink is installed.
using LogSink = void (*)(int level, const char* file, int line, const std::string& text);

// Installs the sink (null removes it) and returns the previous one.
LogSink setLogSink(LogSink sink);

bool hasLogSink();
void writeLog(int level, const char* file, int line, const std::string& text);

}  // namespace vlto_rtc

// Streams one runtime log line: VLTO_RTC_LOG(kLogWarning, "id: " << id);
#define VLTO_RTC_LOG(level, streamed)                                      \
  do {                                                                     \
    if (vlto_rtc::hasLogSink()) {                                          \
      std::ostringstream vltoLogStream_;                                   \
      vltoLogStream_ << streamed;                                          \
      vlto_rtc::writeLog(level, __FILE__, __LINE__, vltoLogStream_.str()); \
    }                                                                      \
  } while (false)

#endif  // VELTO_VLTO_RTC_LOGGING_H_
