#ifndef VELTO_LOGLINE_H
#define VELTO_LOGLINE_H

#include <sstream>
#include <string>

#include "velto/SdkLog.h"

namespace Velto {

// One module log statement, living on the logging thread's stack: it collects
// "(" + source file base name + ":" + line + "): " and the message, and hands
// the text to sdkLogCallback when it ends. Build it only through VELTO_LOG so
// that the threshold is tested first.
class LogLine {
 public:
  // Without a source file (null) the line has no prefix.
  LogLine(const char* sourceFile, int line);
  ~LogLine();

  LogLine(const LogLine&) = delete;
  LogLine& operator=(const LogLine&) = delete;

  std::ostream& stream() { return text; }

 private:
  std::ostringstream text;
};

// The runtime's log sink: its lines pass the module's threshold and land in the
// module's log with the same prefix as the module's own statements.
void runtimeLogSink(int level, const char* sourceFile, int line, const std::string& text);

}  // namespace Velto

// VELTO_LOG(Velto::kLogInfo, << "added account " << accId);
#define VELTO_LOG(level_, args_)                          \
  do {                                                    \
    if (::Velto::isSdkLogEnabled(level_)) {               \
      ::Velto::LogLine veltoLogLine_(__FILE__, __LINE__); \
      veltoLogLine_.stream() args_;                       \
    }                                                     \
  } while (false)

#define VELTO_LOG_TRACE(args_) VELTO_LOG(::Velto::kLogTrace, args_)
#define VELTO_LOG_DEBUG(args_) VELTO_LOG(::Velto::kLogDebug, args_)
#define VELTO_LOG_INFO(args_) VELTO_LOG(::Velto::kLogInfo, args_)
#define VELTO_LOG_WARNING(args_) VELTO_LOG(::Velto::kLogWarning, args_)
#define VELTO_LOG_ERROR(args_) VELTO_LOG(::Velto::kLogError, args_)

#endif
