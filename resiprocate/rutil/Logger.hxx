#pragma once

// Log bridge of the SIP stack and of every layer above it.
//
// One process-wide threshold (stackLogLevel) decides whether a statement is
// built at all; one process-wide callback receives every finished statement.
// The bridge knows nothing of files, time stamps or threads: the installed
// sink adds those.
//
// Levels: 0 trace, 1 debug, 2 info, 3 warning, 4 error, 5 critical. A statement
// of level L is built only when stackLogLevel <= L, so a threshold of 6 silences
// everything.
//
// Log sites use one macro per level, taking the message as a stream tail:
//
//   StackLog(<< "raw bytes: " << n);      // 0 trace
//   DebugLog(<< "state " << state);       // 1 debug
//   InfoLog(<< "transport added");        // 2 info
//   WarningLog(<< "retrying " << host);   // 3 warning
//   ErrLog(<< "bind failed: " << errno);  // 4 error
//   CritLog(<< "out of descriptors");     // 5 critical
//   GenericLog(level, << "text");         // level chosen at run time
//
// The callback receives "(" + baseName(__FILE__) + ":" + __LINE__ + "): "
// followed by the message, with no line end.
//
// Thread safety: any thread may log at any time; the threshold and the callback
// are atomics, each LogGuard belongs to the thread that builds it.

#include <atomic>
#include <cstdint>
#include <sstream>
#include <string>

namespace resip {

namespace Log {
enum Level : int32_t { Stack = 0, Debug = 1, Info = 2, Warning = 3, Err = 4, Crit = 5, None = 6 };
}

// Threshold of the bridge; 2 (info) until the module sets it.
extern std::atomic<int32_t> stackLogLevel;

// Receives each finished statement, from any thread, possibly several at a
// time. It may move the text out of the string. An exception it throws is
// swallowed by the bridge.
using StackLogCallback = void (*)(int32_t level, std::string& text);

// Replaces the callback; null discards every statement from then on.
void setLogCallback(StackLogCallback callback);

// True when a statement of this level is to be built.
inline bool isLogLevelEnabled(int32_t level) {
  return stackLogLevel.load(std::memory_order_relaxed) <= level;
}

// Hands an already finished line (of the media library) to the callback one
// level higher, with no prefix and no threshold test. A null text is ignored.
void logText(int32_t level, const char* text);

// The part of path after its last '/' or '\\'; the whole path when it holds
// neither. The const char* form points into path ("" for null).
const char* baseName(const char* path);
std::string baseName(const std::string& path);

// One log statement; lives on the logging thread's stack for the statement's
// duration and delivers the collected text from its destructor.
class LogGuard {
 public:
  LogGuard(int32_t level, const char* file, int line);
  ~LogGuard();

  LogGuard(const LogGuard&) = delete;
  LogGuard& operator=(const LogGuard&) = delete;

  std::ostream& asStream() { return mStream; }

 private:
  int32_t mLevel;
  std::ostringstream mStream;
};

}  // namespace resip

#define GenericLog(level_, args_)                                     \
  do {                                                                \
    if (::resip::isLogLevelEnabled(level_)) {                         \
      ::resip::LogGuard resipLogGuard_((level_), __FILE__, __LINE__); \
      resipLogGuard_.asStream() args_;                                \
    }                                                                 \
  } while (false)

#define StackLog(args_) GenericLog(::resip::Log::Stack, args_)
#define DebugLog(args_) GenericLog(::resip::Log::Debug, args_)
#define InfoLog(args_) GenericLog(::resip::Log::Info, args_)
#define WarningLog(args_) GenericLog(::resip::Log::Warning, args_)
#define ErrLog(args_) GenericLog(::resip::Log::Err, args_)
#define CritLog(args_) GenericLog(::resip::Log::Crit, args_)
