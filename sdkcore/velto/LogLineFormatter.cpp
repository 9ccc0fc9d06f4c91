/*
 * Builds each log line straight in spdlog's buffer, prefix first and filtered text second, and
 * keeps no state between lines.
 */
#include "velto/LogLineFormatter.h"

#include <chrono>
#include <ctime>
#include <iterator>

#include <fmt/format.h>

namespace Velto {
namespace {

void appendTimeAndThread(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) {
  using std::chrono::duration_cast;
  using std::chrono::milliseconds;
  const std::time_t seconds = spdlog::log_clock::to_time_t(msg.time);
  // The remainder keeps only the part within the second: 5123 ms since the epoch gives 123,
  // printed after the seconds.
  const auto millis = duration_cast<milliseconds>(msg.time.time_since_epoch()).count() % 1000;
  std::tm local{};
  // localtime_r fills the caller's own struct, whereas localtime shares one between threads.
  localtime_r(&seconds, &local);
  fmt::format_to(std::back_inserter(dest), "{:02}{:02}{:02}.{:03} [{}] ", local.tm_hour,
                 local.tm_min, local.tm_sec, millis, msg.thread_id);
}

void appendWithoutCarriageReturns(spdlog::string_view_t text, spdlog::memory_buf_t& dest) {
  for (const char c : text) {
    if (c != '\r') {
      dest.push_back(c);
    }
  }
}

}  // namespace

void LogLineFormatter::format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) {
  appendTimeAndThread(msg, dest);
  appendWithoutCarriageReturns(msg.payload, dest);
  dest.push_back('\n');
}

std::unique_ptr<spdlog::formatter> LogLineFormatter::clone() const {
  // With no members to copy, a new formatter equals this one.
  return std::make_unique<LogLineFormatter>();
}

}  // namespace Velto
