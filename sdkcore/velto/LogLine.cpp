#include "velto/LogLine.h"

#include <string>

#include "rutil/Logger.hxx"

namespace Velto {

LogLine::LogLine(const char* sourceFile, int line) {
  if (sourceFile != nullptr) {
    text << '(' << resip::baseName(sourceFile) << ':' << line << "): ";
  }
}

LogLine::~LogLine() {
  // A line that cannot even be copied out is dropped: logging must never end
  // the statement's thread.
  try {
    std::string line = text.str();
    sdkLogCallback(kLogTrace, line);
  } catch (...) {
  }
}

void runtimeLogSink(int level, const char* sourceFile, int line, const std::string& text) {
  if (isSdkLogEnabled(level)) {
    LogLine(sourceFile, line).stream() << text;
  }
}

}  // namespace Velto
