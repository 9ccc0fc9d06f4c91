#ifndef VELTO_LOGLINEFORMATTER_H
#define VELTO_LOGLINEFORMATTER_H

#include <memory>

#include <spdlog/formatter.h>

namespace Velto {

// Formats each log line on the logger's worker thread as
// "HHMMSS.mmm [<thread id>] <text>\n": local time of the hand-over, the
// kernel thread id of the thread that handed the line over, and the text
// without carriage returns.
class LogLineFormatter final : public spdlog::formatter {
 public:
  void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override;
  std::unique_ptr<spdlog::formatter> clone() const override;
};

}  // namespace Velto

#endif
