#ifndef VELTO_TESTS_VLTO_RTC_TEST_SUPPORT_H_
#define VELTO_TESTS_VLTO_RTC_TEST_SUPPORT_H_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "velto/vlto_rtc/logging.h"
#include "velto/vlto_rtc/message.h"
#include "velto/vlto_rtc/message_data.h"
#include "velto/vlto_rtc/message_handler.h"
#include "velto/vlto_rtc/time_utils.h"

namespace vlto_rtc_test {

// Generous bound for anything a test waits for; never a timing assertion.
constexpr int kWaitBoundMs = 10000;

// A payload that counts how many of its kind were made and deleted.
class CountedData : public vlto_rtc::MessageData {
 public:
  explicit CountedData(int value = 0);
  ~CountedData() override;

  int value() const { return value_; }
  static int liveCount() { return live_.load(); }

 private:
  const int value_;
  static std::atomic<int> live_;
};

// Records the ids (and CountedData values) it receives, deleting payloads.
class RecordingHandler : public vlto_rtc::MessageHandler {
 public:
  void OnMessage(vlto_rtc::Message* message) override;

  std::vector<uint32_t> ids() const;
  std::vector<int> values() const;
  // True once `count` messages arrived within the bound.
  bool waitForCount(size_t count) const;
  // Runs inside OnMessage, before the payload is deleted.
  void setOnMessage(std::function<void(vlto_rtc::Message*)> hook) { hook_ = std::move(hook); }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  std::vector<uint32_t> ids_;
  std::vector<int> values_;
  std::function<void(vlto_rtc::Message*)> hook_;
};

// Installs a runtime clock frozen at a fixed time for the length of a test.
class FakeClock : public vlto_rtc::RuntimeClock {
 public:
  FakeClock();
  ~FakeClock() override;

  int64_t nanos() const override { return nanos_.load(); }
  void advanceMs(int64_t ms) { nanos_ += ms * vlto_rtc::kNanosPerMilli; }

 private:
  std::atomic<int64_t> nanos_;
  vlto_rtc::RuntimeClock* previous_;
};

// Captures the runtime's log lines for the length of a test.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();

  std::vector<std::string> lines() const;
  bool contains(const std::string& text) const;

 private:
  static void sink(int level, const char* file, int line, const std::string& text);
  vlto_rtc::LogSink previous_;
};

}  // namespace vlto_rtc_test

#endif  // VELTO_TESTS_VLTO_RTC_TEST_SUPPORT_H_
