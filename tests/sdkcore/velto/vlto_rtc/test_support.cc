#include "test_support.h"

#include <gtest/gtest.h>

#include <chrono>

#include "velto/vlto_rtc/thread.h"

namespace vlto_rtc_test {
namespace {

std::mutex gLogMutex;
std::vector<std::string> gLogLines;

// The main test thread touches the thread registry first, so that it (and no
// short-lived helper thread) is the pthread adopted for the whole process.
class AdoptMainThread : public ::testing::Environment {
 public:
  void SetUp() override { vlto_rtc::Thread::Current(); }
};

const auto* const kAdoptMainThread = ::testing::AddGlobalTestEnvironment(new AdoptMainThread);

}  // namespace

std::atomic<int> CountedData::live_{0};

CountedData::CountedData(int value) : value_(value) {
  ++live_;
}

CountedData::~CountedData() {
  --live_;
}

void RecordingHandler::OnMessage(vlto_rtc::Message* message) {
  if (hook_) {
    hook_(message);
  }
  auto* counted = dynamic_cast<CountedData*>(message->data);
  const int value = counted != nullptr ? counted->value() : -1;
  delete message->data;
  // Notify under the lock: a waiter may destroy the handler as soon as it
  // sees the count, so nothing may touch the handler after the unlock.
  std::lock_guard<std::mutex> lock(mutex_);
  ids_.push_back(message->id);
  values_.push_back(value);
  arrived_.notify_all();
}

std::vector<uint32_t> RecordingHandler::ids() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ids_;
}

std::vector<int> RecordingHandler::values() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return values_;
}

bool RecordingHandler::waitForCount(size_t count) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return arrived_.wait_for(lock, std::chrono::milliseconds(kWaitBoundMs),
                           [&] { return ids_.size() >= count; });
}

FakeClock::FakeClock()
    : nanos_(1000 * vlto_rtc::kNanosPerMilli * 1000), previous_(vlto_rtc::setRuntimeClock(this)) {}

FakeClock::~FakeClock() {
  vlto_rtc::setRuntimeClock(previous_);
}

LogCapture::LogCapture() : previous_(vlto_rtc::setLogSink(&LogCapture::sink)) {
  std::lock_guard<std::mutex> lock(gLogMutex);
  gLogLines.clear();
}

LogCapture::~LogCapture() {
  vlto_rtc::setLogSink(previous_);
}

void LogCapture::sink(int /*level*/, const char* /*file*/, int /*line*/, const std::string& text) {
  std::lock_guard<std::mutex> lock(gLogMutex);
  gLogLines.push_back(text);
}

std::vector<std::string> LogCapture::lines() const {
  std::lock_guard<std::mutex> lock(gLogMutex);
  return gLogLines;
}

bool LogCapture::contains(const std::string& text) const {
  for (const std::string& line : lines()) {
    if (line == text) {
      return true;
    }
  }
  return false;
}

}  // namespace vlto_rtc_test
