#ifndef VELTO_VLTO_RTC_CHECKS_H_
#define VELTO_VLTO_RTC_CHECKS_H_

#include <cstdarg>
#include <cstdint>
#include <sstream>
#include <string>

namespace vlto_rtc {

// Collects the text of a fatal error. Its destructor writes the text and a
// stack trace of the calling thread to stderr and aborts the process; it never
// returns. Used for failures the runtime cannot live without (a mutex or a
// thread that cannot be made or joined).
class FatalReport {
 public:
  FatalReport(const char* file, int line);
  // Takes over `checkText`, made by one of the makeCheckOpString builders.
  FatalReport(const char* file, int line, std::string* checkText);
  FatalReport(const FatalReport&) = delete;
  FatalReport& operator=(const FatalReport&) = delete;
  [[noreturn]] ~FatalReport();

  std::ostream& stream() { return stream_; }

 private:
  void writeHeader(const char* file, int line);

  std::ostringstream stream_;
};

// "<comparison> (<v1> vs. <v2>)" on the heap, for FatalReport to take over.
std::string* makeCheckOpString(int v1, int v2, const char* comparison);
std::string* makeCheckOpString(uint64_t v1, uint64_t v2, const char* comparison);
std::string* makeCheckOpString(uint64_t v1, uint32_t v2, const char* comparison);
std::string* makeCheckOpString(uint32_t v1, uint64_t v2, const char* comparison);
std::string* makeCheckOpString(const std::string& v1, const std::string& v2,
                               const char* comparison);

template <typename T1, typename T2>
std::string* checkEqImpl(const T1& v1, const T2& v2, const char* comparison) {
  return v1 == v2 ? nullptr : makeCheckOpString(v1, v2, comparison);
}

// Writes the calling thread's stack trace to stderr.
void printStackTrace();

// printf-style text to stderr.
void printError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void vprintError(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

using AssertLogger = void (*)(const char* function, const char* file, int line,
                              const char* expression);
// Replaces the process-wide assertion logger (null: log through the runtime log).
void setAssertLogger(AssertLogger logger);
void logAssert(const char* function, const char* file, int line, const char* expression);

// Raises SIGTRAP; ends the process when no debugger is attached.
void debugBreak();

inline bool isOdd(int32_t n) {
  return (n & 1) != 0;
}
inline bool isEven(int32_t n) {
  return !isOdd(n);
}

}  // namespace vlto_rtc

// Ends the process with `message` after a fatal report of the source place.
extern "C" [[noreturn]] void VltoFatal(const char* file, int line, const char* message);

// Aborts with "Check failed: <condition>" when the condition is false; more
// text may be streamed after it.
#define VLTO_CHECK(condition)                                                                      \
  if (condition) {                                                                                 \
  } else                                                                                           \
    vlto_rtc::FatalReport(__FILE__, __LINE__).stream() << "Check failed: " #condition << std::endl \
                                                       << "# "

// Aborts with "Check failed: <v1> == <v2> (<value1> vs. <value2>)" when they differ.
#define VLTO_CHECK_EQ(v1, v2)                                                          \
  if (std::string* vltoCheckText_ = vlto_rtc::checkEqImpl((v1), (v2), #v1 " == " #v2)) \
  vlto_rtc::FatalReport(__FILE__, __LINE__, vltoCheckText_).stream()

#endif  // VELTO_VLTO_RTC_CHECKS_H_
