/*
 * Constructing a LogCapture empties a shared list, sets the stack's log threshold and installs a
 * callback that copies each delivered line into the list; destroying it removes the callback and
 * restores the saved threshold. The list and its mutex are static, so a second capture made while
 * one lives empties the first one's lines.
 */
#pragma once

// Collects the stack's log lines while it lives, from any thread.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "rutil/Logger.hxx"

namespace resip {
namespace test {

class LogCapture {
 public:
  explicit LogCapture(int32_t level = Log::Debug) : mSavedLevel(stackLogLevel.load()) {
    {
      std::lock_guard<std::mutex> lock(mutex());
      lines().clear();
    }
    stackLogLevel = level;
    setLogCallback([](int32_t, std::string& text) {
      std::lock_guard<std::mutex> lock(mutex());
      lines().push_back(text);
    });
  }
  ~LogCapture() {
    setLogCallback(nullptr);
    stackLogLevel = mSavedLevel;
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  bool contains(const std::string& part) const { return count(part) > 0; }
  // The number of lines holding part.
  size_t count(const std::string& part) const {
    // Held for the whole scan, since a logging thread may append and reallocate the vector
    // meanwhile.
    std::lock_guard<std::mutex> lock(mutex());
    size_t found = 0;
    for (const std::string& line : lines()) {
      if (line.find(part) != std::string::npos) {
        ++found;
      }
    }
    return found;
  }

 private:
  static std::vector<std::string>& lines() {
    static std::vector<std::string> captured;
    return captured;
  }
  static std::mutex& mutex() {
    static std::mutex lock;
    return lock;
  }
  int32_t mSavedLevel;
};

}  // namespace test
}  // namespace resip
