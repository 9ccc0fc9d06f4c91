#include "velto/SdkLog.h"

#include <algorithm>
#include <ctime>
#include <exception>
#include <iostream>
#include <memory>
#include <utility>

#include <spdlog/logger.h>
#include <spdlog/sinks/rotating_file_sink.h>

#include "velto/LogLineFormatter.h"
#include "velto/vlto_rtc/mutex.h"

namespace Velto {

std::atomic<int32_t> sdkLogLevel{kLogInfo};

namespace {

constexpr std::size_t kRotatedFilesKept = 3;
constexpr const char* kProductWord = "Velto";
// A host whose application name already contains the product word, in either
// capitalisation of its first letter, keeps every text as it is.
constexpr const char* kProductWordTail = "elto";

// One running logger and the product-word replacement for its lines.
struct ActiveLog {
  // Writes on the logging thread, under the handle's mutex: no writer thread
  // of its own that would wake an idle module.
  std::shared_ptr<spdlog::logger> logger;
  bool replaceProductWord = false;
  std::string replacementName;
};

// The process-wide logger handle. Producers post under the mutex, so once
// shutdownLogger has taken the ActiveLog out no thread can still reach it.
struct LogHandle {
  vlto_rtc::Mutex mutex;
  std::unique_ptr<ActiveLog> active VLTO_GUARDED_BY(mutex);
};

// Never destroyed: the module object's destructor runs at process exit, after
// this file's statics would be gone, and still logs and stops the logger.
LogHandle& logHandle() {
  static LogHandle* handle = new LogHandle;
  return *handle;
}

void replaceAll(std::string& text, const std::string& word, const std::string& replacement) {
  for (std::size_t at = text.find(word); at != std::string::npos;
       at = text.find(word, at + replacement.size())) {
    text.replace(at, word.size(), replacement);
  }
}

std::string localDateAndZone() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[64] = {};
  std::strftime(text, sizeof text, "%F %z", &local);
  return text;
}

std::unique_ptr<ActiveLog> makeActiveLog(const std::string& logPath,
                                         const std::string& applicationName,
                                         std::size_t maxFileSize) {
  auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_st>(logPath, maxFileSize,
                                                                     kRotatedFilesKept);
  auto active = std::make_unique<ActiveLog>();
  active->logger = std::make_shared<spdlog::logger>(applicationName, std::move(sink));
  active->logger->set_formatter(std::make_unique<LogLineFormatter>());
  // Every line is handed over as critical, so each reaches the file whole
  // as it is written: a crash or a reader never finds half a line, and there
  // is nothing left to flush later.
  active->logger->flush_on(spdlog::level::err);
  active->replaceProductWord = applicationName.find(kProductWordTail) == std::string::npos;
  if (active->replaceProductWord) {
    active->replacementName = applicationName;
  }
  return active;
}

void writeInitLine(spdlog::logger& logger, int32_t fileLevel, int32_t ideLevel) {
  const std::string line = " === Init: " + localDateAndZone() +
                           " LogLevel File:" + std::to_string(fileLevel) +
                           " Ide:" + std::to_string(ideLevel);
  logger.log(spdlog::level::err, spdlog::string_view_t(line));
}

void publish(std::unique_ptr<ActiveLog> active) {
  LogHandle& handle = logHandle();
  vlto_rtc::MutexLock lock(handle.mutex);
  handle.active = std::move(active);
}

void reportCreateFailure(const std::string& logPath, const char* error) {
  std::cerr << "Unable to create Log File!"
            << "\n  Path: " << logPath << "\n  Error: " << error << std::endl;
}

}  // namespace

int32_t clampLogLevel(int32_t level) {
  return level >= kLogTrace && level <= kLogOff ? level : kLogInfo;
}

int32_t stackLogLevelFor(int32_t level) {
  constexpr int32_t kStackSilent = 6;
  if (level == kLogOff) {
    return kStackSilent;
  }
  return level >= kLogTrace && level < kLogOff ? level : kLogInfo;
}

void initLogger(const std::string& logPath, const std::string& applicationName, int32_t fileLevel,
                int32_t ideLevel, std::size_t maxFileSize) {
  // Only one rotating sink may write a file, or each would rotate the other's
  // lines away.
  shutdownLogger();
  sdkLogLevel.store(std::min(fileLevel, ideLevel), std::memory_order_relaxed);
  if (logPath.empty() || fileLevel == kLogOff) {
    return;
  }
  try {
    std::unique_ptr<ActiveLog> active = makeActiveLog(logPath, applicationName, maxFileSize);
    // Written before publishing, so that it is the first line of this run.
    writeInitLine(*active->logger, fileLevel, ideLevel);
    publish(std::move(active));
  } catch (const std::exception& e) {
    reportCreateFailure(logPath, e.what());
  } catch (...) {
    reportCreateFailure(logPath, "unknown");
  }
}

void shutdownLogger() {
  std::unique_ptr<ActiveLog> stopped;
  {
    LogHandle& handle = logHandle();
    vlto_rtc::MutexLock lock(handle.mutex);
    stopped = std::move(handle.active);
  }
  // Every line is already in the file; closing it needs no lock, and lines
  // arriving meanwhile are simply dropped.
  stopped.reset();
}

void sdkLogCallback(int32_t /*level*/, std::string& text) {
  try {
    LogHandle& handle = logHandle();
    vlto_rtc::MutexLock lock(handle.mutex);
    if (!handle.active) {
      return;
    }
    if (handle.active->replaceProductWord) {
      replaceAll(text, kProductWord, handle.active->replacementName);
    }
    handle.active->logger->log(spdlog::level::critical, spdlog::string_view_t(text));
  } catch (...) {
    // Nothing to report to: the sink is the log.
  }
}

}  // namespace Velto
