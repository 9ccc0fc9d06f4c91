/*
 * Builds failure texts and ends the process. A check macro makes a temporary FatalReport, the
 * caller may stream details into it, and at the end of the full expression its destructor prints
 * everything with a stack trace and aborts. Assertions take a separate path: logAssert hands its
 * text to the installed logger or the runtime log and does not abort by itself.
 */
#include "velto/vlto_rtc/checks.h"

#include <cxxabi.h>
#include <execinfo.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "velto/vlto_rtc/logging.h"

namespace vlto_rtc {
namespace {

constexpr int kMaxStackFrames = 100;

std::atomic<AssertLogger> gAssertLogger{nullptr};

// With 3, 0 and "n == 0" this gives "n == 0 (3 vs. 0)". The result is non-null, which is how
// VLTO_CHECK_EQ tells a failure from a match.
template <typename T1, typename T2>
std::string* buildCheckOpString(const T1& v1, const T2& v2, const char* comparison) {
  std::ostringstream text;
  text << comparison << " (" << v1 << " vs. " << v2 << ")";
  return new std::string(text.str());
}

void printFrame(int number, const char* symbolText) {
  char name[201] = {0};
  // Takes the text between "(" and the next ")" or "+", at most 200 characters, which leaves room
  // for the terminator. From "app(_Z3foov+0x1a) [0x40]" it stores "_Z3foov"; "app() [0x40]" yields
  // no name and is printed whole.
  if (std::sscanf(symbolText, "%*[^(]%*[(]%200[^)+]", name) != 1) {
    std::fprintf(stderr, "%s\n", symbolText);
    return;
  }
  // The demangler allocates with malloc, hence the std::free deleter. A name it cannot demangle,
  // such as main, is printed as it stands.
  int status = -1;
  std::unique_ptr<char, decltype(&std::free)> demangled(
      abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
  std::fprintf(stderr, "%2d: %s\n", number, status == 0 && demangled ? demangled.get() : name);
}

}  // namespace

FatalReport::FatalReport(const char* file, int line) {
  writeHeader(file, line);
}

FatalReport::FatalReport(const char* file, int line, std::string* checkText) {
  writeHeader(file, line);
  stream_ << "Check failed: " << *checkText << std::endl << "# ";
  delete checkText;
}

void FatalReport::writeHeader(const char* file, int line) {
  stream_ << std::endl
          << std::endl
          << "#" << std::endl
          << "# Fatal error in " << file << ", line " << line << std::endl
          << "# ";
}

// Pending output is flushed first so that it comes out ahead of the report. The last flush is
// needed because abort does not promise to write out stdio buffers.
FatalReport::~FatalReport() {
  std::fflush(stdout);
  std::fflush(stderr);
  stream_ << std::endl << "#" << std::endl;
  const std::string text = stream_.str();
  std::fputs(text.c_str(), stderr);
  printStackTrace();
  std::fflush(stderr);
  std::abort();
}

std::string* makeCheckOpString(int v1, int v2, const char* comparison) {
  return buildCheckOpString(v1, v2, comparison);
}

std::string* makeCheckOpString(uint64_t v1, uint64_t v2, const char* comparison) {
  return buildCheckOpString(v1, v2, comparison);
}

std::string* makeCheckOpString(uint64_t v1, uint32_t v2, const char* comparison) {
  return buildCheckOpString(v1, v2, comparison);
}

std::string* makeCheckOpString(uint32_t v1, uint64_t v2, const char* comparison) {
  return buildCheckOpString(v1, v2, comparison);
}

std::string* makeCheckOpString(const std::string& v1, const std::string& v2,
                               const char* comparison) {
  return buildCheckOpString(v1, v2, comparison);
}

void printStackTrace() {
  void* frames[kMaxStackFrames];
  const int count = backtrace(frames, kMaxStackFrames);
  std::fputs("\n==== C stack trace ===============================\n\n", stderr);
  if (count == 0) {
    std::fputs("(empty)\n", stderr);
    return;
  }
  char** symbols = backtrace_symbols(frames, count);
  if (symbols == nullptr) {
    std::fputs("(no symbols)\n", stderr);
    return;
  }
  // Frame 0 is this function.
  for (int i = 1; i < count; ++i) {
    printFrame(i, symbols[i]);
  }
  // The array and its strings are one allocation, so a single free releases both.
  std::free(symbols);
}

void printError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vprintError(format, args);
  va_end(args);
}

void vprintError(const char* format, va_list args) {
  std::vfprintf(stderr, format, args);
}

void setAssertLogger(AssertLogger logger) {
  gAssertLogger.store(logger);
}

void logAssert(const char* function, const char* file, int line, const char* expression) {
  // Loaded once, so the pointer tested is the one called even if the logger is replaced meanwhile.
  AssertLogger logger = gAssertLogger.load();
  if (logger != nullptr) {
    logger(function, file, line, expression);
    return;
  }
  VLTO_RTC_LOG(kLogError,
               file << "(" << line << "): ASSERT FAILED: " << expression << " @ " << function);
}

void debugBreak() {
  std::raise(SIGTRAP);
}

}  // namespace vlto_rtc

// The temporary dies at the semicolon, so its destructor aborts there and control never returns to
// the caller.
void VltoFatal(const char* file, int line, const char* message) {
  vlto_rtc::FatalReport(file, line).stream() << message;
}
