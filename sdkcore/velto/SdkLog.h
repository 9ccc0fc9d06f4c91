#ifndef VELTO_SDKLOG_H
#define VELTO_SDKLOG_H

// The module's log: one rotating file, each line written whole on the thread
// that logs it (no writer thread to wake an idle module). The module's own
// statements (LogLine) and the SIP stack's (through the stack log bridge) all
// end in sdkLogCallback.
//
// Threads: initLogger and shutdownLogger run on the host thread inside
// initialise and uninitialise; sdkLogCallback and the threshold are used from
// any thread.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace Velto {

enum LogLevel : int32_t {
  kLogTrace = 0,
  kLogDebug = 1,
  kLogInfo = 2,
  kLogWarning = 3,
  kLogError = 4,
  kLogOff = 5,
};

// Rotation size of the log file; three older files are kept beside it.
constexpr std::size_t kLogFileMaxSize = 5 * 1024 * 1024;

// Threshold of the module's own statements: a statement of level n is written
// only when sdkLogLevel <= n. 2 until the first initLogger.
extern std::atomic<int32_t> sdkLogLevel;

inline bool isSdkLogEnabled(int32_t level) {
  return sdkLogLevel.load(std::memory_order_relaxed) <= level;
}

// The level when it is 0 to 5, else 2.
int32_t clampLogLevel(int32_t level);

// The SIP stack's threshold for a module level: 0..4 unchanged, 5 (off) to 6
// (the stack logs nothing), anything else to 2.
int32_t stackLogLevelFor(int32_t level);

// Starts logging into logPath, replacing any running logger. Both levels must
// already be clamped. With an empty path or file level 5 no logger runs
// afterwards. A file that cannot be opened is
// reported on standard error and leaves logging off; this never throws.
// Unless applicationName contains the product word, "Velto" in every line is
// written as applicationName.
void initLogger(const std::string& logPath, const std::string& applicationName, int32_t fileLevel,
                int32_t ideLevel, std::size_t maxFileSize = kLogFileMaxSize);

// Stops logging: every line already handed over is in the file when it
// returns, and later lines are dropped.
void shutdownLogger();

// The one sink of all log lines, also installed as the stack's log callback.
// The level is ignored; the text is moved out. Drops the line when no logger
// runs. Safe for concurrent calls; never throws.
void sdkLogCallback(int32_t level, std::string& text);

}  // namespace Velto

#endif
