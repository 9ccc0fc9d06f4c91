#ifndef LIBWEBRTC_PORTABLE_STRING_H_
#define LIBWEBRTC_PORTABLE_STRING_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "rtc_export.h"

namespace portable {

// A text that crosses the library boundary. Its layout is fixed (pointer and
// size) and its memory is always allocated and freed inside libwebrtc.so, so
// callers built with another standard library can hold and pass it safely.
// The conversions from and to std::string are inline: they run on the
// caller's side of the boundary.
class LIBWEBRTC_API string {
 public:
  string();
  // A null pointer gives the empty text.
  string(const char* text);  // NOLINT: implicit by design, like std::string.
  string(const char* data, size_t size);
  string(const std::string& text) : string(text.data(), text.size()) {}  // NOLINT
  string(const string& other);
  string(string&& other) noexcept;
  string& operator=(const string& other);
  string& operator=(string&& other) noexcept;
  ~string();

  // Never null; always zero-terminated.
  const char* c_str() const;
  const char* data() const { return c_str(); }
  size_t size() const { return size_; }
  size_t length() const { return size_; }
  bool empty() const { return size_ == 0; }

  std::string std_string() const { return std::string(c_str(), size_); }

  friend bool operator==(const string& a, const string& b) {
    return std::string_view(a.c_str(), a.size_) == std::string_view(b.c_str(), b.size_);
  }
  friend bool operator!=(const string& a, const string& b) { return !(a == b); }

 private:
  void assign(const char* data, size_t size);
  void release();

  char* data_;
  size_t size_;
};

}  // namespace portable

#endif  // LIBWEBRTC_PORTABLE_STRING_H_
