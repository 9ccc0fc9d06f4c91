/*
 * Owns a heap copy of its text as a pointer and a size. An empty string has no buffer, so data_ is
 * null exactly when size_ is zero. The copying constructors fill that state through assign(),
 * while moves take over the buffer and leave the source empty.
 */
#include "portable_string.h"

#include <cstring>

namespace portable {

namespace {
// Shared by every empty string, so c_str() never returns null without allocating.
const char kEmpty[] = "";
}  // namespace

string::string() : data_(nullptr), size_(0) {}

string::string(const char* text) : data_(nullptr), size_(0) {
  if (text != nullptr) {
    assign(text, std::strlen(text));
  }
}

string::string(const char* data, size_t size) : data_(nullptr), size_(0) {
  if (data != nullptr) {
    assign(data, size);
  }
}

string::string(const string& other) : data_(nullptr), size_(0) {
  assign(other.data_, other.size_);
}

string::string(string&& other) noexcept : data_(other.data_), size_(other.size_) {
  other.data_ = nullptr;
  other.size_ = 0;
}

string& string::operator=(const string& other) {
  if (this != &other) {
    // The copy is made first, so a failed allocation leaves this string as it was.
    string copy(other);
    *this = std::move(copy);
  }
  return *this;
}

string& string::operator=(string&& other) noexcept {
  if (this != &other) {
    release();
    data_ = other.data_;
    size_ = other.size_;
    other.data_ = nullptr;
    other.size_ = 0;
  }
  return *this;
}

string::~string() {
  release();
}

const char* string::c_str() const {
  return data_ != nullptr ? data_ : kEmpty;
}

// Doesn't free an earlier buffer, so the string must be empty on entry. The extra byte holds the
// terminator: three characters take four bytes.
void string::assign(const char* data, size_t size) {
  if (size == 0) {
    return;
  }
  data_ = new char[size + 1];
  std::memcpy(data_, data, size);
  data_[size] = '\0';
  size_ = size;
}

void string::release() {
  delete[] data_;
  data_ = nullptr;
  size_ = 0;
}

}  // namespace portable
