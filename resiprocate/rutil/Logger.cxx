/*
 * Carries log text to the one installed callback. LogGuard collects a statement in its stream and
 * hands it over from its destructor, while logText passes on a finished line; both load the
 * callback once and call it through deliver, which swallows what the sink throws.
 */
#include "rutil/Logger.hxx"

namespace resip {

std::atomic<int32_t> stackLogLevel{Log::Info};

namespace {
std::atomic<StackLogCallback> gStackLogCallback{nullptr};

// A sink that throws must not take the logging thread (or the process) down,
// and there is nowhere left to report it.
void deliver(StackLogCallback callback, int32_t level, std::string& text) noexcept {
  try {
    callback(level, text);
  } catch (...) {
  }
}
}  // namespace

void setLogCallback(StackLogCallback callback) {
  // Pairs with the acquire loads: what the installing thread wrote before this store is visible to
  // a thread that calls the callback.
  gStackLogCallback.store(callback, std::memory_order_release);
}

void logText(int32_t level, const char* text) {
  if (text == nullptr) {
    return;
  }
  StackLogCallback callback = gStackLogCallback.load(std::memory_order_acquire);
  if (callback == nullptr) {
    return;
  }
  // Copying the text may throw too, outside deliver's own handler; the line is then dropped.
  try {
    std::string line(text);
    deliver(callback, level + 1, line);
  } catch (...) {
  }
}

const char* baseName(const char* path) {
  if (path == nullptr) {
    return "";
  }
  const char* name = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '/' || *p == '\\') {
      name = p + 1;
    }
  }
  return name;
}

std::string baseName(const std::string& path) {
  const std::string::size_type separator = path.find_last_of("/\\");
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

LogGuard::LogGuard(int32_t level, const char* file, int line) : mLevel(level) {
  mStream << '(' << baseName(file) << ':' << line << "): ";
}

LogGuard::~LogGuard() {
  StackLogCallback callback = gStackLogCallback.load(std::memory_order_acquire);
  if (callback == nullptr) {
    return;
  }
  // Destructors are noexcept by default, so an exception from str() that got out would end the
  // process.
  try {
    std::string text = mStream.str();
    deliver(callback, mLevel, text);
  } catch (...) {
  }
}

}  // namespace resip
