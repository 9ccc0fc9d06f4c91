#ifndef LIBWEBRTC_PORTABLE_VECTOR_H_
#define LIBWEBRTC_PORTABLE_VECTOR_H_

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace portable {

// An array that crosses the library boundary: a fixed layout of pointer and
// count. Elements are portable types themselves (portable::string,
// libwebrtc::scoped_refptr, plain values), so a copy made on either side of
// the boundary owns nothing the other side must free.
template <typename T>
class vector {
 public:
  vector() = default;
  vector(std::initializer_list<T> items) { assign(items.begin(), items.size()); }
  vector(const std::vector<T>& items) { assign(items.data(), items.size()); }  // NOLINT
  vector(const vector& other) { assign(other.data_, other.size_); }
  vector(vector&& other) noexcept { swap(other); }
  vector& operator=(const vector& other) {
    if (this != &other) {
      vector copy(other);
      swap(copy);
    }
    return *this;
  }
  vector& operator=(vector&& other) noexcept {
    vector moved(std::move(other));
    swap(moved);
    return *this;
  }
  ~vector() { delete[] data_; }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T& operator[](size_t index) { return data_[index]; }
  const T& operator[](size_t index) const { return data_[index]; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }

  std::vector<T> std_vector() const { return std::vector<T>(begin(), end()); }

 private:
  void assign(const T* items, size_t count) {
    if (count == 0) {
      return;
    }
    // Filled before it is adopted, so a throwing element copy leaks nothing.
    std::unique_ptr<T[]> copy(new T[count]);
    for (size_t i = 0; i < count; ++i) {
      copy[i] = items[i];
    }
    data_ = copy.release();
    size_ = count;
  }
  void swap(vector& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
  }

  T* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace portable

#endif  // LIBWEBRTC_PORTABLE_VECTOR_H_
